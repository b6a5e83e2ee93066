/*
 * Reads the fixed-size header at the start of a file, either to spot a signature still zero or to
 * hand over an open head part.
 */
#include "engine/sets/head_part.h"

#include <algorithm>

namespace kelvora {

bool IsUnsignedHeadPart(const std::string& path) {
  InputFile file;
  if (file.Open(path) != OpenForReading::Opened || file.Size() < SET_HEADER_SIZE) {
    return false;
  }
  SetHeaderBytes bytes{};
  bool failed = false;
  // A short read gives false, and the fields after the signature are not looked at.
  return file.Read(bytes.data(), bytes.size(), failed) == bytes.size() &&
         std::all_of(bytes.begin() + HEADER_SIGNATURE_OFFSET,
                     bytes.begin() + HEADER_SIGNATURE_OFFSET + SET_SIGNATURE.size(),
                     [](char byte) { return byte == '\0'; });
}

HeadPartOpening OpenHeadPart(const std::string& path, HeadPart& head) {
  if (head.file.Open(path) != OpenForReading::Opened) {
    return HeadPartOpening::NotOpened;
  }
  SetHeaderBytes bytes{};
  bool failed = false;
  std::optional<SetHeader> header;
  // The upper bound keeps the 32-bit cast below exact: a file of 4294967295 bytes passes, one byte
  // more ends as BadSignature.
  if (head.file.Size() >= SET_HEADER_SIZE && head.file.Size() <= 0xFFFFFFFFull &&
      head.file.Read(bytes.data(), bytes.size(), failed) == bytes.size()) {
    header = DecodeSetHeader(bytes);
  }
  if (!header) {
    head.file.Close();
    return HeadPartOpening::BadSignature;
  }
  head.header = *header;
  head.size = static_cast<std::uint32_t>(head.file.Size());
  head.identity = head.file.Identity();
  return HeadPartOpening::Opened;
}

}  // namespace kelvora
