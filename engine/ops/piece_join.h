// Joining runs of bytes taken from a list of files, in order, into one file or onto standard
// output: the join of sets written by other tools, and of any set onto standard output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/copy/progress.h"
#include "engine/fs/block_tap.h"
#include "engine/sets/piece_range.h"
#include "engine/sets/set_listing.h"

namespace kelvora {

enum class PieceJoinOutcome {
  Joined,
  PieceNotOpened,    // a piece is missing, unreadable, or not a regular file (`error` 0 then)
  PieceSizeWrong,    // a piece is not offset + length bytes long (`expectedSize` tells)
  PieceReplaced,     // a piece is no longer the file its range's identity names
  OutputExists,      // the output exists and replacing it was not asked for
  OutputIsInput,     // the output is one of the pieces
  PiecesShared,      // two names of the set are one file (links)
  OutputNotCreated,  // the temporary file or standard output could not be opened
  ReadFailed,        // a piece could not be read in full
  WriteFailed,       // the output took fewer bytes than it was given, or could not be renamed
  Cancelled,         // keepGoing asked to stop
  Unverified,        // the taps did not approve what was copied: no file put in place
};

struct PieceJoinResult {
  PieceJoinOutcome outcome = PieceJoinOutcome::Joined;
  std::string path;                // the file the outcome is about
  int error = 0;                   // the system's error number, when a system call failed
  std::uint64_t expectedSize = 0;  // for PieceSizeWrong
};

// Checks every piece, then writes the ranges into the ReplacementFile of outputPath and puts it
// in place; a file already there is replaced only when `replace` is set. Refuses an output that
// is one of the pieces, with or without `replace`, and pieces two of whose names are one file.
// On failure or when stopped, the temporary file is removed and outputPath is left as it was.
// Reports to `progress` after every block (the bytes of all ranges as the whole, the piece being
// read as the file) and asks keepGoing then. With `taps`, each piece is handed to its tap (its
// index that of its range) from its first byte, the bytes before its range included, and the
// output to the output tap; the file is put in place only when the taps approve it (else
// Unverified).
[[nodiscard]] PieceJoinResult JoinPiecesToFile(const std::vector<PieceRange>& ranges,
                                               const std::string& outputPath, bool replace,
                                               ProgressSink& progress,
                                               const KeepGoing& keepGoing = {},
                                               JoinTaps* taps = nullptr);

// Checks every piece, then writes the ranges to standard output. Refuses when standard output is
// one of the pieces. With `taps`, as JoinPiecesToFile; what they do not approve has been written
// all the same, and the join ends Unverified.
[[nodiscard]] PieceJoinResult JoinPiecesToStandardOutput(const std::vector<PieceRange>& ranges,
                                                         ProgressSink& progress,
                                                         const KeepGoing& keepGoing = {},
                                                         JoinTaps* taps = nullptr);

}  // namespace kelvora
