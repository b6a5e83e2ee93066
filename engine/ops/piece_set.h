// Which layout a split writes, and the split into numbered pieces with the checksum file and
// recovery parts that a part set gets: NAME.EXT.001 ..., NAME.EXT.sha256, NAME.EXT.r01 ...
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The number of files `pieceSize` cuts `sourceSize` bytes into as a part set (the header
// counted) and as numbered pieces: at least one.
[[nodiscard]] std::uint64_t PartSetFileCount(std::uint64_t sourceSize, std::uint64_t pieceSize);
[[nodiscard]] std::uint64_t PieceCount(std::uint64_t sourceSize, std::uint64_t pieceSize);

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

struct PieceSetOptions {
  bool writeChecksums = true;  // the checksum file, then recoveryCount recovery parts
  int recoveryCount = 0;
  bool replace = false;  // files at the set's names may be replaced (never through a link)
};

enum class PieceSetOutcome {
  Written,
  PiecesFailed,        // `pieces` says why; the pieces written are kept
  RecoveryTooLarge,    // the pieces are written, but too many or too large for recovery parts
  RecoveryNotWritten,  // a recovery part could not be written (`path`)
  ChecksumNotWritten,  // the checksum file could not be written (`path`)
  Cancelled,           // stopped while the recovery parts were written: the pieces are whole
};

struct PieceSetResult {
  PieceSetOutcome outcome = PieceSetOutcome::Written;
  PieceSplitResult pieces;
  std::string path;          // the file a failure concerns
  int error = 0;             // the system's error number for it, 0 when it gave none
  std::string checksumPath;  // the checksum file written, or ""
  std::vector<std::string> recoveryPaths;
};

// Writes what `source` gives as numbered pieces named after `name` (the original file's path),
// hashing each piece and the whole as the bytes pass, then the recovery parts and the checksum
// file when the options ask for them. Any checksum file or recovery part of that name is
// removed before the first piece is written, so none describes the pieces wrongly; nothing is
// written through a symbolic link, and no file of `keep` (the source) is emptied.
[[nodiscard]] PieceSetResult SplitIntoPieces(PieceSource& source, const std::string& name,
                                             std::uint64_t pieceSize,
                                             const PieceSetOptions& options, ProgressSink& progress,
                                             const KeepGoing& keepGoing,
                                             const std::vector<FileIdentity>& keep = {});

}  // namespace kelvora
