#include "engine/recovery/field_map.h"

#include <isa-l/erasure_code.h>

#include <algorithm>
#include <thread>

#include "engine/recovery/gf_affine.h"

namespace kelvora {

namespace {

// ISA-L needs 32 bytes of tables per GF(2^8) coefficient: a map keeps them when they take no
// more than this, and otherwise makes them for each application, a group of rows at a time.
constexpr std::size_t TABLE_BUDGET = 64 * 1024 * 1024;
constexpr std::size_t GROUP_TABLE_BYTES = 4 * 1024 * 1024;
constexpr std::size_t ISAL_TABLE_BYTES = 32;
// Below this much multiplying per half plane a second thread costs more than it saves.
constexpr std::size_t THREADED_WORK = 4 * 1024 * 1024;
// A pass of ISA-L reads every input plane once for each few output planes; slices of all the
// input planes that fit the first-level cache together make the passes after the first cheap.
constexpr std::size_t SLICE_BUDGET = 64 * 1024;
constexpr std::size_t MIN_SLICE = 128;
constexpr std::size_t MAX_SLICE = 1024;

// The tables of one field coefficient: its GF(2^8) block times ISA-L's bytes per coefficient.
template <typename Field>
constexpr std::size_t TABLE_BYTES_PER_COEFFICIENT = Field::PLANES* Field::PLANES* ISAL_TABLE_BYTES;

// The tables for `rows` rows of `matrix` from `firstRow`: each coefficient's GF(2^8) block set
// where its output planes meet its input planes.
template <typename Field>
PlaneTables MakeTables(const std::vector<typename Field::Symbol>& matrix, std::size_t cols,
                       std::size_t firstRow, std::size_t rows) {
  constexpr std::size_t P = Field::PLANES;
  std::vector<unsigned char> bytes(P * P * rows * cols);
  const std::size_t width = P * cols;
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < cols; ++c) {
      const auto block = Field::Block(matrix[(firstRow + r) * cols + c]);
      for (std::size_t pr = 0; pr < P; ++pr) {
        for (std::size_t pc = 0; pc < P; ++pc) {
          bytes[(P * r + pr) * width + P * c + pc] = block[pr * P + pc];
        }
      }
    }
  }
  PlaneTables tables;
  if (AffineCodeAvailable()) {
    for (const unsigned char c : bytes) {
      tables.affine.push_back(AffineMatrix(c));
    }
    return tables;
  }
  tables.isal.resize(ISAL_TABLE_BYTES * bytes.size());
  ec_init_tables(static_cast<int>(width), static_cast<int>(P * rows), bytes.data(),
                 tables.isal.data());
  return tables;
}

// The bytes of each plane one call to ISA-L codes: all the planes' slices together take about
// SLICE_BUDGET, each a multiple of 64 bytes between MIN_SLICE and MAX_SLICE.
std::size_t SliceBytes(std::size_t planes) {
  const std::size_t share = SLICE_BUDGET / std::max<std::size_t>(1, planes) / 64 * 64;
  return std::clamp(share, MIN_SLICE, MAX_SLICE);
}

// Runs ISA-L with `tables` over the `planes` planes of each stripe of `in` and out[firstRow …],
// on two threads when the work is large enough to be worth it.
void RunTables(const PlaneTables& tables, std::size_t planes,
               std::span<const unsigned char* const> in, std::span<unsigned char* const> out,
               std::size_t firstRow, std::size_t rows, std::size_t bytes) {
  const std::size_t plane = bytes / planes;
  const auto run = [&](std::size_t from, std::size_t to) {
    std::vector<unsigned char*> inPlanes;
    std::vector<unsigned char*> outPlanes;
    for (const unsigned char* const stripe : in) {
      for (std::size_t p = 0; p < planes; ++p) {
        inPlanes.push_back(const_cast<unsigned char*>(stripe) + p * plane + from);
      }
    }
    for (std::size_t r = firstRow; r < firstRow + rows; ++r) {
      for (std::size_t p = 0; p < planes; ++p) {
        outPlanes.push_back(out[r] + p * plane + from);
      }
    }
    // A slice of every input plane at a time, so that the slices stay in the first-level cache
    // while ISA-L passes over them once for every few output planes.
    const std::size_t slice = SliceBytes(inPlanes.size());
    for (std::size_t at = from; at < to;) {
      const std::size_t length = to - at < 2 * slice ? to - at : slice;
      if (!tables.affine.empty()) {
        AffineDotProducts(length, inPlanes.size(), outPlanes.size(), tables.affine.data(),
                          inPlanes.data(), outPlanes.data());
      } else {
        ec_encode_data(static_cast<int>(length), static_cast<int>(inPlanes.size()),
                       static_cast<int>(outPlanes.size()),
                       const_cast<unsigned char*>(tables.isal.data()), inPlanes.data(),
                       outPlanes.data());
      }
      at += length;
      if (at < to) {
        for (unsigned char*& p : inPlanes) {
          p += length;
        }
        for (unsigned char*& p : outPlanes) {
          p += length;
        }
      }
    }
  };
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  if (cores < 2 || plane < 1024 || plane * in.size() * rows < THREADED_WORK) {
    run(0, plane);
    return;
  }
  const std::size_t middle = plane / 2 / 64 * 64;
  std::thread second(run, middle, plane);
  run(0, middle);
  second.join();
}

}  // namespace

template <typename Field>
FieldMap<Field>::FieldMap(std::size_t rows, std::size_t cols, std::vector<Symbol> matrix)
    : m_rows(rows), m_cols(cols), m_matrix(std::move(matrix)) {
  if (rows * cols * TABLE_BYTES_PER_COEFFICIENT<Field> <= TABLE_BUDGET) {
    m_tables = MakeTables<Field>(m_matrix, m_cols, 0, m_rows);
  }
}

template <typename Field>
void FieldMap<Field>::Apply(std::span<const unsigned char* const> in,
                            std::span<unsigned char* const> out, std::size_t bytes) const {
  if (m_rows == 0 || bytes == 0) {
    return;
  }
  if (!m_tables.Empty()) {
    RunTables(m_tables, Field::PLANES, in, out, 0, m_rows, bytes);
    return;
  }
  const std::size_t group =
      std::max<std::size_t>(1, GROUP_TABLE_BYTES / (m_cols * TABLE_BYTES_PER_COEFFICIENT<Field>));
  for (std::size_t first = 0; first < m_rows; first += group) {
    const std::size_t rows = std::min(group, m_rows - first);
    RunTables(MakeTables<Field>(m_matrix, m_cols, first, rows), Field::PLANES, in, out, first, rows,
              bytes);
  }
}

template class FieldMap<Gf8>;
template class FieldMap<Gf16>;

}  // namespace kelvora
