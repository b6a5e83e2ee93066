// The checksum file written beside a part set: "<64 hex>  <name>" lines and nothing else, names
// relative to the file's folder, so GNU's and busybox's sha256sum -c and shasum -c all check it.
// Which file of the set each line names follows from the names; the part and source sizes from
// the set's files. The recorded form also carries '#' lines with the set's figures and a digest
// of the lines above (GNU's sha256sum and shasum skip them); it is read as well.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/format/path_names.h"
#include "engine/format/set_names.h"
#include "engine/integrity/digest.h"

namespace kelvora {

// One "<digest>  <name>" line.
struct ChecksumLine {
  Digest digest{};
  std::string name;  // a file name in the checksum file's folder
  friend bool operator==(const ChecksumLine&, const ChecksumLine&) = default;
};

// Everything a checksum file records about a set.
struct SetChecksums {
  // A set of numbered pieces NAME.EXT.001 ... (no header, any size and count) rather than a part
  // set; its checksum file is NAME.EXT.sha256 and its recovery parts NAME.EXT.r01 ...
  bool numberedPieces = false;
  std::uint64_t partSize = 0;
  std::uint64_t sourceSize = 0;
  std::vector<ChecksumLine> setFiles;       // head part first, then .d01 ...
  std::vector<ChecksumLine> recoveryParts;  // .r01 ...
  ChecksumLine source;                      // the original file under its full name
  // The file has a line for the source; without one (sha256sum run on the pieces alone) each
  // file of the set is checked, the rebuilt file only as their sum, and `source` is empty.
  bool sourceListed = true;
  // The sizes above were recorded in the file ('#' lines); a file of plain lines records none.
  bool figuresRecorded = true;
  friend bool operator==(const SetChecksums&, const SetChecksums&) = default;
};

// One line of the checksum file, its newline included, as sha256sum writes it (a name holding a
// backslash or a line break is escaped, and the line then starts with a backslash). A writer
// that streams the file appends one as each file completes, in any order.
[[nodiscard]] std::string FormatChecksumLine(const ChecksumLine& line);

// The checksum file's text: a line for each file of the set, then its recovery parts, then the
// source. The sizes are not written: a reader takes them from the set or its recovery parts.
[[nodiscard]] std::string FormatChecksumFile(const SetChecksums& checksums);

// The recorded form: a heading, '#' lines with the part size, the counts, the source's name and
// size, the lines of the set's files, its recovery parts and the source, then the digest of all
// of it. Bare recovery parts (shards of the code and nothing else) describe nothing of the set,
// and once its last file is lost its length is nowhere else.
[[nodiscard]] std::string FormatRecordedChecksumFile(const SetChecksums& checksums);

// Reads the text of the checksum file called checksumFileName, its lines in any order: the set's
// files are the lines named as the set of that checksum file names them (a head part and its
// .d01 ... parts, or numbered pieces .001 ...), the recovery parts .r01 ..., and the one line
// left is the source. Nothing unless every line is read and every file has its place: a
// line that is not "<64 hex>  <name>", a name that leaves the folder, a name twice, numbers with
// a gap, a name that has no place in the set, more recovery parts than the set can carry. A file
// of the recorded form must also be whole by its own digest and agree with its '#' lines.
[[nodiscard]] std::optional<SetChecksums> ParseChecksumFile(std::string_view text,
                                                            const std::string& checksumFileName);

// The lines of a checksum file's text of plain "<64 hex>  <name>" lines, in order; nothing when
// a line is not one.
[[nodiscard]] std::optional<std::vector<ChecksumLine>> ReadChecksumLines(std::string_view text);

}  // namespace kelvora
