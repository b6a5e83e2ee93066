/*
 * Turns packet headers into bytes and back, and frames a body as a whole packet. BuildPacket pads
 * the body, hashes it through PacketMd5 and lays out the header with HeaderBytes. ParseHeader
 * reads the same offsets but leaves comparing the MD5 to its caller.
 */
#include "engine/par2/packet.h"

namespace kelvora::par2 {

// `bytes` must have 64 readable bytes. Once the magic matches, the fields are filled even when the
// length then makes the result false.
bool ParseHeader(const std::uint8_t* bytes, PacketHeader& header) {
  if (std::memcmp(bytes, MAGIC.data(), MAGIC.size()) != 0) {
    return false;
  }
  header.length = GetLe(bytes + 8, 8);
  std::memcpy(header.md5.data(), bytes + 16, 16);
  std::memcpy(header.setId.data(), bytes + 32, 16);
  std::memcpy(header.type.data(), bytes + 48, 16);
  return header.length >= HEADER_BYTES && header.length % 4 == 0;
}

std::array<std::uint8_t, HEADER_BYTES> HeaderBytes(const PacketHeader& header) {
  std::array<std::uint8_t, HEADER_BYTES> bytes{};
  std::memcpy(bytes.data(), MAGIC.data(), MAGIC.size());
  for (int i = 0; i < 8; ++i) {
    bytes[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(header.length >> (8 * i));
  }
  std::memcpy(bytes.data() + 16, header.md5.data(), 16);
  std::memcpy(bytes.data() + 32, header.setId.data(), 16);
  std::memcpy(bytes.data() + 48, header.type.data(), 16);
  return bytes;
}

// Magic, length and the MD5 field itself stay outside the hash.
Md5Digest PacketMd5(const Md5Digest& setId, const PacketType& type, const std::uint8_t* body,
                    std::size_t count) {
  Md5 md5;
  md5.Update(setId.data(), setId.size());
  md5.Update(type.data(), type.size());
  md5.Update(body, count);
  return md5.Finish();
}

std::vector<std::uint8_t> BuildPacket(const Md5Digest& setId, const PacketType& type,
                                      std::vector<std::uint8_t> body) {
  // Padding comes first because length and MD5 both cover it: a 5-byte body grows to 8 and the
  // length becomes 72.
  body.resize((body.size() + 3) / 4 * 4, 0);
  PacketHeader header;
  header.length = HEADER_BYTES + body.size();
  header.md5 = PacketMd5(setId, type, body.data(), body.size());
  header.setId = setId;
  header.type = type;
  const auto head = HeaderBytes(header);
  std::vector<std::uint8_t> packet(HEADER_BYTES + body.size());
  std::memcpy(packet.data(), head.data(), HEADER_BYTES);
  // An empty vector may give a null pointer, which memcpy must not receive.
  if (!body.empty()) {
    std::memcpy(packet.data() + HEADER_BYTES, body.data(), body.size());
  }
  return packet;
}

}  // namespace kelvora::par2
