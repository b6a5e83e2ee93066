// GF(2^16) as PAR2 builds it: polynomial x^16 + x^12 + x^3 + x + 1 (0x1100B), generator 2, and
// the constant each input slice is multiplied by.
#pragma once

#include <cstdint>

namespace kelvora::par2 {

inline constexpr std::uint32_t FIELD_SIZE = 65536;
inline constexpr std::uint32_t FIELD_ORDER = 65535;  // of the multiplicative group
// The most input slices a set may have: the exponents whose greatest common divisor with 65535
// is 1.
inline constexpr std::uint32_t MAX_INPUT_SLICES = 32768;

// log2 and antilog tables, built once on first use (thread safe).
struct FieldTables {
  std::uint16_t log[FIELD_SIZE];       // log[0] is unused
  std::uint16_t exp[2 * FIELD_ORDER];  // exp[i] = 2^i, doubled so sums of logs need no modulo
};
[[nodiscard]] const FieldTables& Field();

[[nodiscard]] inline std::uint16_t Mul(std::uint16_t a, std::uint16_t b) {
  if (a == 0 || b == 0) {
    return 0;
  }
  const FieldTables& f = Field();
  return f.exp[static_cast<std::uint32_t>(f.log[a]) + f.log[b]];
}

// The inverse of a nonzero element (0 for 0).
[[nodiscard]] std::uint16_t Inverse(std::uint16_t a);
[[nodiscard]] std::uint16_t Divide(std::uint16_t a, std::uint16_t b);  // b nonzero
[[nodiscard]] std::uint16_t Power(std::uint16_t a, std::uint32_t exponent);

// The constant of input slice `index` (0-based, < MAX_INPUT_SLICES): 2^n for the index-th
// exponent n, counting from 1, with gcd(n, 65535) = 1.
[[nodiscard]] std::uint16_t InputConstant(std::uint32_t index);

// The coefficient of input slice `index` in the recovery slice of `exponent`.
[[nodiscard]] std::uint16_t RecoveryCoefficient(std::uint32_t index, std::uint32_t exponent);

}  // namespace kelvora::par2
