// Sets written packet by packet, so that a test can give them what no creator would: names
// outside the folder, absurd sizes, damaged or truncated packets.
#pragma once

#include <string>
#include <vector>

#include "engine/par2/creator_packet.h"
#include "engine/par2/field.h"
#include "engine/par2/file_packet.h"
#include "engine/par2/hashes.h"
#include "engine/par2/ifsc_packet.h"
#include "engine/par2/main_packet.h"
#include "engine/par2/packet.h"
#include "tests/support/test_support.h"

namespace kelvora::par2::test {

// The name goes into the packets as it stands, and no file is written for it, so it can be one
// that no folder could hold.
struct HandmadeFile {
  std::string name;
  std::string content;
};

using Packets = std::vector<std::vector<std::uint8_t>>;

// The packets of a set of `files` at `sliceSize` with `recovery` recovery slices (exponents
// 0 on): main, each file's description and slice checksums, the recovery slices, the creator.
inline Packets HandmadePackets(const std::vector<HandmadeFile>& files, std::uint64_t sliceSize,
                               std::uint32_t recovery, Md5Digest* setIdOut = nullptr) {
  // The order is forced: the main packet lists the file ids, the set id is the MD5 of the main
  // body, and every packet carries the set id. So all ids must exist before the first packet is
  // built.
  std::vector<Md5Digest> ids;
  for (const HandmadeFile& file : files) {
    const std::size_t head = std::min<std::size_t>(file.content.size(), FIRST_BYTES);
    ids.push_back(FileIdOf(Md5Of(file.content.data(), head), file.content.size(), file.name));
  }
  const MainBody main{sliceSize, ids, {}};
  const std::vector<std::uint8_t> mainBody = EncodeMain(main);
  const Md5Digest setId = Md5Of(mainBody.data(), mainBody.size());
  if (setIdOut != nullptr) {
    *setIdOut = setId;
  }
  Packets packets{BuildPacket(setId, MAIN_TYPE, mainBody)};
  std::vector<std::string> slices;
  for (std::size_t f = 0; f < files.size(); ++f) {
    const std::string& content = files[f].content;
    const std::size_t head = std::min<std::size_t>(content.size(), FIRST_BYTES);
    packets.push_back(BuildPacket(
        setId, FILE_TYPE,
        EncodeFile(FileBody{ids[f], Md5Of(content.data(), content.size()),
                            Md5Of(content.data(), head), content.size(), files[f].name})));
    IfscBody ifsc{ids[f], {}};
    // The last slice is filled with zeros: 10 bytes at a slice size of 4 give slices at 0, 4 and
    // 8, the last with two zeros. An empty file gives none. `sliceSize` must not be 0, or `at`
    // would never advance.
    for (std::size_t at = 0; at < content.size(); at += sliceSize) {
      std::string slice = content.substr(at, sliceSize);
      slice.resize(sliceSize, '\0');
      ifsc.slices.push_back(
          SliceCheck{Md5Of(slice.data(), slice.size()), Crc32(0, slice.data(), slice.size())});
      // Gathered across all files in order, so the position here is the slice's number in the
      // whole set, which chooses its coefficient below.
      slices.push_back(slice);
    }
    packets.push_back(BuildPacket(setId, IFSC_TYPE, EncodeIfsc(ifsc)));
  }
  for (std::uint32_t e = 0; e < recovery; ++e) {
    std::vector<std::uint8_t> body;
    PutLe(body, e, 4);
    // One sum for each 16-bit word, so the slice size has to be even.
    std::vector<std::uint16_t> sum(sliceSize / 2, 0);
    for (std::size_t i = 0; i < slices.size(); ++i) {
      const std::uint16_t c = RecoveryCoefficient(static_cast<std::uint32_t>(i), e);
      for (std::size_t w = 0; w < sum.size(); ++w) {
        // Words are little-endian. The casts to unsigned bytes matter where char is signed: 0x80
        // would otherwise spread its sign into the high byte.
        const auto word =
            static_cast<std::uint16_t>(static_cast<std::uint8_t>(slices[i][2 * w]) |
                                       static_cast<std::uint8_t>(slices[i][2 * w + 1]) << 8);
        sum[w] ^= Mul(c, word);
      }
    }
    for (const std::uint16_t word : sum) {
      PutLe(body, word, 2);
    }
    packets.push_back(BuildPacket(setId, RECOVERY_TYPE, body));
  }
  packets.push_back(BuildPacket(setId, CREATOR_TYPE, EncodeCreator("handmade")));
  return packets;
}

// Packets are joined with nothing between them, so a test can drop, cut or alter entries of the
// list beforehand.
inline void WritePackets(const std::string& path, const Packets& packets) {
  std::string bytes;
  for (const auto& packet : packets) {
    bytes.append(reinterpret_cast<const char*>(packet.data()), packet.size());
  }
  kelvora::test::WriteFile(path, bytes);
}

}  // namespace kelvora::par2::test
