// The files a new set is made of: measured, identified, put in PAR2's order, and hashed (all
// at once or slice by slice as the recovery slices are computed).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/par2/hashes.h"
#include "engine/par2/ifsc_packet.h"
#include "engine/par2/workers.h"

namespace kelvora::par2 {

struct CreateSource {
  std::string name;
  std::string path;
  std::uint64_t size = 0;
  Md5Digest md5First16k{};
  Md5Digest id{};
  Md5 whole;  // of the bytes read so far, in order
  Md5Digest md5{};
  std::vector<SliceCheck> slices;
  std::uint32_t firstSlice = 0;
  std::uint32_t sliceCount = 0;
};

// Reads `count` bytes at `offset` of the source, opened now; false when the file cannot be
// read in full or is no longer the size it was measured at.
[[nodiscard]] bool ReadSource(const CreateSource& source, std::uint64_t offset, char* buffer,
                              std::size_t count);

// Hashes the first 16 KiB of every source and gives it its id; false (and the failing source in
// `failed`) when one cannot be read.
[[nodiscard]] bool IdentifySources(std::vector<CreateSource>& sources, Workers& workers,
                                   std::size_t& failed);

// Hashes every source whole and slice by slice at `sliceSize`; false as IdentifySources.
[[nodiscard]] bool HashSources(std::vector<CreateSource>& sources, std::uint64_t sliceSize,
                               Workers& workers, std::size_t& failed);

// Adds a slice's bytes (all of it, in order, `count` of the real `bytes` it has) to its checks.
class SliceChecker {
 public:
  void Add(const char* data, std::size_t count) {
    m_md5.Update(data, count);
    m_crc = Crc32(m_crc, data, count);
  }
  // The checks of the slice, padded with zeros from `bytes` to `sliceSize`.
  [[nodiscard]] SliceCheck Finish(std::uint64_t bytes, std::uint64_t sliceSize);

 private:
  Md5 m_md5;
  std::uint32_t m_crc = 0;
};

}  // namespace kelvora::par2
