// Multiply-accumulate of GF(2^16) regions. Regions are in the split layout: each 64-byte block
// holds 32 words as their 32 low bytes, then their 32 high bytes, so that a SIMD register holds
// one byte of 32 words and a product is a few table lookups per nibble. ToSplit and FromSplit
// convert from and to the little-endian words of files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvora::par2 {

inline constexpr std::size_t SPLIT_BLOCK = 64;

[[nodiscard]] constexpr std::size_t SplitBytes(std::size_t bytes) {
  return (bytes + SPLIT_BLOCK - 1) / SPLIT_BLOCK * SPLIT_BLOCK;
}

// The products of one constant c by each nibble position: lo[k][n] and hi[k][n] are the low
// and high bytes of c * (n << 4k).
struct MulTables {
  alignas(16) std::uint8_t lo[4][16];
  alignas(16) std::uint8_t hi[4][16];
};
void BuildMulTables(std::uint16_t c, MulTables& tables);

// dst ^= the sum over j < count of c_j * srcs[j], for `bytes` (a multiple of SPLIT_BLOCK) of
// split regions, each c_j given by tables[j]. Chosen once for the processor: AVX2 where it has
// it, else portable code.
void MulAddMany(std::uint8_t* dst, const std::uint8_t* const* srcs, const MulTables* tables,
                std::size_t count, std::size_t bytes);

// As MulAddMany into two outputs at once from the same inputs, each with its own tables.
void MulAddPair(std::uint8_t* first, std::uint8_t* second, const std::uint8_t* const* srcs,
                const MulTables* firstTables, const MulTables* secondTables, std::size_t count,
                std::size_t bytes);

// Converts `bytes` of little-endian words (an odd count ending with a low byte) to the split
// layout, filling dst up to SplitBytes(bytes) with zero words; and back, from SplitBytes(bytes) of
// src to `bytes` bytes of dst, which may be src itself.
void ToSplit(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes);
void FromSplit(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes);

// The kernels themselves, for tests that compare them.
void MulAddManyPortable(std::uint8_t* dst, const std::uint8_t* const* srcs, const MulTables* tables,
                        std::size_t count, std::size_t bytes);
void MulAddManyAvx2(std::uint8_t* dst, const std::uint8_t* const* srcs, const MulTables* tables,
                    std::size_t count, std::size_t bytes);
void MulAddPairAvx2(std::uint8_t* first, std::uint8_t* second, const std::uint8_t* const* srcs,
                    const MulTables* firstTables, const MulTables* secondTables, std::size_t count,
                    std::size_t bytes);
void ToSplitPortable(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes);
void ToSplitAvx2(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes);
void FromSplitPortable(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes);
void FromSplitAvx2(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes);

// Whether the processor runs the AVX2 kernels, and whether MulAddMany uses them; tests switch
// them off to run the portable ones.
[[nodiscard]] bool Avx2Available();
void EnableAvx2Regions(bool enabled);

}  // namespace kelvora::par2
