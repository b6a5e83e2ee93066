// The block copy of a split or a join whose bytes are also handed to taps to be hashed: several
// files' worth of bytes, each leg read from one file and written to another, on two threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/copy/keep_going.h"
#include "engine/copy/progress.h"
#include "engine/fs/block_tap.h"
#include "engine/fs/file_io.h"

namespace kelvora {

// One leg of the copy: `length` bytes read from `offset` of the leg's input file, written at the
// write position of its output file.
struct CopyLeg {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool reserve = true;  // space may be set aside for the leg in its output
};

// What a copy in legs asks of the routine that runs it. Each call is made in order of legs, on
// either thread, never two at once.
class LegFiles {
 public:
  virtual ~LegFiles() = default;
  // The file the leg reads, before any of its bytes is read; nullptr ends the copy (Refused) once
  // the legs before it are written and reported.
  [[nodiscard]] virtual InputFile* OpenInput(std::size_t leg) = 0;
  // Called in order once the legs before are written and reported, before the leg's first byte
  // is written: where a copy of one file after the other would open the leg's input. The input
  // was opened earlier, while the legs before were copied; false ends the copy (Refused), as an
  // input that could not be opened then would.
  [[nodiscard]] virtual bool ConfirmInput(std::size_t /*leg*/) { return true; }
  // The taps of the leg's bytes as read and as written, each asked once before its first byte.
  [[nodiscard]] virtual BlockTap& InputTap(std::size_t leg) = 0;
  [[nodiscard]] virtual BlockTap& OutputTap(std::size_t leg) = 0;
  // The file the leg writes, before its first byte is written; nullptr ends the copy (Refused).
  [[nodiscard]] virtual OutputFile* OpenOutput(std::size_t leg) = 0;
  // Called once every byte of the leg is written and reported, on the caller's thread; false
  // ends the copy (Refused).
  [[nodiscard]] virtual bool CloseLeg(std::size_t leg) = 0;
  // Where the leg's reports stand; asked on the caller's thread.
  [[nodiscard]] virtual CopyProgress ProgressOf(std::size_t leg) = 0;
};

enum class LegCopyOutcome {
  Copied,
  ReadFailed,   // the leg's input ended early or could not be read; what was read is written
  WriteFailed,  // the leg's output took fewer bytes than it was given (its Error() says why)
  Cancelled,    // keepGoing asked to stop
  Refused,      // a call of LegFiles ended the copy
};

struct LegCopyResult {
  LegCopyOutcome outcome = LegCopyOutcome::Copied;
  std::size_t leg = 0;  // the leg the copy stopped in
  int error = 0;        // the system's error number of a failed read, 0 when it gave none
};

// Copies the legs one after the other as CopyBlocks copies one: the same reports, each followed
// by keepGoing, on the caller's thread; holes left as holes where the output can have them, and
// space set aside for a leg whose input has none. Each leg's bytes go to its taps in order, the
// taps called on either thread, one at a time. Each thread reads, hashes and writes runs of 4
// blocks (small enough to stay in the core's cache between the three): a stop asked at a block
// may find up to the rest of its run written.
[[nodiscard]] LegCopyResult CopyLegsInLanes(const std::vector<CopyLeg>& legs, LegFiles& files,
                                            const KeepGoing& keepGoing);

}  // namespace kelvora
