// How many files and recovery parts the recovery codes can count: the limits that decide how many
// recovery parts a set may carry.
#pragma once

namespace kelvora {

// The most shards the GF(2^8) code handles: the set's files and its recovery parts together.
inline constexpr int MAX_SHARDS = 255;

// Data plus recovery shards the GF(2^16) field has room for: each shard needs its own element.
inline constexpr int WIDE_CODE_MAX_SHARDS = 65536;

}  // namespace kelvora
