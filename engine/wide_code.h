// A wide erasure code: Reed-Solomon over GF(2^16) with a Cauchy matrix, for sets of up to 65536
// shards in all (gf-complete's SIMD region multiply does the arithmetic). From K data shards it
// makes R recovery shards; any K of the K + R shards, whichever they are, rebuild all others, so
// any R lost or damaged shards come back. A shard is a run of 16-bit symbols: the code works on
// an even number of bytes, and a shard of odd length is padded with one zero byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/checksum.h"
#include "engine/file_io.h"
#include "engine/keep_going.h"

namespace kelvora {

// Data plus recovery shards the field has room for: each shard needs its own field element.
inline constexpr int WIDE_CODE_MAX_SHARDS = 65536;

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

// How to rebuild one pattern of lost shards: which recovery shards stand in for the lost data
// shards, and the inverse that turns their syndromes back into data. Made by WideCode::Plan.
struct WideRebuildPlan {
  std::vector<int> lostData;      // data shard indices, ascending
  std::vector<int> lostRecovery;  // recovery shard indices (0 = the first recovery shard)
  std::vector<int> standIns;      // surviving recovery shards, one per lost data shard
  std::vector<std::uint16_t> inverse;  // lostData.size() squared, row by lost data shard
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
  // pointer hold that many bytes, 16-byte aligned for speed. Uses every core on large stripes.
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
[[nodiscard]] WideCodeResult RebuildWideShards(const std::vector<WideShard>& shards,
                                               int dataCount, const std::vector<int>& lost,
                                               const std::vector<OutputFile*>& outputs,
                                               std::uint64_t shardSize,
                                               const KeepGoing& keepGoing = {});

}  // namespace kelvora
