// The Reed-Solomon code over whole files: recovery shards written from data files, and lost
// shards rebuilt from the surviving files, one stripe row at a time, for either field. Memory
// holds one stripe per shard whatever the file sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "engine/copy/keep_going.h"
#include "engine/fs/file_io.h"
#include "engine/integrity/checksum.h"
#include "engine/recovery/reed_solomon.h"

namespace kelvora {

// A shard's file and how many of its bytes are data (the rest of the shard is zeros).
struct ShardFile {
  std::string path;
  std::uint64_t length = 0;
};

struct CodeResult {
  CodeOutcome outcome = CodeOutcome::Done;
  std::string path;             // the file a failure concerns
  std::vector<Digest> digests;  // of each file written, in order, when Done
};

// The stripe one shard contributes to each row when `shards` are in use: 64 KiB, halved while
// a row would hold more than 64 MiB, never below 4 KiB; always a power of two, so it divides
// every 64 KiB block.
[[nodiscard]] std::size_t WideStripeBytes(std::size_t shards);

// Aligned stripe buffers, one per shard of the code.
class StripeBuffers {
 public:
  StripeBuffers(std::size_t count, std::size_t stripe)
      : m_memory(static_cast<unsigned char*>(
            ::operator new (count* stripe, std::align_val_t{64}, std::nothrow))) {
    if (m_memory != nullptr) {
      for (std::size_t i = 0; i < count; ++i) {
        m_pointers.push_back(m_memory + i * stripe);
      }
    }
  }
  ~StripeBuffers() { ::operator delete (m_memory, std::align_val_t{64}, std::nothrow); }
  StripeBuffers(const StripeBuffers&) = delete;
  StripeBuffers& operator=(const StripeBuffers&) = delete;

  [[nodiscard]] bool Allocated() const { return m_memory != nullptr; }
  [[nodiscard]] const std::vector<unsigned char*>& Pointers() const { return m_pointers; }

