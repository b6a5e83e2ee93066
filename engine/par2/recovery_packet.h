// The recovery slice packet: an exponent and one recovery slice, the sum over the input slices
// of each multiplied by its constant to that power. Its data is streamed, never held whole.
#pragma once

#include <array>
#include <cstdint>

#include "engine/par2/hashes.h"
#include "engine/par2/packet.h"

namespace kelvora::par2 {

inline constexpr std::uint64_t RECOVERY_DATA_OFFSET = HEADER_BYTES + 4;

[[nodiscard]] constexpr std::uint64_t RecoveryPacketBytes(std::uint64_t sliceSize) {
  return RECOVERY_DATA_OFFSET + sliceSize;
}

// Hashes a recovery packet as its data is produced, then gives its first 68 bytes.
class RecoveryPacketHasher {
 public:
  RecoveryPacketHasher(const Md5Digest& setId, std::uint32_t exponent);
  void Update(const void* data, std::size_t count) { m_md5.Update(data, count); }
  [[nodiscard]] std::array<std::uint8_t, RECOVERY_DATA_OFFSET> Start(std::uint64_t sliceSize);

 private:
  Md5Digest m_setId;
  std::uint32_t m_exponent;
  Md5 m_md5;
};

// The exponent of a recovery packet from the first 4 bytes of its body.
[[nodiscard]] inline std::uint32_t RecoveryExponent(const std::uint8_t* body) {
  return static_cast<std::uint32_t>(GetLe(body, 4));
}

}  // namespace kelvora::par2
