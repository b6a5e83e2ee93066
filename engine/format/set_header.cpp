/*
 * Converts a set's header to and from the nine bytes that open its head part, with both directions
 * working from the same offsets.
 */
#include "engine/format/set_header.h"

#include <algorithm>

namespace kelvora {

SetHeaderBytes EncodeSetHeader(const SetHeader& header) {
  SetHeaderBytes bytes{};
  std::copy(SET_SIGNATURE.begin(), SET_SIGNATURE.end(), bytes.begin() + HEADER_SIGNATURE_OFFSET);
  std::copy(header.storedExtension.begin(), header.storedExtension.end(),
            bytes.begin() + HEADER_EXTENSION_OFFSET);
  const auto count = static_cast<std::uint16_t>(header.partCount);
  // Low byte first: a count of 300 (0x012C) is stored as 2C 01.
  bytes[HEADER_COUNT_OFFSET] = static_cast<char>(count & 0xFF);
  bytes[HEADER_COUNT_OFFSET + 1] = static_cast<char>(count >> 8);
  return bytes;
}

std::optional<SetHeader> DecodeSetHeader(const SetHeaderBytes& bytes) {
  if (!std::equal(SET_SIGNATURE.begin(), SET_SIGNATURE.end(),
                  bytes.begin() + HEADER_SIGNATURE_OFFSET)) {
    return std::nullopt;
  }
  SetHeader header;
  std::copy_n(bytes.begin() + HEADER_EXTENSION_OFFSET, header.storedExtension.size(),
              header.storedExtension.begin());
  // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended where char
  // is signed, which would spoil the combined count.
  const auto low =
      static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[HEADER_COUNT_OFFSET]));
  const auto high =
      static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[HEADER_COUNT_OFFSET + 1]));
  // A stored value of 0x8000 or more comes out negative and is returned as it is, not refused.
  header.partCount = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
  return header;
}

}  // namespace kelvora
