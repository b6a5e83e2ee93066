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
// left (for pieces, NAME.EXT itself). Nothing when a name has no place, a place is named twice,
// the numbers leave a gap, the set carries more recovery parts than it can, or the names read
// as two sets. The sizes are left at zero and figuresRecorded false.
[[nodiscard]] std::optional<SetChecksums> PlaceChecksumLines(const std::vector<ChecksumLine>& lines,
                                                             const std::string& checksumFileName);

}  // namespace kelvora
