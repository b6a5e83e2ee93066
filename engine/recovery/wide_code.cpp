#include "engine/recovery/wide_code.h"

#include <isa-l/erasure_code.h>

#include <algorithm>
#include <memory>
#include <new>
#include <thread>

#include "engine/recovery/gf_affine.h"

namespace kelvora {

namespace {

constexpr std::size_t MAX_STRIPE = 64 * 1024;
constexpr std::size_t MIN_STRIPE = 4 * 1024;
constexpr std::size_t ROW_BUDGET = 64 * 1024 * 1024;
// ISA-L needs 32 bytes of tables per GF(2^8) coefficient, 128 per GF(2^16) one: a map keeps
// them when they take no more than this, and otherwise makes them for each application, a
// group of rows at a time.
constexpr std::size_t TABLE_BUDGET = 64 * 1024 * 1024;
constexpr std::size_t GROUP_TABLE_BYTES = 4 * 1024 * 1024;
constexpr std::size_t TABLE_BYTES_PER_COEFFICIENT = 4 * 32;
// Below this much multiplying per half plane a second thread costs more than it saves.
constexpr std::size_t THREADED_WORK = 4 * 1024 * 1024;
// A pass of ISA-L reads every input plane once for each few output planes; slices of all the
// input planes that fit the first-level cache together make the passes after the first cheap.
constexpr std::size_t SLICE_BUDGET = 64 * 1024;
constexpr std::size_t MIN_SLICE = 128;
constexpr std::size_t MAX_SLICE = 1024;

// The constant of the field's defining polynomial x^2 + x + lambda: the first one without a
// root in GF(2^8), so the polynomial is irreducible.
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
std::uint16_t Symbol(unsigned high, unsigned low) {
  return static_cast<std::uint16_t>(((high & 0xFFU) << 8) | (low & 0xFFU));
}

// (a1 x + a0)(b1 x + b0) = (a1 b1 + a1 b0 + a0 b1) x + (a0 b0 + lambda a1 b1).
std::uint16_t Mul(std::uint16_t a, std::uint16_t b) {
  const unsigned char top = gf_mul(High(a), High(b));
  return Symbol(top ^ gf_mul(High(a), Low(b)) ^ gf_mul(Low(a), High(b)),
                gf_mul(Low(a), Low(b)) ^ gf_mul(Lambda(), top));
}

// a times its conjugate ((a0 + a1) + a1 x) is its norm a0^2 + a0 a1 + lambda a1^2, in GF(2^8).
std::uint16_t Inverse(std::uint16_t a) {
  const unsigned char a0 = Low(a);
  const unsigned char a1 = High(a);
  const unsigned char norm = gf_mul(a0, a0) ^ gf_mul(a0, a1) ^ gf_mul(Lambda(), gf_mul(a1, a1));
  const unsigned char n = gf_inv(norm);
  return Symbol(gf_mul(a1, n), gf_mul(a0 ^ a1, n));
}

std::uint16_t Div(std::uint16_t a, std::uint16_t b) {
  return Mul(a, Inverse(b));
}

// The field elements of data shard i and recovery shard j: all distinct, so every square
// submatrix of the Cauchy matrix 1 / (x_j + y_i) can be inverted.
std::uint16_t DataElement(int i) {
  return static_cast<std::uint16_t>(i);
}
std::uint16_t RecoveryElement(int j) {
  return static_cast<std::uint16_t>(65535 - j);
}

// The tables for `rows` rows of `matrix` from `firstRow`: multiplying by c = c1 x + c0 maps
// the planes (a0, a1) to (c0 a0 + lambda c1 a1, c1 a0 + (c0 + c1) a1).
WideTables MakeTables(const std::vector<std::uint16_t>& matrix, std::size_t cols,
                      std::size_t firstRow, std::size_t rows) {
  std::vector<unsigned char> bytes(4 * rows * cols);
  const std::size_t width = 2 * cols;
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < cols; ++c) {
      const std::uint16_t value = matrix[(firstRow + r) * cols + c];
      const unsigned char c0 = Low(value);
      const unsigned char c1 = High(value);
      bytes[(2 * r) * width + 2 * c] = c0;
      bytes[(2 * r) * width + 2 * c + 1] = gf_mul(Lambda(), c1);
      bytes[(2 * r + 1) * width + 2 * c] = c1;
      bytes[(2 * r + 1) * width + 2 * c + 1] = c0 ^ c1;
    }
  }
  WideTables tables;
  if (AffineCodeAvailable()) {
    for (const unsigned char c : bytes) {
      tables.affine.push_back(AffineMatrix(c));
    }
    return tables;
  }
  tables.isal.resize(32 * bytes.size());
  ec_init_tables(static_cast<int>(width), static_cast<int>(2 * rows), bytes.data(),
                 tables.isal.data());
  return tables;
}

