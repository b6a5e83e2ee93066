/*
 * Does arithmetic in GF(2^16) through logarithms: multiplying elements adds their logs and raising
 * to a power multiplies the log, both modulo 65535. The tables and the list of input exponents are
 * built on first use and only read afterwards. Zero has no logarithm, so the functions that may be
 * given it handle it apart.
 */
#include "engine/par2/field.h"

#include <memory>
#include <vector>

namespace kelvora::par2 {

namespace {

constexpr std::uint32_t POLYNOMIAL = 0x1100B;

std::unique_ptr<FieldTables> BuildField() {
  auto tables = std::make_unique<FieldTables>();
  std::uint32_t value = 1;
  for (std::uint32_t i = 0; i < FIELD_ORDER; ++i) {
    tables->exp[i] = static_cast<std::uint16_t>(value);
    // The second copy serves Mul, whose sum of two logs reaches 65534 + 65534 = 131068.
    tables->exp[i + FIELD_ORDER] = static_cast<std::uint16_t>(value);
    tables->log[value] = static_cast<std::uint16_t>(i);
    value <<= 1;
    // Doubling 0x8000 gives 0x10000, which no longer fits 16 bits; the XOR with the polynomial
    // brings it back to 0x100B.
    if ((value & FIELD_SIZE) != 0) {
      value ^= POLYNOMIAL;
    }
  }
  tables->log[0] = 0;
  return tables;
}

// The logs of the input constants, in order.
std::vector<std::uint16_t> BuildInputLogs() {
  std::vector<std::uint16_t> logs;
  logs.reserve(MAX_INPUT_SLICES);
  for (std::uint32_t n = 1; n < FIELD_ORDER && logs.size() < MAX_INPUT_SLICES; ++n) {
    // 65535 is 3 * 5 * 17 * 257, so these tests keep the exponents coprime to it: 1, 2, 4, 7, 8
    // and so on.
    if (n % 3 != 0 && n % 5 != 0 && n % 17 != 0 && n % 257 != 0) {
      logs.push_back(static_cast<std::uint16_t>(n));
    }
  }
  return logs;
}

const std::vector<std::uint16_t>& InputLogs() {
  static const std::vector<std::uint16_t> logs = BuildInputLogs();
  return logs;
}

}  // namespace

const FieldTables& Field() {
  static const std::unique_ptr<FieldTables> tables = BuildField();
  return *tables;
}

std::uint16_t Inverse(std::uint16_t a) {
  if (a == 0) {
    return 0;
  }
  const FieldTables& f = Field();
  // The modulo matters for a = 1, whose log 0 would otherwise give index 65535 instead of 0.
  return f.exp[(FIELD_ORDER - f.log[a]) % FIELD_ORDER];
}

std::uint16_t Divide(std::uint16_t a, std::uint16_t b) {
  return Mul(a, Inverse(b));
}

std::uint16_t Power(std::uint16_t a, std::uint32_t exponent) {
  if (exponent == 0) {
    return 1;
  }
  if (a == 0) {
    return 0;
  }
  const FieldTables& f = Field();
  // The product of a 16-bit log and a 32-bit exponent needs 64 bits.
  const std::uint64_t log = static_cast<std::uint64_t>(f.log[a]) * exponent % FIELD_ORDER;
  return f.exp[log];
}

std::uint16_t InputConstant(std::uint32_t index) {
  return Field().exp[InputLogs()[index]];
}

// Equals Power(InputConstant(index), exponent) without the detour through the element; exponent 0
// gives 1 for each slice. The index is not checked against MAX_INPUT_SLICES.
std::uint16_t RecoveryCoefficient(std::uint32_t index, std::uint32_t exponent) {
  const std::uint64_t log = static_cast<std::uint64_t>(InputLogs()[index]) * exponent % FIELD_ORDER;
  return Field().exp[log];
}

}  // namespace kelvora::par2
