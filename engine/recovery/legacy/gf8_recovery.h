// The recovery parts of earlier sets: bare Reed-Solomon shards over GF(2^8) (reed_solomon.h over
// Gf8, the Cauchy matrix of ISA-L's gf_gen_cauchy1_matrix), listed in the checksum file's `#`
// lines. Each file, padded with zeros to the part size, is one data shard; each recovery part is
// one coding shard of the part size. Kept to repair the sets that carry them; nothing writes
// them any more.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/fs/file_io.h"
#include "engine/recovery/shard_files.h"

namespace kelvora {

using RecoveryOutcome = CodeOutcome;
using RecoveryResult = CodeResult;

// Rebuilds the shards whose indices are in `lost` (data shards first, then recovery parts) into
// `outputs` (one open file for each, in the same order) from the surviving shards of `shards`;
// each output gets its shard's `length` bytes and is left open. The digests are of what was
// written. Asks keepGoing before each stripe; a Cancelled rebuild leaves the outputs part
// written.
[[nodiscard]] RecoveryResult RebuildShards(const std::vector<ShardFile>& shards, int dataCount,
                                           const std::vector<int>& lost,
                                           const std::vector<OutputFile*>& outputs,
                                           std::uint32_t shardSize,
                                           const KeepGoing& keepGoing = {});

}  // namespace kelvora