 private:
  unsigned char* m_memory;
  std::vector<unsigned char*> m_pointers;
};

// A shard read by a stream of rows: its place among the shards, its path and its bytes of data.
struct ShardInput {
  int shard;
  std::string path;
  std::uint64_t length;
};

// A shard written by a stream of rows: its place, its open file, its path and its length.
struct ShardOutput {
  int shard;
  OutputFile* file;
  std::string path;
  std::uint64_t length;
};

// Computes the outputs' stripes of one row from the stripes read (every shard's, `bytes` each).
using RowStep = std::function<void(const std::vector<unsigned char*>& stripes, std::size_t bytes)>;

// Streams every stripe row of `codeBytes`: reads `inputs` into their shards' stripes (zero
// padded; a shard that is a symbolic link is not read), lets `step` fill the outputs' stripes,
// and writes and hashes those. Asks keepGoing before each row.
[[nodiscard]] CodeResult StreamShardRows(std::size_t shardCount,
                                         const std::vector<ShardInput>& inputs,
                                         const std::vector<ShardOutput>& outputs,
                                         std::uint64_t codeBytes, const KeepGoing& keepGoing,
                                         const RowStep& step);

// Removes the files of `paths`, closing the first `open` of `files` first.
void RemoveShardFiles(std::vector<OutputFile>& files, std::size_t open,
                      const std::vector<std::string>& paths);

// Writes one recovery shard of Field::ShardBytes(shardSize) bytes to each of `recovery`, created
// as `mode` allows and none of them a file of `keep`, from the data shards `data` (each at most
// shardSize long), asking keepGoing before each stripe row. A failure or Cancelled removes every
// recovery shard it had begun.
template <typename Field>
[[nodiscard]] CodeResult WriteShardFiles(const std::vector<ShardFile>& data,
                                         const std::vector<std::string>& recovery,
                                         std::uint64_t shardSize, const KeepGoing& keepGoing = {},
                                         CreateMode mode = CreateMode::Replace,
                                         const std::vector<FileIdentity>& keep = {}) {
  const auto code =
      ReedSolomon<Field>::Create(static_cast<int>(data.size()), static_cast<int>(recovery.size()));
  if (!code) {
    return CodeResult{CodeOutcome::BadCounts, {}, {}};
  }
  const std::size_t k = data.size();
  std::vector<ShardInput> inputs;
  for (std::size_t i = 0; i < k; ++i) {
    inputs.push_back(
        ShardInput{static_cast<int>(i), data[i].path, std::min(data[i].length, shardSize)});
  }
  std::vector<OutputFile> files(recovery.size());
  std::vector<ShardOutput> outputs;
  for (std::size_t j = 0; j < recovery.size(); ++j) {
    if (!files[j].Create(recovery[j], mode, keep)) {
      // Only what this call created may be removed: the one that failed is someone else's.
      RemoveShardFiles(files, j, std::vector<std::string>(recovery.begin(), recovery.begin() + j));
      return CodeResult{CodeOutcome::NotCreated, recovery[j], {}};
    }
    outputs.push_back(
        ShardOutput{static_cast<int>(k + j), &files[j], recovery[j], Field::ShardBytes(shardSize)});
  }
  CodeResult result = StreamShardRows(
      k + recovery.size(), inputs, outputs, Field::ShardBytes(shardSize), keepGoing,
      [&](const std::vector<unsigned char*>& stripes, std::size_t bytes) {
        code->Encode(std::span(stripes).first(k), std::span(stripes).subspan(k), bytes);
      });
  for (std::size_t j = 0; j < files.size(); ++j) {
    if (!files[j].Close() && result.outcome == CodeOutcome::Done) {
      result = CodeResult{CodeOutcome::WriteFailed, recovery[j], {}};
    }
  }
  // Recovery shards that were not all written in full are of no use: none is left.
  if (result.outcome != CodeOutcome::Done) {
    RemoveShardFiles(files, 0, recovery);
  }
  return result;
}

// Rebuilds the shards whose indices are in `lost` (data shards first, then recovery shards)
// into `outputs` (one open file for each, in the same order) from the other shards of `shards`
// (dataCount data shards, then the recovery shards, each `length` long; a recovery shard is
// Field::ShardBytes(shardSize) long). Each output gets its shard's `length` bytes and is left
// open; the digests are of what was written. Only the shards the rebuild needs are opened. Asks
// keepGoing before each stripe row; a Cancelled rebuild leaves the outputs part written.
template <typename Field>
[[nodiscard]] CodeResult RebuildShardFiles(const std::vector<ShardFile>& shards, int dataCount,
                                           const std::vector<int>& lost,
                                           const std::vector<OutputFile*>& outputs,
                                           std::uint64_t shardSize,
                                           const KeepGoing& keepGoing = {}) {
  const auto total = static_cast<int>(shards.size());
  const auto code = ReedSolomon<Field>::Create(dataCount, total - dataCount);
  if (!code || outputs.size() != lost.size()) {
    return CodeResult{CodeOutcome::BadCounts, {}, {}};
  }
  RebuildPlan<Field> plan;
  const CodeOutcome planned = code->Plan(lost, plan);
  if (planned != CodeOutcome::Done) {
    return CodeResult{planned, {}, {}};
  }
  std::vector<ShardInput> inputs;
  for (int s = 0; s < total; ++s) {
    if (plan.Reads(s, dataCount)) {
      const ShardFile& shard = shards[static_cast<std::size_t>(s)];
      const std::uint64_t limit = s < dataCount ? shardSize : Field::ShardBytes(shardSize);
      inputs.push_back(ShardInput{s, shard.path, std::min(shard.length, limit)});
    }
  }
  std::vector<ShardOutput> targets;
  for (std::size_t i = 0; i < lost.size(); ++i) {
    const ShardFile& shard = shards[static_cast<std::size_t>(lost[i])];
    targets.push_back(ShardOutput{lost[i], outputs[i], shard.path, shard.length});
  }
  return StreamShardRows(shards.size(), inputs, targets, Field::ShardBytes(shardSize), keepGoing,
                         [&](const std::vector<unsigned char*>& stripes, std::size_t bytes) {
                           code->Rebuild(plan, stripes, bytes);
                         });
}

}  // namespace kelvora
