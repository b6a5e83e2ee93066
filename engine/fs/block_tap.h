// A hook through which a copy hands over the bytes it moves, as it moves them.
#pragma once

#include <cstddef>

namespace kelvora {

// Receives the bytes read from or written to a file, in order. Take must not fail. It is called
// one call at a time, on the copying thread, or on either thread of a copy that runs on two (the
// tapped split and join), which hash in Take.
class BlockTap {
 public:
  virtual ~BlockTap() = default;
  virtual void Take(const char* data, std::size_t count) = 0;
};

// Taps a join: each file of the set as it is read, from its first byte (the head part's header
// included), and the rebuilt file as it is written.
class JoinTaps {
 public:
  virtual ~JoinTaps() = default;
  // Called once for each file of the set (0 the head part) before its first byte is read.
  [[nodiscard]] virtual BlockTap& PartTap(int index) = 0;
  [[nodiscard]] virtual BlockTap& OutputTap() = 0;
  // Called once every byte is copied, before the rebuilt file is put in place; false keeps it
  // out of place (the join then fails with Unverified).
  [[nodiscard]] virtual bool ApproveOutput() { return true; }
};

// Taps a split: the source as it is read, and each file of the set as it is written. The head
// part's tap is given its header as the finished head part holds it (signed), then the bytes
// copied after it.
class SplitTaps {
 public:
  virtual ~SplitTaps() = default;
  [[nodiscard]] virtual BlockTap& SourceTap() = 0;
  // Called once for each file of the set, in order (0 the head part), before its first byte.
  [[nodiscard]] virtual BlockTap& PartTap(int index) = 0;
};

}  // namespace kelvora
