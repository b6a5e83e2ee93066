/*
 * Builds the coefficient rows of an erasure code, plans the repair of a set of lost shards and
 * carries that plan out on stripes. The constructor fills one matrix, from which encoding and
 * later plans take their rows. Plan does the field arithmetic once per loss pattern and leaves
 * three maps; Rebuild merely applies them, so one plan serves many stripe rows. That plan must
 * come from a Plan call that returned Done on a code with the same counts.
 */
#include "engine/recovery/reed_solomon.h"

#include <algorithm>

namespace kelvora {

// Relies on lostData being ascending, as Plan leaves it. With K = 4 and just shard 1 lost, shards
// 0, 2, 3 and 4 (the first recovery shard) are read; with nothing lost, none is.
template <typename Field>
bool RebuildPlan<Field>::Reads(int shard, int dataCount) const {
  if (shard < dataCount) {
    const bool lost = std::binary_search(lostData.begin(), lostData.end(), shard);
    // Lost recovery shards alone need every data shard; lost data shards need the others.
    return !lost && (!lostData.empty() || !lostRecovery.empty());
  }
  return std::find(standIns.begin(), standIns.end(), shard - dataCount) != standIns.end();
}

template <typename Field>
std::optional<ReedSolomon<Field>> ReedSolomon<Field>::Create(int dataCount, int recoveryCount) {
  // Subtracting from the limit avoids the int overflow that adding two huge counts could cause.
  if (dataCount < 1 || recoveryCount < 1 || dataCount > Field::SHARD_LIMIT - recoveryCount ||
      !Field::Available()) {
    return std::nullopt;
  }
  return ReedSolomon(dataCount, recoveryCount);
}

template <typename Field>
ReedSolomon<Field>::ReedSolomon(int dataCount, int recoveryCount)
    : m_dataCount(dataCount), m_recoveryCount(recoveryCount) {
  m_coefficients.resize(static_cast<std::size_t>(recoveryCount) *
                        static_cast<std::size_t>(dataCount));
  std::size_t at = 0;
  for (int j = 0; j < recoveryCount; ++j) {
    for (int i = 0; i < dataCount; ++i) {
      // Addition in the field is XOR. A recovery element equal to a data element would give zero
      // here, which has no inverse, so the two sets must not overlap.
      m_coefficients[at++] = Field::Inverse(
          static_cast<Symbol>(Field::RecoveryElement(j, dataCount) ^ Field::DataElement(i)));
    }
  }
  m_encode = FieldMap<Field>(static_cast<std::size_t>(recoveryCount),
                             static_cast<std::size_t>(dataCount), m_coefficients);
}

template <typename Field>
void ReedSolomon<Field>::Encode(std::span<const unsigned char* const> data,
                                std::span<unsigned char* const> recovery, std::size_t bytes) const {
  m_encode.Apply(data, recovery, bytes);
}

template <typename Field>
CodeOutcome ReedSolomon<Field>::Plan(std::span<const int> lost, RebuildPlan<Field>& plan) const {
  plan = RebuildPlan<Field>{};
  // The searches below need ascending order, and a shard named twice must count once: with R = 2,
  // {5, 1, 5} becomes {1, 5} and passes the loss limit.
  std::vector<int> sorted(lost.begin(), lost.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  for (const int shard : sorted) {
    if (shard < 0 || shard >= m_dataCount + m_recoveryCount) {
      return CodeOutcome::BadCounts;
    }
  }
  if (static_cast<int>(sorted.size()) > m_recoveryCount) {
    return CodeOutcome::TooManyLost;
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
  std::vector<Symbol> x(e);
  std::vector<Symbol> y(e);
  for (std::size_t t = 0; t < e; ++t) {
    x[t] = Field::RecoveryElement(plan.standIns[t], m_dataCount);
    y[t] = Field::DataElement(plan.lostData[t]);
  }
  const auto plus = [](Symbol a, Symbol b) { return static_cast<Symbol>(a ^ b); };
  // Products start at 1. With one lost shard both primes stay 1 and the inverse is (x + y)(x + y)
  // / (x + y) = x + y, which undoes the entry 1 / (x + y).
  std::vector<Symbol> xAtY(e, 1);    // X(y_l)
  std::vector<Symbol> yAtX(e, 1);    // Y(x_t)
  std::vector<Symbol> xPrime(e, 1);  // X'(x_t)
  std::vector<Symbol> yPrime(e, 1);  // Y'(y_l)
  for (std::size_t a = 0; a < e; ++a) {
    for (std::size_t b = 0; b < e; ++b) {
      xAtY[a] = Field::Mul(xAtY[a], plus(y[a], x[b]));
      yAtX[a] = Field::Mul(yAtX[a], plus(x[a], y[b]));
      // The factor for a == b is zero and would wipe out the product.
      if (a != b) {
        xPrime[a] = Field::Mul(xPrime[a], plus(x[a], x[b]));
        yPrime[a] = Field::Mul(yPrime[a], plus(y[a], y[b]));
      }
    }
  }
  std::vector<Symbol> inverse(e * e);
  for (std::size_t l = 0; l < e; ++l) {
    for (std::size_t t = 0; t < e; ++t) {
      const Symbol numerator = Field::Mul(xAtY[l], yAtX[t]);
      const Symbol denominator = Field::Mul(Field::Mul(xPrime[t], yPrime[l]), plus(x[t], y[l]));
      inverse[l * e + t] = Field::Mul(numerator, Field::Inverse(denominator));
    }
  }
  plan.inverse = FieldMap<Field>(e, e, std::move(inverse));

  // Syndrome t is stand-in t plus what the surviving data shards put into it.
  const std::size_t cols = e + (k - e);
  // Columns follow the order in which Rebuild lists its inputs. With K = 4, shard 1 lost and
  // recovery shard 0 standing in, the row is 1, c(0,0), c(0,2), c(0,3). Equal terms cancel under
  // XOR, so just the lost shards' share remains.
  std::vector<Symbol> syndromes(e * cols, 0);
  for (std::size_t t = 0; t < e; ++t) {
    syndromes[t * cols + t] = 1;
    std::size_t column = e;
    for (int i = 0; i < m_dataCount; ++i) {
      if (!std::binary_search(plan.lostData.begin(), plan.lostData.end(), i)) {
        syndromes[t * cols + column++] = Coefficient(plan.standIns[t], i);
      }
    }
  }
  plan.syndromes = FieldMap<Field>(e, cols, std::move(syndromes));

  std::vector<Symbol> reencode;
  for (const int j : plan.lostRecovery) {
    for (int i = 0; i < m_dataCount; ++i) {
      reencode.push_back(Coefficient(j, i));
    }
  }
  plan.reencode = FieldMap<Field>(plan.lostRecovery.size(), k, std::move(reencode));
  return CodeOutcome::Done;
}

template <typename Field>
void ReedSolomon<Field>::Rebuild(const RebuildPlan<Field>& plan,
                                 std::span<unsigned char* const> shards, std::size_t bytes) const {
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
    // Each lost shard is computed from all the syndromes, so they need room of their own. The
    // buffer is kept per thread and reused between rows; pointers into it are taken after the
    // resize, which may move it.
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

// The members are defined in this source, so a further field has to be instantiated here to link.
template struct RebuildPlan<Gf8>;
template struct RebuildPlan<Gf16>;
template class ReedSolomon<Gf8>;
template class ReedSolomon<Gf16>;

}  // namespace kelvora
