// The one join: runs of bytes taken from a list of files, in order, into one file or onto
// standard output. Every kind of set is joined through it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/copy/progress.h"
#include "engine/fs/block_tap.h"
#include "engine/ops/join.h"
#include "engine/sets/piece_range.h"
#include "engine/sets/set_listing.h"

namespace kelvora {

// Checks every piece, then writes the ranges into the ReplacementFile of outputPath and puts it
// in place; a file already there is replaced only when `replace` is set. Refuses, with or without
// `replace`, an output that is one of the pieces or of `setFiles` (the set's other files, with
// their identities as found), and pieces two of whose names are one file: the one check of
// "the output is a file of the set", on the name itself (a symbolic link there is replaced, never
// its target). On failure or when stopped, the temporary file is removed and outputPath is left
// as it was (Cancelled names it). Reports to `progress` after every block (the bytes of all
// ranges as the whole, the piece being read as the file) and asks keepGoing then. With `taps`,
// each piece is handed to its tap (its index that of its range) from its first byte, the bytes
// before its range included, and the output to the output tap; the file is put in place only
// when the taps approve it (else Unverified). A piece that no longer opens is PartNotOpened
// (`error` ENOENT when it is gone), one not as long as its range PartChanged (`expectedSize`),
// one that is another file than its range's identity PartReplaced.
[[nodiscard]] JoinResult JoinPiecesToFile(const std::vector<PieceRange>& ranges,
                                          const std::string& outputPath, bool replace,
                                          ProgressSink& progress, const KeepGoing& keepGoing = {},
                                          JoinTaps* taps = nullptr,
                                          const std::vector<SetFile>& setFiles = {});

// Checks every piece, then writes the ranges to standard output. Refuses when standard output is
// one of the pieces or of `setFiles`. With `taps`, as JoinPiecesToFile; what they do not approve
// has been written all the same, and the join ends Unverified.
[[nodiscard]] JoinResult JoinPiecesToStandardOutput(const std::vector<PieceRange>& ranges,
                                                    ProgressSink& progress,
                                                    const KeepGoing& keepGoing = {},
                                                    JoinTaps* taps = nullptr,
                                                    const std::vector<SetFile>& setFiles = {});

}  // namespace kelvora