// The bytes of each plane one call to ISA-L codes: all the planes' slices together take about
// SLICE_BUDGET, each a multiple of 64 bytes between MIN_SLICE and MAX_SLICE.
std::size_t SliceBytes(std::size_t planes) {
  const std::size_t share = SLICE_BUDGET / std::max<std::size_t>(1, planes) / 64 * 64;
  return std::clamp(share, MIN_SLICE, MAX_SLICE);
}

// Runs ISA-L with `tables` over the planes of `in` and out[firstRow …], on two threads when the
// work is large enough to be worth it.
void RunTables(const WideTables& tables, std::span<const unsigned char* const> in,
               std::span<unsigned char* const> out, std::size_t firstRow, std::size_t rows,
               std::size_t bytes) {
  const std::size_t half = bytes / 2;
  const auto run = [&](std::size_t from, std::size_t to) {
    std::vector<unsigned char*> inPlanes;
    std::vector<unsigned char*> outPlanes;
    for (const unsigned char* const stripe : in) {
      inPlanes.push_back(const_cast<unsigned char*>(stripe) + from);
      inPlanes.push_back(const_cast<unsigned char*>(stripe) + half + from);
    }
    for (std::size_t r = firstRow; r < firstRow + rows; ++r) {
      outPlanes.push_back(out[r] + from);
      outPlanes.push_back(out[r] + half + from);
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
        for (unsigned char*& plane : inPlanes) {
          plane += length;
        }
        for (unsigned char*& plane : outPlanes) {
          plane += length;
        }
      }
    }
  };
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  if (cores < 2 || half < 1024 || half * in.size() * rows < THREADED_WORK) {
    run(0, half);
    return;
  }
  const std::size_t middle = half / 2 / 64 * 64;
  std::thread second(run, middle, half);
  run(0, middle);
  second.join();
}

}  // namespace

WideMap::WideMap(std::size_t rows, std::size_t cols, std::vector<std::uint16_t> matrix)
    : m_rows(rows), m_cols(cols), m_matrix(std::move(matrix)) {
  if (rows * cols * TABLE_BYTES_PER_COEFFICIENT <= TABLE_BUDGET) {
    m_tables = MakeTables(m_matrix, m_cols, 0, m_rows);
  }
}

void WideMap::Apply(std::span<const unsigned char* const> in, std::span<unsigned char* const> out,
                    std::size_t bytes) const {
  if (m_rows == 0 || bytes == 0) {
    return;
  }
  if (!m_tables.Empty()) {
    RunTables(m_tables, in, out, 0, m_rows, bytes);
    return;
  }
  const std::size_t group =
      std::max<std::size_t>(1, GROUP_TABLE_BYTES / (m_cols * TABLE_BYTES_PER_COEFFICIENT));
  for (std::size_t first = 0; first < m_rows; first += group) {
    const std::size_t rows = std::min(group, m_rows - first);
    RunTables(MakeTables(m_matrix, m_cols, first, rows), in, out, first, rows, bytes);
  }
}

