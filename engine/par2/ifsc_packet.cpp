/*
 * Converts a file's slice checks to and from a packet body: a 16-byte file id, then 20 bytes per
 * slice, the MD5 before the little-endian CRC.
 */
#include "engine/par2/ifsc_packet.h"

#include <cstring>

#include "engine/par2/packet.h"

namespace kelvora::par2 {

std::vector<std::uint8_t> EncodeIfsc(const IfscBody& ifsc) {
  std::vector<std::uint8_t> body;
  body.reserve(16 + 20 * ifsc.slices.size());
  PutBytes(body, ifsc.fileId.data(), 16);
  for (const SliceCheck& slice : ifsc.slices) {
    PutBytes(body, slice.md5.data(), 16);
    PutLe(body, slice.crc, 4);
  }
  return body;
}

bool DecodeIfsc(const std::uint8_t* body, std::size_t count, IfscBody& ifsc) {
  // A body of 56 bytes holds (56 - 16) / 20 = 2 entries; one of exactly 16 is accepted with none.
  if (count < 16 || (count - 16) % 20 != 0) {
    return false;
  }
  std::memcpy(ifsc.fileId.data(), body, 16);
  // Replaces what `ifsc` held before, so a reused object keeps no old entries.
  ifsc.slices.assign((count - 16) / 20, SliceCheck{});
  const std::uint8_t* at = body + 16;
  for (SliceCheck& slice : ifsc.slices) {
    std::memcpy(slice.md5.data(), at, 16);
    slice.crc = static_cast<std::uint32_t>(GetLe(at + 16, 4));
    at += 20;
  }
  return true;
}

}  // namespace kelvora::par2
