// The wide erasure code of the recovery parts: Reed-Solomon over GF(2^16) with a Cauchy matrix
// (reed_solomon.h over Gf16), for sets of up to 65536 shards in all. From K data shards it makes
// R recovery shards; any K of the K + R shards, whichever they are, rebuild all others, so any R
// lost or damaged shards come back. A stripe of n bytes (n even) holds n/2 symbols: byte s of
// its first half is symbol s's low byte, byte s of its second half the high byte. A shard of odd
// length is padded with one zero byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/copy/keep_going.h"
#include "engine/fs/file_io.h"
#include "engine/recovery/field_map.h"
#include "engine/recovery/galois.h"
#include "engine/recovery/reed_solomon.h"
#include "engine/recovery/shard_files.h"

namespace kelvora {

// The code, its maps and plans, and its results under the names the recovery parts use.
using WideCode = ReedSolomon<Gf16>;
using WideMap = FieldMap<Gf16>;
using WideRebuildPlan = RebuildPlan<Gf16>;
using WideCodeOutcome = CodeOutcome;
using WideCodeResult = CodeResult;
using WideShard = ShardFile;

// The bytes a shard of `length` bytes takes in the code: `length` rounded up to even. Recovery
// shards are this long.
[[nodiscard]] constexpr std::uint64_t WideShardBytes(std::uint64_t length) {
  return Gf16::ShardBytes(length);
}

// Writes one recovery shard of WideShardBytes(shardSize) bytes to each of `recovery`, from the
// data shards `data` (each at most shardSize long), asking keepGoing before each stripe row.
// A failure or Cancelled removes every recovery shard it had begun.
[[nodiscard]] inline WideCodeResult WriteWideRecovery(const std::vector<WideShard>& data,
                                                      const std::vector<std::string>& recovery,
                                                      std::uint64_t shardSize,
                                                      const KeepGoing& keepGoing = {}) {
  return WriteShardFiles<Gf16>(data, recovery, shardSize, keepGoing);
}

// Rebuilds the shards whose indices are in `lost` into `outputs` from the other shards of
// `shards`, as RebuildShardFiles does.
[[nodiscard]] inline WideCodeResult RebuildWideShards(const std::vector<WideShard>& shards,
                                                      int dataCount, const std::vector<int>& lost,
                                                      const std::vector<OutputFile*>& outputs,
                                                      std::uint64_t shardSize,
                                                      const KeepGoing& keepGoing = {}) {
  return RebuildShardFiles<Gf16>(shards, dataCount, lost, outputs, shardSize, keepGoing);
}

}  // namespace kelvora
