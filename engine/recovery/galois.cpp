#include "engine/recovery/galois.h"

#include <isa-l/erasure_code.h>

namespace kelvora {

namespace {

// The constant of GF(2^16)'s defining polynomial x^2 + x + lambda: the first one without a root
// in GF(2^8), so the polynomial is irreducible.
unsigned char Lambda() {
  static const unsigned char lambda = [] {
    for (int c = 1; c < 256; ++c) {
      bool hasRoot = false;
      for (int t = 0; t < 256 && !hasRoot; ++t) {
        const auto u = static_cast<unsigned char>(t);
        hasRoot = (gf_mul(u, u) ^ u) == c;
      }
      if (!hasRoot) {
        return static_cast<unsigned char>(c);
      }
    }
    return static_cast<unsigned char>(0);
  }();
  return lambda;
}

unsigned char Low(std::uint16_t a) {
  return static_cast<unsigned char>(a & 0xFFU);
}
unsigned char High(std::uint16_t a) {
  return static_cast<unsigned char>(a >> 8);
}
std::uint16_t Symbol16(unsigned high, unsigned low) {
  return static_cast<std::uint16_t>(((high & 0xFFU) << 8) | (low & 0xFFU));
}

}  // namespace

Gf8::Symbol Gf8::Mul(Symbol a, Symbol b) {
  return gf_mul(a, b);
}

Gf8::Symbol Gf8::Inverse(Symbol a) {
  return gf_inv(a);
}

bool Gf16::Available() {
  return Lambda() != 0;
}

// (a1 x + a0)(b1 x + b0) = (a1 b1 + a1 b0 + a0 b1) x + (a0 b0 + lambda a1 b1).
Gf16::Symbol Gf16::Mul(Symbol a, Symbol b) {
  const unsigned char top = gf_mul(High(a), High(b));
  return Symbol16(top ^ gf_mul(High(a), Low(b)) ^ gf_mul(Low(a), High(b)),
                  gf_mul(Low(a), Low(b)) ^ gf_mul(Lambda(), top));
}

// a times its conjugate ((a0 + a1) + a1 x) is its norm a0^2 + a0 a1 + lambda a1^2, in GF(2^8).
Gf16::Symbol Gf16::Inverse(Symbol a) {
  const unsigned char a0 = Low(a);
  const unsigned char a1 = High(a);
  const unsigned char norm = gf_mul(a0, a0) ^ gf_mul(a0, a1) ^ gf_mul(Lambda(), gf_mul(a1, a1));
  const unsigned char n = gf_inv(norm);
  return Symbol16(gf_mul(a1, n), gf_mul(a0 ^ a1, n));
}

std::array<unsigned char, 4> Gf16::Block(Symbol c) {
  const unsigned char c0 = Low(c);
  const unsigned char c1 = High(c);
  return {c0, gf_mul(Lambda(), c1), c1, static_cast<unsigned char>(c0 ^ c1)};
}

}  // namespace kelvora
