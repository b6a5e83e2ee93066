/*
 * Multiplies regions of 16-bit words by constants and adds the products by XOR into a destination.
 * Regions are split: each block holds the low bytes of its words in one half and the high bytes in
 * the other. ToSplit and FromSplit convert, BuildMulTables prepares a constant, and the MulAdd
 * functions look products up a nibble at a time. Each dispatcher asks UseAvx2 on every call
 * whether to take the AVX2 or the portable routine.
 */
#include "engine/par2/region.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/par2/field.h"

namespace kelvora::par2 {

namespace {

bool CpuHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

std::atomic<bool> g_avx2Enabled{true};

// Both must hold, so enabling the flag on a CPU without AVX2 changes nothing. Relaxed order is
// enough because the flag guards no other data.
bool UseAvx2() {
  return Avx2Available() && g_avx2Enabled.load(std::memory_order_relaxed);
}

}  // namespace

bool Avx2Available() {
  // The CPU is asked once; later calls reuse the answer.
  static const bool available = CpuHasAvx2();
  return available;
}

void EnableAvx2Regions(bool enabled) {
  g_avx2Enabled.store(enabled);
}

// Table k covers nibble k of a word, the lowest first. For n = 3 the entry is the XOR of basis[0]
// and basis[1], split into its low and high byte.
void BuildMulTables(std::uint16_t c, MulTables& tables) {
  for (int k = 0; k < 4; ++k) {
    // c * (n << 4k) is the sum of c * (bit << 4k) over the bits of n.
    std::uint16_t basis[4];
    for (int bit = 0; bit < 4; ++bit) {
      basis[bit] = Mul(c, static_cast<std::uint16_t>(1U << (4 * k + bit)));
    }
    for (int n = 0; n < 16; ++n) {
      std::uint16_t product = 0;
      for (int bit = 0; bit < 4; ++bit) {
        if ((n >> bit) & 1) {
          product ^= basis[bit];
        }
      }
      tables.lo[k][n] = static_cast<std::uint8_t>(product & 0xFF);
      tables.hi[k][n] = static_cast<std::uint8_t>(product >> 8);
    }
  }
}

// Adds to what `dst` already holds. Works in whole blocks, so the buffers must reach the end of
// the last one even if `bytes` does not.
void MulAddManyPortable(std::uint8_t* dst, const std::uint8_t* const* srcs, const MulTables* tables,
                        std::size_t count, std::size_t bytes) {
  for (std::size_t block = 0; block < bytes; block += SPLIT_BLOCK) {
    std::uint8_t* const low = dst + block;
    std::uint8_t* const high = low + SPLIT_BLOCK / 2;
    for (std::size_t j = 0; j < count; ++j) {
      const std::uint8_t* const inLow = srcs[j] + block;
      const std::uint8_t* const inHigh = inLow + SPLIT_BLOCK / 2;
      const MulTables& t = tables[j];
      for (std::size_t i = 0; i < SPLIT_BLOCK / 2; ++i) {
        // For the word 0x1234, l is 0x34 and h is 0x12, so tables 0 to 3 are read at 4, 3, 2 and
        // 1.
        const unsigned l = inLow[i];
        const unsigned h = inHigh[i];
        low[i] ^= static_cast<std::uint8_t>(t.lo[0][l & 15] ^ t.lo[1][l >> 4] ^ t.lo[2][h & 15] ^
                                            t.lo[3][h >> 4]);
        high[i] ^= static_cast<std::uint8_t>(t.hi[0][l & 15] ^ t.hi[1][l >> 4] ^ t.hi[2][h & 15] ^
                                             t.hi[3][h >> 4]);
      }
    }
  }
}

// `dst` needs room for the padded size, with zeros after the input, and must not be `src`: high
// bytes would overwrite input not yet read.
void ToSplitPortable(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes) {
  const std::size_t padded = SplitBytes(bytes);
  for (std::size_t block = 0; block < padded; block += SPLIT_BLOCK) {
    for (std::size_t i = 0; i < SPLIT_BLOCK / 2; ++i) {
      const std::size_t low = block + 2 * i;  // an odd count ends with a half word
      dst[block + i] = low < bytes ? src[low] : 0;
      dst[block + SPLIT_BLOCK / 2 + i] = low + 1 < bytes ? src[low + 1] : 0;
    }
  }
}

void FromSplitPortable(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes) {
  // Block by block through a copy, so that dst may be src.
  std::uint8_t block[SPLIT_BLOCK];
  for (std::size_t at = 0; at < bytes; at += SPLIT_BLOCK) {
    // Reads a full block even at the tail, while only `count` bytes are written.
    std::memcpy(block, src + at, SPLIT_BLOCK);
    const std::size_t count = std::min(SPLIT_BLOCK, bytes - at);
    for (std::size_t byte = 0; byte < count; ++byte) {
      // Byte 5 is the high byte of word 2, so it comes from index 2 of the upper half.
      dst[at + byte] = block[byte / 2 + (byte % 2) * (SPLIT_BLOCK / 2)];
    }
  }
}

void MulAddMany(std::uint8_t* dst, const std::uint8_t* const* srcs, const MulTables* tables,
                std::size_t count, std::size_t bytes) {
  if (UseAvx2()) {
    MulAddManyAvx2(dst, srcs, tables, count, bytes);
  } else {
    MulAddManyPortable(dst, srcs, tables, count, bytes);
  }
}

void MulAddPair(std::uint8_t* first, std::uint8_t* second, const std::uint8_t* const* srcs,
                const MulTables* firstTables, const MulTables* secondTables, std::size_t count,
                std::size_t bytes) {
  if (UseAvx2()) {
    MulAddPairAvx2(first, second, srcs, firstTables, secondTables, count, bytes);
  } else {
    // The second pass reads the sources again, so `first` must not overlap any of them.
    MulAddManyPortable(first, srcs, firstTables, count, bytes);
    MulAddManyPortable(second, srcs, secondTables, count, bytes);
  }
}

void ToSplit(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes) {
  if (UseAvx2()) {
    ToSplitAvx2(dst, src, bytes);
  } else {
    ToSplitPortable(dst, src, bytes);
  }
}

void FromSplit(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes) {
  if (UseAvx2()) {
    FromSplitAvx2(dst, src, bytes);
  } else {
    FromSplitPortable(dst, src, bytes);
  }
}

}  // namespace kelvora::par2
