// A wide erasure code: Reed-Solomon over GF(2^16) with a Cauchy matrix, for sets of up to 65536
// shards in all. From K data shards it makes R recovery shards; any K of the K + R shards,
// whichever they are, rebuild all others, so any R lost or damaged shards come back.
//
// The field is GF(2^16) built as GF(2^8)[x] / (x^2 + x + lambda), so multiplying by a constant
// is a 2 x 2 matrix over GF(2^8) and ISA-L's SIMD GF(2^8) routines do all the work. A stripe of
// n bytes (n even) holds n/2 symbols: byte s of its first half is symbol s's low byte, byte s of
// its second half the high byte. A shard of odd length is padded with one zero byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/copy/keep_going.h"
#include "engine/format/recovery_limits.h"
#include "engine/fs/file_io.h"
#include "engine/integrity/checksum.h"

namespace kelvora {

enum class WideCodeOutcome {
  Done,
  BadCounts,    // no data shard, no recovery shard, or more shards than the field has room for
  Unavailable,  // the field's arithmetic could not be set up
  TooManyLost,  // more shards lost than there are recovery shards
  NotOpened,    // a shard to read could not be opened
  ReadFailed,   // a shard to read could not be read in full
  NotCreated,   // a shard to write could not be created
  WriteFailed,  // a shard to write could not be written in full
  Cancelled,    // keepGoing asked to stop before a stripe
};

// The coefficients of a map as the machine multiplies by them: ISA-L's tables, or the bit
// matrices of the affine code where the processor has it.
struct WideTables {
  std::vector<unsigned char> isal;
  std::vector<std::uint64_t> affine;
  [[nodiscard]] bool Empty() const { return isal.empty() && affine.empty(); }
};

// A linear map over GF(2^16) from `cols` input stripes to `rows` output stripes (a rows x cols
// matrix, row by row), carried out with ISA-L's tables on the stripes' byte planes.
class WideMap {
 public:
  WideMap() = default;
  WideMap(std::size_t rows, std::size_t cols, std::vector<std::uint16_t> matrix);

  // Writes every output stripe from the input stripes; `bytes` is even. Uses both halves of
  // the machine on large stripes.
  void Apply(std::span<const unsigned char* const> in, std::span<unsigned char* const> out,
             std::size_t bytes) const;

 private:
  std::size_t m_rows = 0;
  std::size_t m_cols = 0;
  std::vector<std::uint16_t> m_matrix;
  WideTables m_tables;  // every row's tables, when they fit a budget
};

// How to rebuild one pattern of lost shards: which recovery shards stand in for the lost data
// shards, the syndromes they leave once the surviving data is taken out, the inverse that turns
// those back into data, and the rows that encode lost recovery shards again. Made by
// WideCode::Plan.
struct WideRebuildPlan {
  std::vector<int> lostData;      // data shard indices, ascending
  std::vector<int> lostRecovery;  // recovery shard indices (0 = the first recovery shard)
  std::vector<int> standIns;      // surviving recovery shards, one per lost data shard
  WideMap syndromes;              // from the stand-ins, then the surviving data shards in order
  WideMap inverse;                // from the syndromes to the lost data shards
  WideMap reencode;               // from every data shard to the lost recovery shards
  // Whether a shard (0 … K-1 data, K … K+R-1 recovery) is read by the rebuild.
  [[nodiscard]] bool Reads(int shard, int dataCount) const;
};

// The code for one choice of data and recovery counts. Recovery shard j's symbol is
// sum over i of d_i / (x_j + y_i) with y_i = i and x_j = 65535 - j, so a recovery shard's
// coefficients do not depend on how many recovery shards there are.
class WideCode {
 public:
  // The code, or nothing when the counts are out of range or the field is unavailable.
  [[nodiscard]] static std::optional<WideCode> Create(int dataCount, int recoveryCount);

  [[nodiscard]] int DataCount() const { return m_dataCount; }
  [[nodiscard]] int RecoveryCount() const { return m_recoveryCount; }

  // Computes every recovery stripe from the data stripes; `bytes` must be even and every
  // pointer hold that many bytes. Uses both halves of the machine on large stripes.
  void Encode(std::span<const unsigned char* const> data, std::span<unsigned char* const> recovery,
              std::size_t bytes) const;

