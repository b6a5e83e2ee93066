/*
 * Runs a code over files in rows of stripes, without knowing whether the step it is given encodes
 * or rebuilds. Each row is read, padded, computed, written and hashed before the next, in the same
 * buffers. Outputs arrive open and stay open; after a failure they may be part written, and
 * cleaning up is left to the caller.
 */
#include "engine/recovery/shard_files.h"

#include <algorithm>

namespace kelvora {

namespace {

constexpr std::size_t MAX_STRIPE = 64 * 1024;
constexpr std::size_t MIN_STRIPE = 4 * 1024;
constexpr std::size_t ROW_BUDGET = 64 * 1024 * 1024;

}  // namespace

// The floor wins over the budget. For 3000 shards 64 KiB and 32 KiB are too much and 16 KiB fits;
// beyond 16384 shards a row exceeds 64 MiB.
std::size_t WideStripeBytes(std::size_t shards) {
  std::size_t stripe = MAX_STRIPE;
  while (stripe > MIN_STRIPE && stripe * shards > ROW_BUDGET) {
    stripe /= 2;
  }
  return stripe;
}

// Failures to close or remove are ignored. Pass 0 for `open` when the files are already closed.
void RemoveShardFiles(std::vector<OutputFile>& files, std::size_t open,
                      const std::vector<std::string>& paths) {
  for (std::size_t i = 0; i < open && i < files.size(); ++i) {
    static_cast<void>(files[i].Close());
  }
  for (const std::string& path : paths) {
    static_cast<void>(RemoveFile(path));
  }
}

CodeResult StreamShardRows(std::size_t shardCount, const std::vector<ShardInput>& inputs,
                           const std::vector<ShardOutput>& outputs, std::uint64_t codeBytes,
                           const KeepGoing& keepGoing, const RowStep& step) {
  std::vector<InputFile> readers(inputs.size());
  // Opening every input first means a missing one fails before any output is written.
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (readers[i].OpenInSet(inputs[i].path) != OpenForReading::Opened) {
      return CodeResult{CodeOutcome::NotOpened, inputs[i].path, {}};
    }
  }
  const std::size_t stripeBytes = WideStripeBytes(shardCount);
  const StripeBuffers buffers(shardCount, stripeBytes);
  if (!buffers.Allocated()) {
    return CodeResult{CodeOutcome::Unavailable, {}, {}};
  }
  const std::vector<unsigned char*>& stripes = buffers.Pointers();
  std::vector<Sha256> hashes(outputs.size());
  for (std::uint64_t at = 0; at < codeBytes; at += stripeBytes) {
    if (!GoOn(keepGoing)) {
      return CodeResult{CodeOutcome::Cancelled, {}, {}};
    }
    const auto stripe =
        static_cast<std::size_t>(std::min<std::uint64_t>(stripeBytes, codeBytes - at));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      // The test keeps the unsigned subtraction from wrapping once a short shard has ended. With
      // 64 KiB stripes, a length of 100000 gives 65536 bytes, then 34464, then 0.
      const std::uint64_t dataLeft = inputs[i].length > at ? inputs[i].length - at : 0;
      const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(stripe, dataLeft));
      bool failed = false;
      char* const bytes =
          reinterpret_cast<char*>(stripes[static_cast<std::size_t>(inputs[i].shard)]);
      if (readers[i].Read(bytes, wanted, failed) != wanted) {
        return CodeResult{CodeOutcome::ReadFailed, inputs[i].path, {}};
      }
      // The stripe still holds the previous row, which would otherwise enter the code as data.
      std::fill(bytes + wanted, bytes + stripe, char{0});
    }
    step(stripes, stripe);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      const std::uint64_t dataLeft = outputs[i].length > at ? outputs[i].length - at : 0;
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(stripe, dataLeft));
      const char* const bytes =
          reinterpret_cast<const char*>(stripes[static_cast<std::size_t>(outputs[i].shard)]);
      if (!outputs[i].file->Write(bytes, count)) {
        return CodeResult{CodeOutcome::WriteFailed, outputs[i].path, {}};
      }
      hashes[i].Update(bytes, count);
    }
  }
  CodeResult result;
  for (Sha256& hash : hashes) {
    result.digests.push_back(hash.Finish());
  }
  return result;
}

}  // namespace kelvora