bool WideRebuildPlan::Reads(int shard, int dataCount) const {
  if (shard < dataCount) {
    const bool lost = std::binary_search(lostData.begin(), lostData.end(), shard);
    // Lost recovery shards alone need every data shard; lost data shards need the others.
    return !lost && (!lostData.empty() || !lostRecovery.empty());
  }
  return std::find(standIns.begin(), standIns.end(), shard - dataCount) != standIns.end();
}

std::optional<WideCode> WideCode::Create(int dataCount, int recoveryCount) {
  if (dataCount < 1 || recoveryCount < 1 || dataCount > WIDE_CODE_MAX_SHARDS - recoveryCount ||
      Lambda() == 0) {
    return std::nullopt;
  }
  return WideCode(dataCount, recoveryCount);
}

WideCode::WideCode(int dataCount, int recoveryCount)
    : m_dataCount(dataCount), m_recoveryCount(recoveryCount) {
  m_coefficients.resize(static_cast<std::size_t>(recoveryCount) *
                        static_cast<std::size_t>(dataCount));
  std::size_t at = 0;
  for (int j = 0; j < recoveryCount; ++j) {
    for (int i = 0; i < dataCount; ++i) {
      m_coefficients[at++] =
          Inverse(static_cast<std::uint16_t>(RecoveryElement(j) ^ DataElement(i)));
    }
  }
  m_encode = WideMap(static_cast<std::size_t>(recoveryCount), static_cast<std::size_t>(dataCount),
                     m_coefficients);
}

void WideCode::Encode(std::span<const unsigned char* const> data,
                      std::span<unsigned char* const> recovery, std::size_t bytes) const {
  m_encode.Apply(data, recovery, bytes);
}

