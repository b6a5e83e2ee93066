// Square systems over GF(2^16), solved by Gauss-Jordan elimination whose row operations are the
// SIMD region products, spread over the workers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/par2/workers.h"

namespace kelvora::par2 {

// A matrix of words, each row held as a split region (region.h).
class GfMatrix {
 public:
  GfMatrix(std::size_t rows, std::size_t cols);
  [[nodiscard]] std::size_t Rows() const { return m_rows; }
  [[nodiscard]] std::size_t Cols() const { return m_cols; }
  [[nodiscard]] std::uint16_t At(std::size_t row, std::size_t col) const;
  void Set(std::size_t row, std::size_t col, std::uint16_t value);
  [[nodiscard]] std::uint8_t* Row(std::size_t row) { return m_data.data() + row * m_stride; }
  [[nodiscard]] std::size_t Stride() const { return m_stride; }

 private:
  std::size_t m_rows;
  std::size_t m_cols;
  std::size_t m_stride;  // bytes of a row
  std::vector<std::uint8_t> m_data;
};

// The indices of the first rows of `matrix` (more rows than columns allowed) that are linearly
// independent, one per column; fewer than Cols() when its rank is lower. Changes `matrix`.
[[nodiscard]] std::vector<std::size_t> IndependentRows(GfMatrix& matrix, Workers& workers);

// The inverse of a square matrix, or false when it is singular. Changes `matrix`.
[[nodiscard]] bool Invert(GfMatrix& matrix, GfMatrix& inverse, Workers& workers);

}  // namespace kelvora::par2
