// The main packet: the slice size and the file ids of the set, those protected by recovery
// slices (in input slice order) first, then those only described.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/par2/hashes.h"

namespace kelvora::par2 {

struct MainBody {
  std::uint64_t sliceSize = 0;
  std::vector<Md5Digest> recoverySet;
  std::vector<Md5Digest> otherSet;
};

[[nodiscard]] std::vector<std::uint8_t> EncodeMain(const MainBody& main);

// False for a body that is no main packet: shorter than its counts say, a slice size that is 0
// or not a multiple of 4, or ids left over that are not whole.
[[nodiscard]] bool DecodeMain(const std::uint8_t* body, std::size_t count, MainBody& main);

}  // namespace kelvora::par2
