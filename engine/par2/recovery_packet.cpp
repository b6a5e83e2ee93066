/*
 * Computes the MD5 of a recovery packet while its slice data passes through, then builds the bytes
 * that precede that data. The constructor hashes the fields before the data, Update adds the data
 * in order, and Start comes last because it finishes the digest.
 */
#include "engine/par2/recovery_packet.h"

#include <cstring>

namespace kelvora::par2 {

RecoveryPacketHasher::RecoveryPacketHasher(const Md5Digest& setId, std::uint32_t exponent)
    : m_setId(setId), m_exponent(exponent) {
  m_md5.Update(setId.data(), setId.size());
  m_md5.Update(RECOVERY_TYPE.data(), RECOVERY_TYPE.size());
  std::uint8_t exponentBytes[4];
  for (int i = 0; i < 4; ++i) {
    exponentBytes[i] = static_cast<std::uint8_t>(exponent >> (8 * i));
  }
  m_md5.Update(exponentBytes, 4);
}

std::array<std::uint8_t, RECOVERY_DATA_OFFSET> RecoveryPacketHasher::Start(
    std::uint64_t sliceSize) {
  PacketHeader header;
  // `sliceSize` must equal the bytes given to Update; nothing here compares them.
  header.length = RecoveryPacketBytes(sliceSize);
  header.md5 = m_md5.Finish();
  header.setId = m_setId;
  header.type = RECOVERY_TYPE;
  const auto head = HeaderBytes(header);
  std::array<std::uint8_t, RECOVERY_DATA_OFFSET> start{};
  std::memcpy(start.data(), head.data(), HEADER_BYTES);
  for (int i = 0; i < 4; ++i) {
    start[HEADER_BYTES + static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(m_exponent >> (8 * i));
  }
  return start;
}

}  // namespace kelvora::par2
