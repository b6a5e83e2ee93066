// The checksum file written beside a part set: the format GNU sha256sum
// reads and writes ("<64 hex>  <name>" lines, names relative to the file's folder), with '#'
// lines that carry the set's figures and a digest of the file's own lines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/digest.h"
#include "engine/path_names.h"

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
  friend bool operator==(const SetChecksums&, const SetChecksums&) = default;
};

// The checksum file's text.
[[nodiscard]] std::string FormatChecksumFile(const SetChecksums& checksums);

// One line of the checksum file, its newline included, as sha256sum writes it (a name holding a
// backslash or a line break is escaped, and the line then starts with a backslash).
[[nodiscard]] std::string FormatChecksumLine(const ChecksumLine& line);

// A checksum file written line by line, as the files it lists are hashed: its first line, then
// the lines of FormatChecksumLine (set files, recovery parts, source), then the figures (the
// lines of `checksums` are not used), then the line that vouches for all the text before it,
// given its digest. ParseChecksumFile reads it as it reads FormatChecksumFile's text.
[[nodiscard]] std::string FormatChecksumOpening(bool numberedPieces,
                                                const std::string& checksumFileName);
[[nodiscard]] std::string FormatChecksumFigures(const SetChecksums& checksums,
                                                std::uint64_t setFileCount,
                                                std::uint64_t recoveryCount);
[[nodiscard]] std::string FormatChecksumClosing(const Digest& textDigest);

// True when `text` starts the way every checksum file this program writes starts.
[[nodiscard]] bool HasChecksumFileHeading(std::string_view text);

// True when `text` is lines of another tool's sha256sum ("<64 hex>  <name>" or "<64 hex> *<name>",
// each ending in a newline) and nothing else.
[[nodiscard]] bool IsSha256sumText(std::string_view text);

// Reads a checksum file's text; nothing when it is not one this program wrote whole (a line
// changed, added or lost, figures that do not agree with its lines).
[[nodiscard]] std::optional<SetChecksums> ParseChecksumFile(std::string_view text);

// The checksum file of the set that the file at setFilePath belongs to: its name cut where the
// set's part names are cut, then "sha256" (report.dlv, report.d01 -> report.sha256).
[[nodiscard]] std::string MakeChecksumFileName(const std::string& setFilePath);

// The checksum file of the numbered pieces written from the file at sourcePath: NAME.EXT.sha256.
[[nodiscard]] std::string MakePieceChecksumFileName(const std::string& sourcePath);

// Recovery part `index` (from 1) of those pieces: NAME.EXT.r01 ...
[[nodiscard]] std::string MakePieceRecoveryPartName(const std::string& sourcePath, int index);

// The most recovery parts a set's two-digit names can count.
inline constexpr int MAX_RECOVERY_NAMES = 99;

// Recovery part `index` (from 1) of that set: report.r01 ...
[[nodiscard]] std::string MakeRecoveryPartName(const std::string& setFilePath, int index);

// The most recovery parts a set of partCount files can carry (two-digit names, and at most 255
// shards in all for the code).
[[nodiscard]] int MaxRecoveryParts(int partCount);

}  // namespace kelvora
