/*
 * Computes GF(2^8) dot products of byte planes with the processor's affine instruction.
 * AffineMatrix turns each coefficient into a bit matrix, and AffineDotProducts splits the output
 * rows into groups and runs DotRows on each, 64 bytes at a time. The target attribute compiles
 * only DotRows for the wide instructions, so AffineCodeAvailable has to be asked before
 * AffineDotProducts runs; it joins a process-wide switch with a processor test.
 */
#include "engine/recovery/gf_affine.h"

#include <immintrin.h>
#include <isa-l/erasure_code.h>

#include <atomic>

namespace kelvora {

namespace {

// Relaxed ordering is enough, because the flag publishes no other data.
std::atomic<bool> g_enabled{true};

bool ProcessorHasIt() {
  // The static local runs the processor test once, even when several threads arrive together.
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("gfni");
  }();
  return has;
}

// Up to ROWS output planes at once, each input plane's 64 bytes loaded once for all of them.
template <std::size_t ROWS>
__attribute__((target("avx512f,avx512bw,gfni"))) void DotRows(std::size_t length, std::size_t cols,
                                                              std::size_t stride,
                                                              const std::uint64_t* matrices,
                                                              const unsigned char* const* in,
                                                              unsigned char* const* out) {
  std::size_t at = 0;
  for (; at < length; at += 64) {
    const std::size_t left = length - at;
    // The last piece may be short: with 10 bytes left the mask is 0x3FF. A full piece needs its
    // own case because shifting a 64-bit one by 64 is undefined.
    const __mmask64 mask = left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
    __m512i sums[ROWS];
    for (std::size_t r = 0; r < ROWS; ++r) {
      sums[r] = _mm512_setzero_si512();
    }
    for (std::size_t c = 0; c < cols; ++c) {
      // Masked-off bytes are neither read nor able to fault, so planes need no padding to 64
      // bytes.
      const __m512i bytes = _mm512_maskz_loadu_epi8(mask, in[c] + at);
      for (std::size_t r = 0; r < ROWS; ++r) {
        const __m512i matrix = _mm512_set1_epi64(static_cast<long long>(matrices[r * stride + c]));
        // Addition in GF(2^8) is XOR, so the products gather without carries.
        sums[r] = _mm512_xor_si512(sums[r], _mm512_gf2p8affine_epi64_epi8(bytes, matrix, 0));
      }
    }
    for (std::size_t r = 0; r < ROWS; ++r) {
      _mm512_mask_storeu_epi8(out[r] + at, mask, sums[r]);
    }
  }
}

}  // namespace

bool AffineCodeAvailable() {
  return g_enabled.load(std::memory_order_relaxed) && ProcessorHasIt();
}

void EnableAffineCode(bool enabled) {
  g_enabled.store(enabled, std::memory_order_relaxed);
}

// For c = 1 each product is the input bit itself, so row i is 1 << i and the matrix is
// 0x0102040810204080.
std::uint64_t AffineMatrix(unsigned char c) {
  // Row i (byte 7 - i of the matrix) selects the input bits whose products with c set bit i.
  std::uint64_t matrix = 0;
  for (unsigned i = 0; i < 8; ++i) {
    std::uint64_t row = 0;
    for (unsigned j = 0; j < 8; ++j) {
      const unsigned char product = gf_mul(c, static_cast<unsigned char>(1U << j));
      row |= static_cast<std::uint64_t>((product >> i) & 1U) << j;
    }
    matrix |= row << (8 * (7 - i));
  }
  return matrix;
}

void AffineDotProducts(std::size_t length, std::size_t cols, std::size_t rows,
                       const std::uint64_t* matrices, const unsigned char* const* in,
                       unsigned char* const* out) {
  constexpr std::size_t GROUP = 8;
  std::size_t r = 0;
  for (; r + GROUP <= rows; r += GROUP) {
    DotRows<GROUP>(length, cols, cols, matrices + r * cols, in, out + r);
  }
  // With 19 rows the loop handles 0 to 15, r stops at 16 and DotRows<3> does the rest. ROWS is a
  // template argument, so every remainder from 1 to 7 needs its own case.
  switch (rows - r) {
    case 7:
      DotRows<7>(length, cols, cols, matrices + r * cols, in, out + r);
      break;
    case 6:
      DotRows<6>(length, cols, cols, matrices + r * cols, in, out + r);
      break;
    case 5:
      DotRows<5>(length, cols, cols, matrices + r * cols, in, out + r);
      break;
    case 4:
      DotRows<4>(length, cols, cols, matrices + r * cols, in, out + r);
      break;
    case 3:
      DotRows<3>(length, cols, cols, matrices + r * cols, in, out + r);
      break;
    case 2:
      DotRows<2>(length, cols, cols, matrices + r * cols, in, out + r);
      break;
    case 1:
      DotRows<1>(length, cols, cols, matrices + r * cols, in, out + r);
      break;
    default:
      break;
  }
}

}  // namespace kelvora
