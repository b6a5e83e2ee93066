// GF(2^8) dot products of byte planes on processors with the GFNI instructions: multiplying a
// byte by a constant of ISA-L's field is a linear map of its bits, which one affine instruction
// applies to 64 bytes at once, where ISA-L's table lookups take several.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvora {

// Whether the processor has the instructions (AVX-512 with GFNI) and they are switched on.
[[nodiscard]] bool AffineCodeAvailable();

// Switches the affine code on or off for the whole process (on by default where the processor
// has it); with it off ISA-L's tables do all the work. Tests run both ways.
void EnableAffineCode(bool enabled);

// The bit matrix of multiplying by `c` in ISA-L's GF(2^8), as the affine instruction takes it.
[[nodiscard]] std::uint64_t AffineMatrix(unsigned char c);

// out[r] = the sum over c of matrices[r × cols + c] applied to in[c], for `length` bytes of
// each plane, as ISA-L's ec_encode_data computes it from tables of the same coefficients. Only
// where AffineCodeAvailable.
void AffineDotProducts(std::size_t length, std::size_t cols, std::size_t rows,
                       const std::uint64_t* matrices, const unsigned char* const* in,
                       unsigned char* const* out);

}  // namespace kelvora
