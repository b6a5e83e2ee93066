// The writer of the recovery parts earlier versions gave a set (bare GF(2^8) shards), so that
// tests can make such sets and check that they still verify and repair.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/recovery/legacy/gf8_recovery.h"

namespace kelvora::test {

// Writes one recovery part for each of `recovery` (each shardSize bytes) from the data shards
// `data`, as earlier versions did. A failure removes every recovery part it had begun.
[[nodiscard]] inline RecoveryResult WriteRecoveryParts(const std::vector<ShardFile>& data,
                                                       const std::vector<std::string>& recovery,
                                                       std::uint32_t shardSize) {
  return WriteShardFiles<Gf8>(data, recovery, shardSize);
}

}  // namespace kelvora::test
