// The one way to open a head part and read its set header.
#pragma once

#include <cstdint>
#include <string>

#include "engine/format/set_header.h"
#include "engine/fs/file_io.h"

namespace kelvora {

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
  FileIdentity identity;  // of the file opened, kept once it is closed
};

// Opens the head part at `path` and reads its header; on any outcome but Opened, `head.file`
// is closed.
[[nodiscard]] HeadPartOpening OpenHeadPart(const std::string& path, HeadPart& head);

}  // namespace kelvora
