// The AVX2 kernels of region.h: each product is eight byte shuffles of 32 nibbles at once
// (one per nibble position and product byte), the four-bit split table method. Called only
// where the processor has AVX2.
#include <immintrin.h>

#include "engine/par2/region.h"

namespace kelvora::par2 {

namespace {

// The attribute lets these functions use AVX2 instructions while the code around them is built for
// the plain target. The small helpers carry it too, since they use the same instructions and are
// inlined into the kernels.
#define KELVORA_AVX2 __attribute__((target("avx2")))

// The aligned load relies on the alignas(16) of MulTables, whose 16-byte rows all start on such a
// boundary. The row is put in both halves because a byte shuffle looks up only within its own
// 128-bit lane.
KELVORA_AVX2 inline __m256i Table(const std::uint8_t* row) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(row)));
}

// Unaligned, as regions are not required to start on a 32-byte boundary.
KELVORA_AVX2 inline __m256i Load(const std::uint8_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

KELVORA_AVX2 inline void Store(std::uint8_t* at, __m256i value) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), value);
}

}  // namespace

// The sum of a block stays in two registers over all the inputs, so dst is loaded and stored once
// per block however large count is. A size that is no multiple of SPLIT_BLOCK would read and write
// past the end, as the loop has no tail.
KELVORA_AVX2 void MulAddManyAvx2(std::uint8_t* dst, const std::uint8_t* const* srcs,
                                 const MulTables* tables, std::size_t count, std::size_t bytes) {
  const __m256i mask = _mm256_set1_epi8(0x0F);
  for (std::size_t at = 0; at < bytes; at += SPLIT_BLOCK) {
    __m256i low = Load(dst + at);
    __m256i high = Load(dst + at + 32);
    for (std::size_t j = 0; j < count; ++j) {
      const __m256i inLow = Load(srcs[j] + at);
      const __m256i inHigh = Load(srcs[j] + at + 32);
      const __m256i n0 = _mm256_and_si256(inLow, mask);
      // There is no shift of single bytes, so pairs are shifted and the mask drops what crosses
      // over: bytes 0x34, 0x12 form 0x1234, shifted 0x0123, masked 0x03 and 0x01, their upper
      // nibbles.
      const __m256i n1 = _mm256_and_si256(_mm256_srli_epi16(inLow, 4), mask);
      const __m256i n2 = _mm256_and_si256(inHigh, mask);
      const __m256i n3 = _mm256_and_si256(_mm256_srli_epi16(inHigh, 4), mask);
      const MulTables& t = tables[j];
      // For the word 0xABCD the nibbles n0 to n3 are D, C, B, A, and the low byte of its product
      // is lo[0][D] ^ lo[1][C] ^ lo[2][B] ^ lo[3][A]; the high byte takes the same places of hi.
      const __m256i l01 = _mm256_xor_si256(_mm256_shuffle_epi8(Table(t.lo[0]), n0),
                                           _mm256_shuffle_epi8(Table(t.lo[1]), n1));
      const __m256i l23 = _mm256_xor_si256(_mm256_shuffle_epi8(Table(t.lo[2]), n2),
                                           _mm256_shuffle_epi8(Table(t.lo[3]), n3));
      const __m256i h01 = _mm256_xor_si256(_mm256_shuffle_epi8(Table(t.hi[0]), n0),
                                           _mm256_shuffle_epi8(Table(t.hi[1]), n1));
      const __m256i h23 = _mm256_xor_si256(_mm256_shuffle_epi8(Table(t.hi[2]), n2),
                                           _mm256_shuffle_epi8(Table(t.hi[3]), n3));
      low = _mm256_xor_si256(low, _mm256_xor_si256(l01, l23));
      high = _mm256_xor_si256(high, _mm256_xor_si256(h01, h23));
    }
    Store(dst + at, low);
    Store(dst + at + 32, high);
  }
}

// One byte of 32 products: the low byte when rows is the lo of a table, the high byte when it is
// hi.
KELVORA_AVX2 inline __m256i Product(const std::uint8_t (*rows)[16], __m256i n0, __m256i n1,
                                    __m256i n2, __m256i n3) {
  return _mm256_xor_si256(_mm256_xor_si256(_mm256_shuffle_epi8(Table(rows[0]), n0),
                                           _mm256_shuffle_epi8(Table(rows[1]), n1)),
                          _mm256_xor_si256(_mm256_shuffle_epi8(Table(rows[2]), n2),
                                           _mm256_shuffle_epi8(Table(rows[3]), n3)));
}

