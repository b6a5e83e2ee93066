/*
 * Does Gauss-Jordan elimination over GF(2^16), either to pick independent rows or to invert a
 * square matrix. Rows are stored in the split form that MulAddMany works on, with the low and high
 * bytes of the words in separate half blocks, so whole rows are combined by the region code. Both
 * operations go column by column: find a pivot, scale its row to 1 and clear the column from the
 * other rows in parallel.
 */
#include "engine/par2/matrix.h"

#include <cstring>

#include "engine/par2/field.h"
#include "engine/par2/region.h"

namespace kelvora::par2 {

namespace {

// Byte offsets of a word in a split region.
std::size_t LowByte(std::size_t col) {
  // Gives the place of the low byte; the high byte lies half a block further on. If SPLIT_BLOCK
  // were 64, column 33 would have its bytes at 64 + 1 = 65 and at 97.
  return col / (SPLIT_BLOCK / 2) * SPLIT_BLOCK + col % (SPLIT_BLOCK / 2);
}

// row ^= factor * source, over `bytes` of split region.
void AddMultiple(std::uint8_t* row, const std::uint8_t* source, std::uint16_t factor,
                 std::size_t bytes) {
  MulTables tables;
  BuildMulTables(factor, tables);
  MulAddMany(row, &source, &tables, 1, bytes);
}

void Scale(std::uint8_t* row, std::uint16_t factor, std::size_t bytes) {
  // MulAddMany adds into its target, so the row is zeroed and the product is added from a copy.
  std::vector<std::uint8_t> copy(row, row + bytes);
  std::memset(row, 0, bytes);
  AddMultiple(row, copy.data(), factor, bytes);
}

// Takes column `col` out of every row but `pivot` (those in `rows`), with the pivot row scaled
// to 1 there, in both matrices (`other` may be null).
void Eliminate(GfMatrix& matrix, GfMatrix* other, std::size_t pivot, std::size_t col,
               Workers& workers) {
  // The pivot element must not be zero: Inverse would return 0 and the scaling would wipe the row.
  const std::uint16_t inverse = Inverse(matrix.At(pivot, col));
  Scale(matrix.Row(pivot), inverse, matrix.Stride());
  if (other != nullptr) {
    Scale(other->Row(pivot), inverse, other->Stride());
  }
  // Each job writes its own row and only reads the pivot row, which is already scaled and gets
  // factor 0 here so that it stays unchanged.
  workers.ForEach(matrix.Rows(), [&](std::size_t row, unsigned) {
    const std::uint16_t factor = row == pivot ? 0 : matrix.At(row, col);
    if (factor == 0) {
      return;
    }
    // The pivot row holds 1 in this column, so adding factor times that row makes factor ^ factor
    // = 0; addition and subtraction are both XOR in this field.
    AddMultiple(matrix.Row(row), matrix.Row(pivot), factor, matrix.Stride());
    if (other != nullptr) {
      AddMultiple(other->Row(row), other->Row(pivot), factor, other->Stride());
    }
  });
}

}  // namespace

// All elements start at zero. The initializer of m_data reads m_stride, so m_stride must be
// declared before it in the class.
GfMatrix::GfMatrix(std::size_t rows, std::size_t cols)
    : m_rows(rows), m_cols(cols), m_stride(SplitBytes(2 * cols)), m_data(rows * m_stride, 0) {}

std::uint16_t GfMatrix::At(std::size_t row, std::size_t col) const {
  const std::uint8_t* at = m_data.data() + row * m_stride + LowByte(col);
  return static_cast<std::uint16_t>(at[0] | (at[SPLIT_BLOCK / 2] << 8));
}

void GfMatrix::Set(std::size_t row, std::size_t col, std::uint16_t value) {
  std::uint8_t* at = m_data.data() + row * m_stride + LowByte(col);
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[SPLIT_BLOCK / 2] = static_cast<std::uint8_t>(value >> 8);
}

// Reduces `matrix` in place, so its contents are lost. Rows are marked as used rather than
// swapped, which keeps the returned indices those of the caller's rows, with entry k the pivot of
// column k. A result shorter than Cols() means the rows do not have full column rank.
std::vector<std::size_t> IndependentRows(GfMatrix& matrix, Workers& workers) {
  std::vector<std::size_t> picked;
  std::vector<bool> used(matrix.Rows(), false);
  for (std::size_t col = 0; col < matrix.Cols(); ++col) {
    std::size_t pivot = matrix.Rows();
    for (std::size_t row = 0; row < matrix.Rows(); ++row) {
      if (!used[row] && matrix.At(row, col) != 0) {
        pivot = row;
        break;
      }
    }
    if (pivot == matrix.Rows()) {
      return picked;
    }
    used[pivot] = true;
    picked.push_back(pivot);
    Eliminate(matrix, nullptr, pivot, col, workers);
  }
  return picked;
}

// Both matrices must be n by n. The steps that turn `matrix` into the identity turn the identity
// in `inverse` into the inverse. On false both are left partly reduced.
bool Invert(GfMatrix& matrix, GfMatrix& inverse, Workers& workers) {
  const std::size_t n = matrix.Rows();
  for (std::size_t row = 0; row < n; ++row) {
    for (std::size_t col = 0; col < n; ++col) {
      inverse.Set(row, col, row == col ? 1 : 0);
    }
  }
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t pivot = n;
    // Rows above `col` already serve as pivots of earlier columns, so the search starts at `col`.
    for (std::size_t row = col; row < n; ++row) {
      if (matrix.At(row, col) != 0) {
        pivot = row;
        break;
      }
    }
    if (pivot == n) {
      return false;
    }
    // Both matrices swap the same rows, otherwise `inverse` would no longer record the steps done
    // to `matrix`.
    if (pivot != col) {
      std::swap_ranges(matrix.Row(pivot), matrix.Row(pivot) + matrix.Stride(), matrix.Row(col));
      std::swap_ranges(inverse.Row(pivot), inverse.Row(pivot) + inverse.Stride(), inverse.Row(col));
    }
    Eliminate(matrix, &inverse, col, col, workers);
  }
  return true;
}

}  // namespace kelvora::par2
