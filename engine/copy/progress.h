// The one contract between a long routine (a split, a join, a piece join, a verification, a
// repair) and its caller: what it reports between two blocks of its work, and the question it
// asks there.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/copy/keep_going.h"

namespace kelvora {

// Follows a long routine. After every block the routine tells Moved the bytes done of the whole,
// the whole's size (0 when it cannot be known, as for a stream) and the file being read or
// written; then it asks its KeepGoing. The split and the join of a Kelvora set also send, right
// after each Moved, SetPosition: the 0 to 100 position of the window's bar, counted in the
// format's blocks (a join may pass 100). A split sends its first position before any block.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void Moved(std::uint64_t /*done*/, std::uint64_t /*total*/,
                     const std::string& /*currentFile*/) {}
  virtual void SetPosition(int /*position*/) {}
  // Told just before a split creates each part or piece it writes, in order.
  virtual void Creating(const std::string& /*path*/) {}
};

// Where one block copy stands in the routine that runs it: the sink it reports to, the bytes of
// the whole done before it, the whole's size and the file its reports name.
struct CopyProgress {
  ProgressSink& sink;
  std::uint64_t doneBefore = 0;
  std::uint64_t total = 0;
  const std::string& file;
};

// The bytes the threads of one routine have read so far: any of them adds what it read.
class ReadTally {
 public:
  void Add(std::uint64_t bytes) { m_bytes.fetch_add(bytes, std::memory_order_relaxed); }
  [[nodiscard]] std::uint64_t Bytes() const { return m_bytes.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> m_bytes{0};
};

// The KeepGoing of a routine that reads on several threads into `tally`: asked on the thread that
// made it, it first tells `sink` the bytes read of `total` (never more than total); asked on any
// other thread, it only asks `keepGoing`. The sink, the tally and the thread outlive it.
[[nodiscard]] KeepGoing ReportingProgress(ProgressSink& sink, const ReadTally& tally,
                                          std::uint64_t total, const KeepGoing& keepGoing);

}  // namespace kelvora