  // Plans the rebuild of the shards in `lost` (0 … K-1 data, K … K+R-1 recovery) from all the
  // others: TooManyLost when more than R are lost, BadCounts when an index is out of range.
  [[nodiscard]] WideCodeOutcome Plan(std::span<const int> lost, WideRebuildPlan& plan) const;

  // Rebuilds one stripe row by `plan`: `shards` holds K + R stripes of `bytes` (even) each,
  // those the plan reads filled in; the lost ones are overwritten with their contents.
  void Rebuild(const WideRebuildPlan& plan, std::span<unsigned char* const> shards,
               std::size_t bytes) const;

 private:
  WideCode(int dataCount, int recoveryCount);
  [[nodiscard]] std::uint16_t Coefficient(int recovery, int data) const {
    return m_coefficients[static_cast<std::size_t>(recovery) *
                              static_cast<std::size_t>(m_dataCount) +
                          static_cast<std::size_t>(data)];
  }

  int m_dataCount = 0;
  int m_recoveryCount = 0;
  std::vector<std::uint16_t> m_coefficients;  // R rows of K
  WideMap m_encode;
};

// The bytes a shard of `length` bytes takes in the code: `length` rounded up to even. Recovery
// shards are this long.
[[nodiscard]] constexpr std::uint64_t WideShardBytes(std::uint64_t length) {
  return length + (length & 1U);
}

// The stripe one shard contributes to each row when `shards` are in use: 64 KiB, halved while
// a row would hold more than 64 MiB, never below 4 KiB; always a power of two, so it divides
// every 64 KiB block.
[[nodiscard]] std::size_t WideStripeBytes(std::size_t shards);

// Aligned stripe buffers, one per shard of the code.
class StripeBuffers {
 public:
  StripeBuffers(std::size_t count, std::size_t stripe)
      : m_stripe(stripe),
        m_memory(static_cast<unsigned char*>(
            ::operator new (count* stripe, std::align_val_t{64}, std::nothrow))) {
    if (m_memory != nullptr) {
      for (std::size_t i = 0; i < count; ++i) {
        m_pointers.push_back(m_memory + i * stripe);
      }
    }
  }
  ~StripeBuffers() { ::operator delete (m_memory, std::align_val_t{64}, std::nothrow); }
  StripeBuffers(const StripeBuffers&) = delete;
  StripeBuffers& operator=(const StripeBuffers&) = delete;

  [[nodiscard]] bool Allocated() const { return m_memory != nullptr; }
  [[nodiscard]] const std::vector<unsigned char*>& Pointers() const { return m_pointers; }

 private:
  std::size_t m_stripe;
  unsigned char* m_memory;
  std::vector<unsigned char*> m_pointers;
};

// A shard's file and how many of its bytes are data (the rest of the shard is zeros).
struct WideShard {
  std::string path;
  std::uint64_t length = 0;
};

struct WideCodeResult {
  WideCodeOutcome outcome = WideCodeOutcome::Done;
  std::string path;             // the file a failure concerns
  std::vector<Digest> digests;  // of each file written, in order, when Done
};

// Writes one recovery shard of WideShardBytes(shardSize) bytes to each of `recovery`, from the
// data shards `data` (each at most shardSize long), asking keepGoing before each stripe row.
// A failure or Cancelled removes every recovery shard it had begun.
[[nodiscard]] WideCodeResult WriteWideRecovery(const std::vector<WideShard>& data,
                                               const std::vector<std::string>& recovery,
                                               std::uint64_t shardSize,
                                               const KeepGoing& keepGoing = {});

// Rebuilds the shards whose indices are in `lost` (data shards first, then recovery shards)
// into `outputs` (one open file for each, in the same order) from the other shards of `shards`
// (dataCount data shards, then the recovery shards, each `length` long; a recovery shard is
// WideShardBytes(shardSize) long). Each output gets its shard's `length` bytes and is left open;
// the digests are of what was written. Only the shards the rebuild needs are opened. Asks
// keepGoing before each stripe row; a Cancelled rebuild leaves the outputs part written.
[[nodiscard]] WideCodeResult RebuildWideShards(const std::vector<WideShard>& shards, int dataCount,
                                               const std::vector<int>& lost,
                                               const std::vector<OutputFile*>& outputs,
                                               std::uint64_t shardSize,
                                               const KeepGoing& keepGoing = {});

}  // namespace kelvora
