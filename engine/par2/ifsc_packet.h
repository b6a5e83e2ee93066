// The input file slice checksum packet: the MD5 and CRC-32 of each slice of one file, the last
// slice padded with zeros to the slice size.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/par2/hashes.h"

namespace kelvora::par2 {

struct SliceCheck {
  Md5Digest md5{};
  std::uint32_t crc = 0;
  friend bool operator==(const SliceCheck&, const SliceCheck&) = default;
};

struct IfscBody {
  Md5Digest fileId{};
  std::vector<SliceCheck> slices;
};

[[nodiscard]] std::vector<std::uint8_t> EncodeIfsc(const IfscBody& ifsc);

// False for a body that is not a file id followed by whole 20-byte entries.
[[nodiscard]] bool DecodeIfsc(const std::uint8_t* body, std::size_t count, IfscBody& ifsc);

}  // namespace kelvora::par2
