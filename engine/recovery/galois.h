// The two fields the Reed-Solomon code works in, each as ReedSolomon<Field> takes it: the symbol
// type and its arithmetic, the Cauchy elements that name the data and recovery shards, and the
// GF(2^8) block that multiplies a stripe's byte planes by a constant with ISA-L's routines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/format/recovery_limits.h"

namespace kelvora {

// GF(2^8), ISA-L's own field, one byte a symbol: the code of the recovery parts of earlier sets.
// Recovery shard j of K data shards has the element K + j, as ISA-L's gf_gen_cauchy1_matrix
// makes it, so its coefficients are those of the parts those sets carry.
struct Gf8 {
  using Symbol = unsigned char;
  // A stripe of n bytes is one plane of n symbols.
  static constexpr std::size_t PLANES = 1;
  static constexpr int SHARD_LIMIT = MAX_SHARDS;

  [[nodiscard]] static bool Available() { return true; }
  [[nodiscard]] static Symbol Mul(Symbol a, Symbol b);
  [[nodiscard]] static Symbol Inverse(Symbol a);
  [[nodiscard]] static Symbol DataElement(int i) { return static_cast<Symbol>(i); }
  [[nodiscard]] static Symbol RecoveryElement(int j, int dataCount) {
    return static_cast<Symbol>(dataCount + j);
  }
  // Multiplying by c, as a PLANES x PLANES matrix over GF(2^8), row by row.
  [[nodiscard]] static std::array<unsigned char, 1> Block(Symbol c) { return {c}; }
  // The bytes a shard of `length` bytes takes in the code.
  [[nodiscard]] static constexpr std::uint64_t ShardBytes(std::uint64_t length) { return length; }
};

// GF(2^16) built as GF(2^8)[x] / (x^2 + x + lambda), so multiplying by a constant is a 2 x 2
// matrix over GF(2^8). A stripe of n bytes (n even) holds n/2 symbols: byte s of its first half
// is symbol s's low byte, byte s of its second half the high byte; a shard of odd length is
// padded with one zero byte. Recovery shard j has the element 65535 - j, so its coefficients do
// not depend on how many recovery shards there are.
struct Gf16 {
  using Symbol = std::uint16_t;
  static constexpr std::size_t PLANES = 2;
  static constexpr int SHARD_LIMIT = WIDE_CODE_MAX_SHARDS;

  // Whether the defining polynomial was found (it always is: lambda exists).
  [[nodiscard]] static bool Available();
  [[nodiscard]] static Symbol Mul(Symbol a, Symbol b);
  [[nodiscard]] static Symbol Inverse(Symbol a);
  [[nodiscard]] static Symbol DataElement(int i) { return static_cast<Symbol>(i); }
  [[nodiscard]] static Symbol RecoveryElement(int j, int /*dataCount*/) {
    return static_cast<Symbol>(65535 - j);
  }
  // c = c1 x + c0 maps the planes (a0, a1) to (c0 a0 + lambda c1 a1, c1 a0 + (c0 + c1) a1).
  [[nodiscard]] static std::array<unsigned char, 4> Block(Symbol c);
  [[nodiscard]] static constexpr std::uint64_t ShardBytes(std::uint64_t length) {
    return length + (length & 1U);
  }
};

}  // namespace kelvora
