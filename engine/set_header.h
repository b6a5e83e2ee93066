// Reading the set header at the start of a head part, shared by the inspection and the join.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/file_io.h"
#include "engine/partset.h"

namespace kelvora {

struct SetHeader {
  StoredExtension storedExtension{};
  std::int16_t partCount = 0;
};

// Reads the set header from the read position of `head`, which must be its start. Nothing when
// the file is shorter than the header, does not start with the signature, or is longer than the
// format's 32-bit sizes can describe.
[[nodiscard]] inline std::optional<SetHeader> ReadSetHeader(InputFile& head) {
  if (head.Size() < SET_HEADER_SIZE || head.Size() > 0xFFFFFFFFull) {
    return std::nullopt;
  }
  char bytes[SET_HEADER_SIZE] = {};
  bool failed = false;
  if (head.Read(bytes, SET_HEADER_SIZE, failed) != SET_HEADER_SIZE) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < SET_SIGNATURE.size(); ++i) {
    if (bytes[i] != SET_SIGNATURE[i]) {
      return std::nullopt;
    }
  }
  SetHeader header;
  for (std::size_t i = 0; i < header.storedExtension.size(); ++i) {
    header.storedExtension[i] = bytes[3 + i];
  }
  const auto low = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[7]));
  const auto high = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[8]));
  header.partCount = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
  return header;
}

}  // namespace kelvora
