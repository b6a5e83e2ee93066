// The set header at the start of a head part: its byte layout, its encoding and decoding, and
// the one way to open a head part and read it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/file_io.h"
#include "engine/partset.h"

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

enum class HeadPartOpening {
  Opened,
  NotOpened,     // missing, unreadable, or not a regular file
  BadSignature,  // shorter than the header, no signature, or beyond the format's 32-bit sizes
};

// True when the file at `path` holds a whole header whose signature is still all zero bytes: a
// head part its split has not signed, because that split stopped before it finished.
[[nodiscard]] bool IsUnsignedHeadPart(const std::string& path);

// A head part open for reading at the start of its data, with its header and size.
struct HeadPart {
  InputFile file;
  SetHeader header;
  std::uint32_t size = 0;
};

// Opens the head part at `path` and reads its header; on any outcome but Opened, `head.file`
// is closed.
[[nodiscard]] HeadPartOpening OpenHeadPart(const std::string& path, HeadPart& head);

}  // namespace kelvora
