// The block copy that moves every byte of a split and a join.
#pragma once

#include <cstdint>

#include "engine/copy/progress.h"
#include "engine/fs/file_io.h"

namespace kelvora {

// Files and runs shorter than this get no space set aside before they are written, and pieces no
// writeback started when they are closed: for a small file either costs about as much as writing
// it, and the system writes it out with its neighbours.
inline constexpr std::uint64_t SMALL_PIECE_SIZE = 8 * 1024 * 1024;

enum class CopyOutcome {
  Copied,
  ReadFailed,   // the source ended early or could not be read; what was read has been written
  WriteFailed,  // the target took fewer bytes than it was given
  Cancelled,    // keepGoing asked to stop
};

// Copies byteCount bytes from the read position of `source` to the write position of `target`
// in blocks of COPY_BLOCK_SIZE bytes, the last one shorter. After each block is written, in
// order, it reports progress.doneBefore plus the bytes of this copy written so far to
// progress.sink's Moved, then asks keepGoing; a run of 0 bytes is one empty block. Stops at the
// first block that cannot be read or written in full, without reporting it, and after a block
// for which keepGoing answers false. Space set aside for the run is given back when it stops.
// Where the source has holes and the target can have them, the holes are not read nor written
// but left as holes in the target (a tap is handed zeros for them): the target's bytes, and the
// reports, are those of a copy that wrote them.
//
// `options` tunes the calls, never the bytes: how many blocks a kernel copy or a skipped hole
// takes at once (1 writes no block before the one announced before it), and whether the run's
// space is set aside here (a caller that set aside a longer run itself says no).
struct CopyOptions {
  std::uint64_t runBlocks = 16;
  bool reserve = true;
};
[[nodiscard]] CopyOutcome CopyBlocks(InputFile& source, OutputFile& target, std::uint64_t byteCount,
                                     const CopyProgress& progress, const KeepGoing& keepGoing,
                                     const CopyOptions& options = {});

}  // namespace kelvora
