// The packet frame of PAR2: a 64-byte header (magic, length, the packet's MD5, the set id, the
// type) before a body whose length is a multiple of 4. Little-endian numbers throughout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/par2/hashes.h"

namespace kelvora::par2 {

inline constexpr std::size_t HEADER_BYTES = 64;

using PacketType = std::array<std::uint8_t, 16>;

[[nodiscard]] constexpr PacketType MakeType(std::string_view name) {
  PacketType type{};
  for (std::size_t i = 0; i < name.size() && i < type.size(); ++i) {
    type[i] = static_cast<std::uint8_t>(name[i]);
  }
  return type;
}

inline constexpr std::array<char, 8> MAGIC{'P', 'A', 'R', '2', '\0', 'P', 'K', 'T'};
inline constexpr PacketType MAIN_TYPE = MakeType(std::string_view{"PAR 2.0\0Main", 12});
inline constexpr PacketType FILE_TYPE = MakeType(std::string_view{"PAR 2.0\0FileDesc", 16});
inline constexpr PacketType IFSC_TYPE = MakeType(std::string_view{"PAR 2.0\0IFSC", 12});
inline constexpr PacketType RECOVERY_TYPE = MakeType(std::string_view{"PAR 2.0\0RecvSlic", 16});
inline constexpr PacketType CREATOR_TYPE = MakeType(std::string_view{"PAR 2.0\0Creator", 15});

struct PacketHeader {
  std::uint64_t length = 0;  // the whole packet, header included
  Md5Digest md5{};           // of the packet from the set id on
  Md5Digest setId{};
  PacketType type{};
};

[[nodiscard]] inline std::uint64_t GetLe(const std::uint8_t* at, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes; i-- > 0;) {
    value = (value << 8) | at[i];
  }
  return value;
}

inline void PutLe(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

inline void PutBytes(std::vector<std::uint8_t>& out, const void* data, std::size_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + count);
}

// The header's fields, or false when the bytes are no header: no magic, a length below the
// header's or not a multiple of 4.
[[nodiscard]] bool ParseHeader(const std::uint8_t* bytes, PacketHeader& header);

// The 64 bytes of a header.
[[nodiscard]] std::array<std::uint8_t, HEADER_BYTES> HeaderBytes(const PacketHeader& header);

// A whole packet of `type` for the set around `body` (padded with zeros to a multiple of 4).
[[nodiscard]] std::vector<std::uint8_t> BuildPacket(const Md5Digest& setId, const PacketType& type,
                                                    std::vector<std::uint8_t> body);

// The MD5 a header carries for a packet with this set id, type and body.
[[nodiscard]] Md5Digest PacketMd5(const Md5Digest& setId, const PacketType& type,
                                  const std::uint8_t* body, std::size_t count);

}  // namespace kelvora::par2
