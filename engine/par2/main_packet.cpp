/*
 * Converts the main packet's body to and from its fields: 8 bytes of slice size, 4 bytes counting
 * the recoverable files, then the 16-byte ids. Only the recoverable files are counted; the ids
 * after them belong to the other list.
 */
#include "engine/par2/main_packet.h"

#include <cstring>

#include "engine/par2/packet.h"

namespace kelvora::par2 {

std::vector<std::uint8_t> EncodeMain(const MainBody& main) {
  std::vector<std::uint8_t> body;
  PutLe(body, main.sliceSize, 8);
  PutLe(body, main.recoverySet.size(), 4);
  for (const Md5Digest& id : main.recoverySet) {
    PutBytes(body, id.data(), id.size());
  }
  for (const Md5Digest& id : main.otherSet) {
    PutBytes(body, id.data(), id.size());
  }
  return body;
}

bool DecodeMain(const std::uint8_t* body, std::size_t count, MainBody& main) {
  // 12 bytes are the fixed fields, so a body of 60 holds (60 - 12) / 16 = 3 ids.
  if (count < 12 || (count - 12) % 16 != 0) {
    return false;
  }
  main.sliceSize = GetLe(body, 8);
  const std::uint64_t recoveryCount = GetLe(body + 8, 4);
  const std::size_t idCount = (count - 12) / 16;
  // A count above the ids present would make the subtraction for `otherSet` wrap around, and a
  // zero slice size would later be a divisor in SlicesOf.
  if (main.sliceSize == 0 || main.sliceSize % 4 != 0 || recoveryCount > idCount) {
    return false;
  }
  main.recoverySet.assign(static_cast<std::size_t>(recoveryCount), Md5Digest{});
  main.otherSet.assign(idCount - static_cast<std::size_t>(recoveryCount), Md5Digest{});
  const std::uint8_t* at = body + 12;
  for (Md5Digest& id : main.recoverySet) {
    std::memcpy(id.data(), at, 16);
    at += 16;
  }
  for (Md5Digest& id : main.otherSet) {
    std::memcpy(id.data(), at, 16);
    at += 16;
  }
  return true;
}

}  // namespace kelvora::par2
