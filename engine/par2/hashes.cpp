/*
 * Wraps OpenSSL's MD5 and ISA-L's CRC-32 so that data can be added in pieces. An Md5 object owns
 * one OpenSSL context, which Finish restarts so the object can serve one digest after another.
 * Runs of zeros, needed to pad slices, are fed from a constant block instead of allocated memory.
 */
#include "engine/par2/hashes.h"

#include <isa-l/crc.h>
#include <openssl/evp.h>

#include <algorithm>

namespace kelvora::par2 {

namespace {

constexpr std::uint8_t ZEROS[4096] = {};

}  // namespace

bool IdLess(const Md5Digest& a, const Md5Digest& b) {
  // Compares from the last byte down, as that is the most significant one in little-endian order.
  // A digest ending in 01 sorts before one ending in 02 whatever their first bytes are.
  for (std::size_t i = a.size(); i-- > 0;) {
    if (a[i] != b[i]) {
      return a[i] < b[i];
    }
  }
  return false;
}

std::string HexText(const Md5Digest& digest) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : digest) {
    text += DIGITS[byte >> 4];
    text += DIGITS[byte & 15];
  }
  return text;
}

Md5::Md5() : m_context(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(m_context, EVP_md5(), nullptr);
}

Md5::~Md5() {
  EVP_MD_CTX_free(m_context);
}

// The copy gets a context of its own with the state so far, so both objects can go on separately
// and each frees only its own.
Md5::Md5(const Md5& other) : m_context(EVP_MD_CTX_new()) {
  EVP_MD_CTX_copy_ex(m_context, other.m_context);
}

Md5& Md5::operator=(const Md5& other) {
  if (this != &other) {
    EVP_MD_CTX_copy_ex(m_context, other.m_context);
  }
  return *this;
}

void Md5::Update(const void* data, std::size_t count) {
  EVP_DigestUpdate(m_context, data, count);
}

void Md5::UpdateZeros(std::uint64_t count) {
  // 10000 zeros go in as 4096, 4096 and 1808.
  while (count > 0) {
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof ZEROS));
    Update(ZEROS, piece);
    count -= piece;
  }
}

Md5Digest Md5::Finish() {
  Md5Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(m_context, digest.data(), &length);
  // Without this restart the context could not take data for another digest.
  EVP_DigestInit_ex(m_context, EVP_md5(), nullptr);
  return digest;
}

Md5Digest Md5Of(const void* data, std::size_t count) {
  Md5 md5;
  md5.Update(data, count);
  return md5.Finish();
}

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t count) {
  std::uint32_t result = crc;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // ISA-L takes 32-bit lengths.
  while (count > 0) {
    const std::size_t piece = std::min<std::size_t>(count, std::size_t{1} << 30);
    // The result of one piece seeds the next, so the split does not change the checksum.
    result = crc32_gzip_refl(result, bytes, static_cast<std::uint64_t>(piece));
    bytes += piece;
    count -= piece;
  }
  return result;
}

std::uint32_t Crc32Zeros(std::uint32_t crc, std::uint64_t count) {
  while (count > 0) {
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof ZEROS));
    crc = Crc32(crc, ZEROS, piece);
    count -= piece;
  }
  return crc;
}

}  // namespace kelvora::par2