WideCodeOutcome WideCode::Plan(std::span<const int> lost, WideRebuildPlan& plan) const {
  plan = WideRebuildPlan{};
  std::vector<int> sorted(lost.begin(), lost.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  for (const int shard : sorted) {
    if (shard < 0 || shard >= m_dataCount + m_recoveryCount) {
      return WideCodeOutcome::BadCounts;
    }
  }
  if (static_cast<int>(sorted.size()) > m_recoveryCount) {
    return WideCodeOutcome::TooManyLost;
  }
  for (const int shard : sorted) {
    if (shard < m_dataCount) {
      plan.lostData.push_back(shard);
    } else {
      plan.lostRecovery.push_back(shard - m_dataCount);
    }
  }
  for (int j = 0; j < m_recoveryCount && plan.standIns.size() < plan.lostData.size(); ++j) {
    if (!std::binary_search(plan.lostRecovery.begin(), plan.lostRecovery.end(), j)) {
      plan.standIns.push_back(j);
    }
  }

  // The stand-ins' rows restricted to the lost data shards form the Cauchy matrix
  // a[t][l] = 1 / (x_t + y_l); its inverse has the closed form
  // b[l][t] = X(y_l) Y(x_t) / (X'(x_t) Y'(y_l) (x_t + y_l)), where X(u) = prod (u + x_t),
  // Y(u) = prod (u + y_l), and the primes are the products without the root's own factor.
  const std::size_t e = plan.lostData.size();
  const auto k = static_cast<std::size_t>(m_dataCount);
  std::vector<std::uint16_t> x(e);
  std::vector<std::uint16_t> y(e);
  for (std::size_t t = 0; t < e; ++t) {
    x[t] = RecoveryElement(plan.standIns[t]);
    y[t] = DataElement(plan.lostData[t]);
  }
  std::vector<std::uint16_t> xAtY(e, 1);    // X(y_l)
  std::vector<std::uint16_t> yAtX(e, 1);    // Y(x_t)
  std::vector<std::uint16_t> xPrime(e, 1);  // X'(x_t)
  std::vector<std::uint16_t> yPrime(e, 1);  // Y'(y_l)
  for (std::size_t a = 0; a < e; ++a) {
    for (std::size_t b = 0; b < e; ++b) {
      xAtY[a] = Mul(xAtY[a], static_cast<std::uint16_t>(y[a] ^ x[b]));
      yAtX[a] = Mul(yAtX[a], static_cast<std::uint16_t>(x[a] ^ y[b]));
      if (a != b) {
        xPrime[a] = Mul(xPrime[a], static_cast<std::uint16_t>(x[a] ^ x[b]));
        yPrime[a] = Mul(yPrime[a], static_cast<std::uint16_t>(y[a] ^ y[b]));
      }
    }
  }
  std::vector<std::uint16_t> inverse(e * e);
  for (std::size_t l = 0; l < e; ++l) {
    for (std::size_t t = 0; t < e; ++t) {
      const std::uint16_t numerator = Mul(xAtY[l], yAtX[t]);
      const std::uint16_t denominator =
          Mul(Mul(xPrime[t], yPrime[l]), static_cast<std::uint16_t>(x[t] ^ y[l]));
      inverse[l * e + t] = Div(numerator, denominator);
    }
  }
  plan.inverse = WideMap(e, e, std::move(inverse));

  // Syndrome t is stand-in t plus what the surviving data shards put into it.
  const std::size_t cols = e + (k - e);
  std::vector<std::uint16_t> syndromes(e * cols, 0);
  for (std::size_t t = 0; t < e; ++t) {
    syndromes[t * cols + t] = 1;
    std::size_t column = e;
    for (int i = 0; i < m_dataCount; ++i) {
      if (!std::binary_search(plan.lostData.begin(), plan.lostData.end(), i)) {
        syndromes[t * cols + column++] = Coefficient(plan.standIns[t], i);
      }
    }
  }
  plan.syndromes = WideMap(e, cols, std::move(syndromes));

  std::vector<std::uint16_t> reencode;
  for (const int j : plan.lostRecovery) {
    for (int i = 0; i < m_dataCount; ++i) {
      reencode.push_back(Coefficient(j, i));
    }
  }
  plan.reencode = WideMap(plan.lostRecovery.size(), k, std::move(reencode));
  return WideCodeOutcome::Done;
}

void WideCode::Rebuild(const WideRebuildPlan& plan, std::span<unsigned char* const> shards,
                       std::size_t bytes) const {
  const std::size_t e = plan.lostData.size();
  const auto k = static_cast<std::size_t>(m_dataCount);
  if (e > 0) {
    std::vector<const unsigned char*> in;
    for (const int t : plan.standIns) {
      in.push_back(shards[k + static_cast<std::size_t>(t)]);
    }
    for (std::size_t i = 0; i < k; ++i) {
      if (!std::binary_search(plan.lostData.begin(), plan.lostData.end(), static_cast<int>(i))) {
        in.push_back(shards[i]);
      }
    }
    thread_local std::vector<unsigned char> scratch;
    scratch.resize(e * bytes);
    std::vector<unsigned char*> syndromes;
    for (std::size_t t = 0; t < e; ++t) {
      syndromes.push_back(scratch.data() + t * bytes);
    }
    plan.syndromes.Apply(in, syndromes, bytes);
    std::vector<unsigned char*> lost;
    for (const int l : plan.lostData) {
      lost.push_back(shards[static_cast<std::size_t>(l)]);
    }
    plan.inverse.Apply(std::vector<const unsigned char*>(syndromes.begin(), syndromes.end()), lost,
                       bytes);
  }
  // Lost recovery shards are encoded again from the data shards, now all present.
  if (!plan.lostRecovery.empty()) {
    std::vector<unsigned char*> lost;
    for (const int j : plan.lostRecovery) {
      lost.push_back(shards[k + static_cast<std::size_t>(j)]);
    }
    const std::vector<const unsigned char*> data(shards.begin(),
                                                 shards.begin() + static_cast<std::ptrdiff_t>(k));
    plan.reencode.Apply(data, lost, bytes);
  }
}

std::size_t WideStripeBytes(std::size_t shards) {
  std::size_t stripe = MAX_STRIPE;
  while (stripe > MIN_STRIPE && stripe * shards > ROW_BUDGET) {
    stripe /= 2;
  }
  return stripe;
}

}  // namespace kelvora
