// Which file of a set each line of a checksum file names, read from the names alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/integrity/checksum.h"

namespace kelvora {

// Places the lines of the checksum file called checksumFileName, in any order, in the set that
// file belongs to: a head part `<stem>dlv` with its `<stem>d01` ... parts, or the numbered pieces
// `NAME.EXT.001` ... of NAME.EXT; the recovery parts `.r01` ...; the source is the one line
// left (for pieces, NAME.EXT itself), and may be missing (a file that sha256sum wrote for the
// pieces alone): sourceListed then says so. Nothing when a name has no place, a place is named
// twice, the numbers leave a gap, the set carries more recovery parts than it can, or the names
// read as two sets. The sizes are left at zero and figuresRecorded false.
[[nodiscard]] std::optional<SetChecksums> PlaceChecksumLines(const std::vector<ChecksumLine>& lines,
                                                             const std::string& checksumFileName);

// The names of `lines` that belong to no file of the set of the checksum file checksumFileName:
// beside a part set's head part, every other name once more than one (the original file's)
// is there; for numbered pieces (NAME.EXT.sha256), each name that is not a piece, a recovery
// part or NAME.EXT. Empty when no name is out of place (what is wrong is something else).
[[nodiscard]] std::vector<std::string> StrayChecksumNames(const std::vector<ChecksumLine>& lines,
                                                          const std::string& checksumFileName);

}  // namespace kelvora
