/*
 * Converts file descriptions to and from packet bodies and derives file ids. The body holds the id
 * at 0, the MD5 at 16, the MD5 of the start at 32, the length at 48 and the name from 56 on.
 */
#include "engine/par2/file_packet.h"

#include <cstring>

#include "engine/par2/packet.h"

namespace kelvora::par2 {

Md5Digest FileIdOf(const Md5Digest& md5First16k, std::uint64_t length, const std::string& name) {
  std::vector<std::uint8_t> bytes;
  PutBytes(bytes, md5First16k.data(), md5First16k.size());
  PutLe(bytes, length, 8);
  PutBytes(bytes, name.data(), name.size());
  return Md5Of(bytes.data(), bytes.size());
}

std::vector<std::uint8_t> EncodeFile(const FileBody& file) {
  std::vector<std::uint8_t> body;
  PutBytes(body, file.fileId.data(), 16);
  PutBytes(body, file.md5.data(), 16);
  PutBytes(body, file.md5First16k.data(), 16);
  PutLe(body, file.length, 8);
  PutBytes(body, file.name.data(), file.name.size());
  return body;
}

bool DecodeFile(const std::uint8_t* body, std::size_t count, FileBody& file) {
  if (count < 56) {
    return false;
  }
  std::memcpy(file.fileId.data(), body, 16);
  std::memcpy(file.md5.data(), body + 16, 16);
  std::memcpy(file.md5First16k.data(), body + 32, 16);
  file.length = GetLe(body + 48, 8);
  std::size_t nameLength = count - 56;
  // The id is computed over the name without padding, so the zeros must go before the comparison
  // below.
  while (nameLength > 0 && body[56 + nameLength - 1] == 0) {
    --nameLength;
  }
  file.name.assign(reinterpret_cast<const char*>(body + 56), nameLength);
  // A mismatch returns false with `file` already filled in, so callers must not use it then.
  return FileIdOf(file.md5First16k, file.length, file.name) == file.fileId;
}

}  // namespace kelvora::par2
