// The checksums of PAR2: MD5 (OpenSSL's EVP digest) and the CRC-32 of zip (ISA-L).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct evp_md_ctx_st;

namespace kelvora::par2 {

using Md5Digest = std::array<std::uint8_t, 16>;

// Orders digests as PAR2 sorts file ids: as 128-bit little-endian numbers.
[[nodiscard]] bool IdLess(const Md5Digest& a, const Md5Digest& b);

// 32 lowercase hexadecimal digits.
[[nodiscard]] std::string HexText(const Md5Digest& digest);

class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5& other);
  Md5& operator=(const Md5& other);

  void Update(const void* data, std::size_t count);
  // Adds `count` zero bytes.
  void UpdateZeros(std::uint64_t count);
  // The digest of everything given since the last Finish; starts the next digest.
  [[nodiscard]] Md5Digest Finish();

 private:
  evp_md_ctx_st* m_context;
};

[[nodiscard]] Md5Digest Md5Of(const void* data, std::size_t count);

// The CRC-32 of zip over `count` bytes, continuing `crc` (0 to start).
[[nodiscard]] std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t count);
// As Crc32 over `count` zero bytes.
[[nodiscard]] std::uint32_t Crc32Zeros(std::uint32_t crc, std::uint64_t count);

}  // namespace kelvora::par2
