// The wide code over whole files: recovery shards written from data files, and lost shards
// rebuilt from the surviving files, a stripe row at a time.
#include <algorithm>
#include <memory>
#include <new>

#include "engine/recovery/wide_code.h"

namespace kelvora {

namespace {

// A shard being written: its open file, its path for messages, and its length.
struct ShardOutput {
  int shard;
  // The caller owns the file; StreamRows writes to it but neither closes nor removes it.
  OutputFile* file;
  std::string path;
  // Bytes past this length are padding of the code and are left out of the file and its hash.
  std::uint64_t length;
};

// A shard being read: its open file, its path and its length of data.
struct ShardInput {
  // The index into the stripes: data shards come first, recovery shards after them.
  int shard;
  std::string path;
  std::uint64_t length;
};

// Streams every stripe row: reads `inputs` into their shards' stripes (zero padded), lets
// `code` fill the outputs' stripes, and writes and hashes those.
template <typename Code>
WideCodeResult StreamRows(std::size_t shardCount, const std::vector<ShardInput>& inputs,
                          const std::vector<ShardOutput>& outputs, std::uint64_t shardSize,
                          const KeepGoing& keepGoing, const Code& code) {
  // readers[i] belongs to inputs[i]. All are opened before the first row, so an input that cannot
  // be opened ends the work before a byte is written.
  std::vector<InputFile> readers(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (readers[i].Open(inputs[i].path) != OpenForReading::Opened) {
      return WideCodeResult{WideCodeOutcome::NotOpened, inputs[i].path, {}};
    }
  }
  const std::size_t stripeBytes = WideStripeBytes(shardCount);
  const StripeBuffers buffers(shardCount, stripeBytes);
  if (!buffers.Allocated()) {
    return WideCodeResult{WideCodeOutcome::Unavailable, {}, {}};
  }
  const std::vector<unsigned char*>& stripes = buffers.Pointers();
  std::vector<Sha256> hashes(outputs.size());
  // A shardSize of 5 gives 6 bytes to code. With a shardSize of 0 the loop below never runs and
  // each digest is that of no bytes.
  const std::uint64_t codeBytes = WideShardBytes(shardSize);
  for (std::uint64_t at = 0; at < codeBytes; at += stripeBytes) {
    if (!GoOn(keepGoing)) {
      return WideCodeResult{WideCodeOutcome::Cancelled, {}, {}};
    }
    // The last row may be short: with 10 bytes to code and stripes of 4, the rows start at 0, 4
    // and 8 and the last holds 2 bytes.
    const auto stripe =
        static_cast<std::size_t>(std::min<std::uint64_t>(stripeBytes, codeBytes - at));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      // The lengths are unsigned, so the test comes before the subtraction: a shard of 5 bytes at
      // offset 8 would otherwise wrap to a huge count instead of 0.
      const std::uint64_t dataLeft = inputs[i].length > at ? inputs[i].length - at : 0;
      const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(stripe, dataLeft));
      bool failed = false;
      char* const bytes =
          reinterpret_cast<char*>(stripes[static_cast<std::size_t>(inputs[i].shard)]);
      // Reads go on from where the last row stopped. Getting fewer bytes than the given length
      // promises is a failure, never taken as padding.
      if (readers[i].Read(bytes, wanted, failed) != wanted) {
        return WideCodeResult{WideCodeOutcome::ReadFailed, inputs[i].path, {}};
      }
      // The buffers still hold the previous row, so the space after a short shard must be cleared
      // or old bytes would enter the code as data.
      std::fill(bytes + wanted, bytes + stripe, char{0});
    }
    code(stripes, stripe);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      const std::uint64_t dataLeft = outputs[i].length > at ? outputs[i].length - at : 0;
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(stripe, dataLeft));
      const char* const bytes =
          reinterpret_cast<const char*>(stripes[static_cast<std::size_t>(outputs[i].shard)]);
      if (!outputs[i].file->Write(bytes, count)) {
        return WideCodeResult{WideCodeOutcome::WriteFailed, outputs[i].path, {}};
      }
      // The same bytes are hashed as are written, so the digest is that of the finished file
      // without padding.
      hashes[i].Update(bytes, count);
    }
  }
  WideCodeResult result;
  for (Sha256& hash : hashes) {
    // Digests stand in the order of `outputs`, and a run that stops early returns none.
    result.digests.push_back(hash.Finish());
  }
  return result;
}

}  // namespace

