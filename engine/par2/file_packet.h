// The file description packet: a file's id, MD5, MD5 of its first 16 KiB, length and name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/par2/hashes.h"

namespace kelvora::par2 {

inline constexpr std::uint64_t FIRST_BYTES = 16384;  // hashed on their own to find a file fast

struct FileBody {
  Md5Digest fileId{};
  Md5Digest md5{};
  Md5Digest md5First16k{};
  std::uint64_t length = 0;
  std::string name;  // as the packet holds it, its zero padding taken off
};

// The id PAR2 gives a file: the MD5 of its first 16 KiB's MD5, its length and its name.
[[nodiscard]] Md5Digest FileIdOf(const Md5Digest& md5First16k, std::uint64_t length,
                                 const std::string& name);

[[nodiscard]] std::vector<std::uint8_t> EncodeFile(const FileBody& file);

// False for a body too short to be one or whose id is not the id of what it describes.
[[nodiscard]] bool DecodeFile(const std::uint8_t* body, std::size_t count, FileBody& file);

}  // namespace kelvora::par2