// Both outputs are loaded before either is stored, so they must not overlap: the second store
// would undo the first.
KELVORA_AVX2 void MulAddPairAvx2(std::uint8_t* first, std::uint8_t* second,
                                 const std::uint8_t* const* srcs, const MulTables* firstTables,
                                 const MulTables* secondTables, std::size_t count,
                                 std::size_t bytes) {
  // Each input's nibbles serve both outputs.
  const __m256i mask = _mm256_set1_epi8(0x0F);
  for (std::size_t at = 0; at < bytes; at += SPLIT_BLOCK) {
    __m256i low0 = Load(first + at);
    __m256i high0 = Load(first + at + 32);
    __m256i low1 = Load(second + at);
    __m256i high1 = Load(second + at + 32);
    for (std::size_t j = 0; j < count; ++j) {
      const __m256i inLow = Load(srcs[j] + at);
      const __m256i inHigh = Load(srcs[j] + at + 32);
      const __m256i n0 = _mm256_and_si256(inLow, mask);
      const __m256i n1 = _mm256_and_si256(_mm256_srli_epi16(inLow, 4), mask);
      const __m256i n2 = _mm256_and_si256(inHigh, mask);
      const __m256i n3 = _mm256_and_si256(_mm256_srli_epi16(inHigh, 4), mask);
      low0 = _mm256_xor_si256(low0, Product(firstTables[j].lo, n0, n1, n2, n3));
      high0 = _mm256_xor_si256(high0, Product(firstTables[j].hi, n0, n1, n2, n3));
      low1 = _mm256_xor_si256(low1, Product(secondTables[j].lo, n0, n1, n2, n3));
      high1 = _mm256_xor_si256(high1, Product(secondTables[j].hi, n0, n1, n2, n3));
    }
    Store(first + at, low0);
    Store(first + at + 32, high0);
    Store(second + at, low1);
    Store(second + at + 32, high1);
  }
}

KELVORA_AVX2 void ToSplitAvx2(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes) {
  // Within each 128-bit lane: the even bytes (low bytes of words) first, then the odd ones.
  const __m256i gather = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15, 0,
                                          2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
  std::size_t at = 0;
  for (; at + SPLIT_BLOCK <= bytes; at += SPLIT_BLOCK) {
    // Quadwords 0 2 1 3: the 16 low bytes of the register's words, then the 16 high bytes.
    const __m256i a = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(Load(src + at), gather), 0xD8);
    const __m256i b =
        _mm256_permute4x64_epi64(_mm256_shuffle_epi8(Load(src + at + 32), gather), 0xD8);
    // a holds words 0-15 and b words 16-31, each as low bytes, then high bytes. Joining the lower
    // halves gives the 32 low bytes, the upper halves the high ones: source bytes 2 and 3, word 1,
    // go to 1 and 33.
    Store(dst + at, _mm256_permute2x128_si256(a, b, 0x20));
    Store(dst + at + 32, _mm256_permute2x128_si256(a, b, 0x31));
  }
  // Of 100 bytes the loop takes 64 and the portable code the last 36, with the padding of their
  // block.
  if (at < bytes) {
    ToSplitPortable(dst + at, src + at, bytes - at);
  }
}

// Both halves of a block are loaded before its 64 bytes are stored at the same offset, so dst may
// be src.
KELVORA_AVX2 void FromSplitAvx2(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes) {
  std::size_t at = 0;
  for (; at + SPLIT_BLOCK <= bytes; at += SPLIT_BLOCK) {
    const __m256i low = Load(src + at);
    const __m256i high = Load(src + at + 32);
    // Per lane: words 0-7 and 16-23, then 8-15 and 24-31.
    const __m256i first = _mm256_unpacklo_epi8(low, high);
    const __m256i second = _mm256_unpackhi_epi8(low, high);
    // The lower lanes are words 0-7 and 8-15, the upper lanes 16-23 and 24-31, which puts the
    // words back in order.
    Store(dst + at, _mm256_permute2x128_si256(first, second, 0x20));
    Store(dst + at + 32, _mm256_permute2x128_si256(first, second, 0x31));
  }
  if (at < bytes) {
    FromSplitPortable(dst + at, src + at, bytes - at);
  }
}

#undef KELVORA_AVX2

}  // namespace kelvora::par2