WideCodeResult WriteWideRecovery(const std::vector<WideShard>& data,
                                 const std::vector<std::string>& recovery, std::uint64_t shardSize,
                                 const KeepGoing& keepGoing) {
  // Checked before any file is created, so counts the code refuses leave nothing on disk.
  const std::optional<WideCode> code =
      WideCode::Create(static_cast<int>(data.size()), static_cast<int>(recovery.size()));
  if (!code) {
    return WideCodeResult{WideCodeOutcome::BadCounts, {}, {}};
  }
  std::vector<ShardInput> inputs;
  for (std::size_t i = 0; i < data.size(); ++i) {
    // At most shardSize bytes of each data file enter the code, even if its given length is
    // larger.
    inputs.push_back(
        ShardInput{static_cast<int>(i), data[i].path, std::min(data[i].length, shardSize)});
  }
  // Sized once and never grown, since `outputs` keeps pointers to its elements.
  std::vector<OutputFile> files(recovery.size());
  std::vector<ShardOutput> outputs;
  WideCodeResult result;
  for (std::size_t j = 0; j < recovery.size() && result.outcome == WideCodeOutcome::Done; ++j) {
    if (!files[j].Create(recovery[j])) {
      // Only what this call created may be removed: the one that failed is someone else's.
      for (std::size_t created = 0; created < j; ++created) {
        static_cast<void>(files[created].Close());
        static_cast<void>(RemoveFile(recovery[created]));
      }
      return WideCodeResult{WideCodeOutcome::NotCreated, recovery[j], {}};
    }
    // Recovery shards are numbered after the data shards: with 3 data shards the first recovery
    // shard is 3.
    outputs.push_back(ShardOutput{static_cast<int>(data.size() + j), &files[j], recovery[j],
                                  WideShardBytes(shardSize)});
  }
  const std::size_t k = data.size();
  result =
      StreamRows(k + recovery.size(), inputs, outputs, shardSize, keepGoing,
                 [&](const std::vector<unsigned char*>& stripes, std::size_t bytes) {
                   // The split at k matches the shard numbers given above: the first k stripes are
                   // read, the others are filled.
                   code->Encode(std::span(stripes).first(k), std::span(stripes).subspan(k), bytes);
                 });
  for (std::size_t j = 0; j < files.size(); ++j) {
    // Each file is closed even after a failure, but a failed close changes the outcome only if all
    // went well before, so the first cause is the one reported.
    if (!files[j].Close() && result.outcome == WideCodeOutcome::Done) {
      result = WideCodeResult{WideCodeOutcome::WriteFailed, recovery[j], {}};
    }
  }
  // Recovery shards that were not all written in full are of no use: none is left.
  if (result.outcome != WideCodeOutcome::Done) {
    // Reached only when every path was created by this call, so no file of someone else's is
    // removed.
    for (const std::string& path : recovery) {
      static_cast<void>(RemoveFile(path));
    }
  }
  return result;
}

// The outputs stay open, and after a failure may be partly written; closing, checking and removing
// them is left to the caller. Digests come back in the order of `lost`.
WideCodeResult RebuildWideShards(const std::vector<WideShard>& shards, int dataCount,
                                 const std::vector<int>& lost,
                                 const std::vector<OutputFile*>& outputs, std::uint64_t shardSize,
                                 const KeepGoing& keepGoing) {
  const auto total = static_cast<int>(shards.size());
  const std::optional<WideCode> code = WideCode::Create(dataCount, total - dataCount);
  // outputs[i] receives the shard lost[i], so the two lists must be equally long.
  if (!code || outputs.size() != lost.size()) {
    return WideCodeResult{WideCodeOutcome::BadCounts, {}, {}};
  }
  WideRebuildPlan plan;
  const WideCodeOutcome planned = code->Plan(lost, plan);
  if (planned != WideCodeOutcome::Done) {
    return WideCodeResult{planned, {}, {}};
  }
  std::vector<ShardInput> inputs;
  for (int s = 0; s < total; ++s) {
    // Only the shards the plan reads are opened, so a survivor it does not need cannot make the
    // rebuild fail.
    if (plan.Reads(s, dataCount)) {
      const auto& shard = shards[static_cast<std::size_t>(s)];
      // Recovery shards have the even length and data shards may be shorter: for a shardSize of 5
      // the limits are 6 and 5.
      const std::uint64_t limit = s < dataCount ? shardSize : WideShardBytes(shardSize);
      inputs.push_back(ShardInput{s, shard.path, std::min(shard.length, limit)});
    }
  }
  std::vector<ShardOutput> targets;
  for (std::size_t i = 0; i < lost.size(); ++i) {
    const auto& shard = shards[static_cast<std::size_t>(lost[i])];
    // A rebuilt shard is written at its own length, not the padded one, so a short data file gets
    // its former size back.
    targets.push_back(ShardOutput{lost[i], outputs[i], shard.path, shard.length});
  }
  return StreamRows(shards.size(), inputs, targets, shardSize, keepGoing,
                    [&](const std::vector<unsigned char*>& stripes, std::size_t bytes) {
                      code->Rebuild(plan, stripes, bytes);
                    });
}

}  // namespace kelvora
