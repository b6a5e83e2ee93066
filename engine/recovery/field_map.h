// A linear map over one of the code's fields, carried out by ISA-L's GF(2^8) routines (or the
// processor's affine instructions) on the byte planes of each stripe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/recovery/galois.h"

namespace kelvora {

// The GF(2^8) coefficients of a map as the machine multiplies by them: ISA-L's tables, or the
// bit matrices of the affine code where the processor has it.
struct PlaneTables {
  std::vector<unsigned char> isal;
  std::vector<std::uint64_t> affine;
  [[nodiscard]] bool Empty() const { return isal.empty() && affine.empty(); }
};

// A map from `cols` input stripes to `rows` output stripes: a rows x cols matrix over Field, row
// by row.
template <typename Field>
class FieldMap {
 public:
  using Symbol = typename Field::Symbol;

  FieldMap() = default;
  FieldMap(std::size_t rows, std::size_t cols, std::vector<Symbol> matrix);

  // Writes every output stripe from the input stripes; `bytes` is a multiple of Field::PLANES.
  // Uses both halves of the machine on large stripes.
  void Apply(std::span<const unsigned char* const> in, std::span<unsigned char* const> out,
             std::size_t bytes) const;

 private:
  std::size_t m_rows = 0;
  std::size_t m_cols = 0;
  std::vector<Symbol> m_matrix;
  PlaneTables m_tables;  // every row's tables, when they fit a budget
};

extern template class FieldMap<Gf8>;
extern template class FieldMap<Gf16>;

}  // namespace kelvora
