/*
 * Rebuilds lost GF(2^8) shards by passing its arguments unchanged to RebuildShardFiles, the shared
 * routine, with Gf8 as the field.
 */
#include "engine/recovery/legacy/gf8_recovery.h"

namespace kelvora {

RecoveryResult RebuildShards(const std::vector<ShardFile>& shards, int dataCount,
                             const std::vector<int>& lost, const std::vector<OutputFile*>& outputs,
                             std::uint32_t shardSize, const KeepGoing& keepGoing) {
  return RebuildShardFiles<Gf8>(shards, dataCount, lost, outputs, shardSize, keepGoing);
}

}  // namespace kelvora
