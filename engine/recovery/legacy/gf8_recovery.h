// Recovery parts: a Reed-Solomon erasure code (Intel ISA-L, GF(2^8), a Cauchy matrix) over the
// files of a set. Each file, padded with zeros to the part size, is one data shard; each recovery
// part is one coding shard of the part size. Any `dataCount` of the shards rebuild all others.
// Everything streams in stripes: memory holds one stripe per shard whatever the file sizes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/copy/keep_going.h"
#include "engine/fs/file_io.h"
#include "engine/integrity/checksum.h"

namespace kelvora {

// A shard's file and how many of its bytes are data (the rest of the shard is zeros).
struct ShardFile {
  std::string path;
  std::uint64_t length = 0;
};

enum class RecoveryOutcome {
  Done,
  TooManyShards,  // more than 255 shards, or none
  NotOpened,      // a shard to read could not be opened
  ReadFailed,     // a shard to read could not be read in full
  NotCreated,     // a shard to write could not be created
  WriteFailed,    // a shard to write could not be written in full
  TooManyLost,    // fewer shards survive than there are data shards
  Cancelled,      // keepGoing asked to stop before a stripe
};

struct RecoveryResult {
  RecoveryOutcome outcome = RecoveryOutcome::Done;
  std::string path;             // the file a failure concerns
  std::vector<Digest> digests;  // of each file written, in order, when Done
};

// Writes one recovery part for each of `recovery` (each shardSize bytes; `length` ignored) from
// the data shards `data`, asking keepGoing before each stripe. Cancelled removes every recovery
// part it had begun.
[[nodiscard]] RecoveryResult WriteRecoveryParts(const std::vector<ShardFile>& data,
                                                const std::vector<std::string>& recovery,
                                                std::uint32_t shardSize,
                                                const KeepGoing& keepGoing = {},
                                                CreateMode mode = CreateMode::Replace,
                                                const std::vector<FileIdentity>& keep = {});

// Rebuilds the shards whose indices are in `lost` (data shards first, then recovery parts) into
// `outputs` (one open file for each, in the same order) from the surviving shards of `shards`;
// each output gets its shard's `length` bytes and is left open. The digests are of what was
// written. Asks keepGoing before each stripe; a Cancelled rebuild leaves the outputs part written.
[[nodiscard]] RecoveryResult RebuildShards(const std::vector<ShardFile>& shards, int dataCount,
                                           const std::vector<int>& lost,
                                           const std::vector<OutputFile*>& outputs,
                                           std::uint32_t shardSize,
                                           const KeepGoing& keepGoing = {});

}  // namespace kelvora
