// Which layout a split writes, and the split into numbered pieces with the checksum file and
// recovery parts that a part set gets: NAME.EXT.001 ..., NAME.EXT.sha256, NAME.EXT.r01 ...
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fs/filter_process.h"
#include "engine/ops/line_cut.h"
#include "engine/ops/piece_split.h"

namespace kelvora {

// What the caller asks of a split's layout.
enum class LayoutRequest {
  Fitting,  // a part set when one holds the source cut so, numbered pieces otherwise
  Pieces,   // numbered pieces whatever the size
  PartSet,  // a part set, or nothing
};

enum class SetLayout {
  PartSet,         // NAME.dlv, NAME.d01 ...
  NumberedPieces,  // NAME.EXT.001 ...
  TooLarge,        // a part set was insisted on and cannot carry the source
  TooManyParts,    // a part set was insisted on and would need more than MAX_PARTS files
};

// The layout of a split of `sourceSize` bytes in files of `pieceSize` bytes; a stream (size
// unknown) is always written as numbered pieces, unless a part set was insisted on.
[[nodiscard]] SetLayout ChooseSetLayout(LayoutRequest request,
                                        std::optional<std::uint64_t> sourceSize,
                                        std::uint64_t pieceSize);

// Named sizes for the media and file systems people split for.
struct SizePreset {
  std::string_view name;
  std::uint64_t bytes;
  std::string_view what;  // for a help text
};

inline constexpr std::array<SizePreset, 3> SIZE_PRESETS{{
    {"fat32", 4294967295ULL, "the largest file FAT32 holds"},
    {"cd", 700ULL * 1024 * 1024, "a CD"},
    {"dvd", 4700372992ULL, "a single-layer DVD"},
}};

// The bytes of the preset called `name` (any case), or nothing.
[[nodiscard]] std::optional<std::uint64_t> SizePresetBytes(std::string_view name);

// The most files of a set, pieces and recovery parts together, that recovery parts can serve.
[[nodiscard]] bool RecoveryFits(std::uint64_t pieceCount, int recoveryCount,
                                std::uint64_t pieceSize);

// What a split into pieces leaves when it fails or is stopped before every piece is whole.
enum class FailedPieces {
  Kept,     // the pieces written, the first one named (as they are)
  Removed,  // nothing: the first piece is never named and the others are removed (a file's)
  Marked,   // kept, beside the mark that makes a join refuse them (a stream's, held nowhere else)
};

struct PieceSetOptions {
  bool writeChecksums = true;  // the checksum file, then recoveryCount recovery parts
  int recoveryCount = 0;
  bool replace = false;          // files at the set's names may be replaced (never through a link)
  std::optional<LineCut> lines;  // cut at line ends instead of every pieceSize bytes
  std::string filter;            // a command each piece is written to instead of a file
  FailedPieces failed = FailedPieces::Kept;
};

enum class PieceSetOutcome {
  Written,
  PiecesFailed,        // `pieces` says why; the pieces written are kept
  RecoveryTooLarge,    // the pieces are written, but too many or too large for recovery parts
  RecoveryNotWritten,  // a recovery part could not be written (`path`)
  ChecksumNotWritten,  // the checksum file could not be written (`path`)
  Cancelled,           // stopped while the recovery parts were written: the pieces are whole
  FilterFailed,        // a piece's command failed (`command`, `path` the piece's name)
};

struct PieceSetResult {
  PieceSetOutcome outcome = PieceSetOutcome::Written;
  PieceSplitResult pieces;
  std::string path;          // the file a failure concerns
  int error = 0;             // the system's error number for it, 0 when it gave none
  std::string checksumPath;  // the checksum file written, or ""
  std::vector<std::string> recoveryPaths;
  std::string incompleteMark;  // FailedPieces::Marked: the mark left beside the pieces, or ""
  CommandEnd command;          // FilterFailed: how the piece's command ended
};

// The first file a split into `pieceCount` numbered pieces named after `name` with `options`
// would replace when allowed to: a regular file (never a link, which the split refuses, and
// never `source`) at the mark's, the checksum file's or a recovery part's name, at a piece's
// name, or a piece of an earlier, longer set after them. Nothing when there is none.
[[nodiscard]] std::optional<std::string> FirstFileReplacedByPieces(
    const std::string& name, std::uint64_t pieceCount, const PieceSetOptions& options,
    const std::optional<FileIdentity>& source);

// Writes what `source` gives as numbered pieces named after `name` (the original file's path),
// hashing each piece and the whole as the bytes pass, then the recovery parts and the checksum
// file when the options ask for them. Any checksum file, recovery part or incomplete mark of
// that name is removed before the first piece is written, so none describes the pieces wrongly;
// nothing is written through a symbolic link, and no file of `keep` (the source) is emptied.
// With FailedPieces::Marked the mark is made before the first piece and removed once every piece
// is whole, so that a split ended at any point, even killed, leaves pieces that a join refuses.
[[nodiscard]] PieceSetResult SplitIntoPieces(PieceSource& source, const std::string& name,
                                             std::uint64_t pieceSize,
                                             const PieceSetOptions& options, ProgressSink& progress,
                                             const KeepGoing& keepGoing,
                                             const std::vector<FileIdentity>& keep = {});

}  // namespace kelvora
