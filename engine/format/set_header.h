// The set header at the start of a head part: its byte layout, its encoding and decoding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/format/partset.h"

namespace kelvora {

// Offsets of the header's fields: the signature, the stored extension, the part count (16-bit,
// low byte first).
inline constexpr std::size_t HEADER_SIGNATURE_OFFSET = 0;
inline constexpr std::size_t HEADER_EXTENSION_OFFSET =
    HEADER_SIGNATURE_OFFSET + SET_SIGNATURE.size();
inline constexpr std::size_t HEADER_COUNT_OFFSET =
    HEADER_EXTENSION_OFFSET + std::tuple_size_v<StoredExtension>;
static_assert(HEADER_COUNT_OFFSET + 2 == SET_HEADER_SIZE);

using SetHeaderBytes = std::array<char, SET_HEADER_SIZE>;

struct SetHeader {
  StoredExtension storedExtension{};
  std::int16_t partCount = 0;
};

// The header's nine bytes, signature included.
[[nodiscard]] SetHeaderBytes EncodeSetHeader(const SetHeader& header);

// The header in `bytes`; nothing when they do not start with the signature.
[[nodiscard]] std::optional<SetHeader> DecodeSetHeader(const SetHeaderBytes& bytes);

}  // namespace kelvora
