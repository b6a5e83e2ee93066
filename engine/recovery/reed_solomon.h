// A Reed-Solomon erasure code with a Cauchy matrix, over either field of galois.h. From K data
// shards it makes R recovery shards; any K of the K + R shards, whichever they are, rebuild all
// others, so any R lost or damaged shards come back. Recovery shard j's symbol is the sum over i
// of d_i / (x_j + y_i), with y_i = Field::DataElement(i) and x_j = Field::RecoveryElement(j, K).
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "engine/recovery/field_map.h"
#include "engine/recovery/galois.h"

namespace kelvora {

enum class CodeOutcome {
  Done,
  BadCounts,    // no data shard, no recovery shard, or more shards than the field has room for
  Unavailable,  // the field's arithmetic or the stripes' memory could not be set up
  TooManyLost,  // more shards lost than there are recovery shards
  NotOpened,    // a shard to read could not be opened
  ReadFailed,   // a shard to read could not be read in full
  NotCreated,   // a shard to write could not be created
  WriteFailed,  // a shard to write could not be written in full
  Cancelled,    // keepGoing asked to stop before a stripe
};

// How to rebuild one pattern of lost shards: which recovery shards stand in for the lost data
// shards, the syndromes they leave once the surviving data is taken out, the inverse that turns
// those back into data, and the rows that encode lost recovery shards again. Made by
// ReedSolomon::Plan.
template <typename Field>
struct RebuildPlan {
  std::vector<int> lostData;      // data shard indices, ascending
  std::vector<int> lostRecovery;  // recovery shard indices (0 = the first recovery shard)
  std::vector<int> standIns;      // surviving recovery shards, one per lost data shard
  FieldMap<Field> syndromes;      // from the stand-ins, then the surviving data shards in order
  FieldMap<Field> inverse;        // from the syndromes to the lost data shards
  FieldMap<Field> reencode;       // from every data shard to the lost recovery shards
  // Whether a shard (0 … K-1 data, K … K+R-1 recovery) is read by the rebuild.
  [[nodiscard]] bool Reads(int shard, int dataCount) const;
};

// The code for one choice of data and recovery counts. Stripes are `bytes` long, a multiple of
// Field::PLANES, and every pointer holds that many bytes.
template <typename Field>
class ReedSolomon {
 public:
  using Symbol = typename Field::Symbol;

  // The code, or nothing when the counts are out of range or the field is unavailable.
  [[nodiscard]] static std::optional<ReedSolomon> Create(int dataCount, int recoveryCount);

  [[nodiscard]] int DataCount() const { return m_dataCount; }
  [[nodiscard]] int RecoveryCount() const { return m_recoveryCount; }

  // Computes every recovery stripe from the data stripes. Uses both halves of the machine on
  // large stripes.
  void Encode(std::span<const unsigned char* const> data, std::span<unsigned char* const> recovery,
              std::size_t bytes) const;

  // Plans the rebuild of the shards in `lost` (0 … K-1 data, K … K+R-1 recovery) from all the
  // others: TooManyLost when more than R are lost, BadCounts when an index is out of range.
  [[nodiscard]] CodeOutcome Plan(std::span<const int> lost, RebuildPlan<Field>& plan) const;

  // Rebuilds one stripe row by `plan`: `shards` holds K + R stripes, those the plan reads filled
  // in; the lost ones are overwritten with their contents.
  void Rebuild(const RebuildPlan<Field>& plan, std::span<unsigned char* const> shards,
               std::size_t bytes) const;

 private:
  ReedSolomon(int dataCount, int recoveryCount);
  [[nodiscard]] Symbol Coefficient(int recovery, int data) const {
    return m_coefficients[static_cast<std::size_t>(recovery) *
                              static_cast<std::size_t>(m_dataCount) +
                          static_cast<std::size_t>(data)];
  }

  int m_dataCount = 0;
  int m_recoveryCount = 0;
  std::vector<Symbol> m_coefficients;  // R rows of K
  FieldMap<Field> m_encode;
};

extern template struct RebuildPlan<Gf8>;
extern template struct RebuildPlan<Gf16>;
extern template class ReedSolomon<Gf8>;
extern template class ReedSolomon<Gf16>;

}  // namespace kelvora
