/*
 * Picks the layout of a split and carries a numbered-piece split through to its checksum file and
 * recovery parts. SplitIntoPieces works in a fixed order: clear the old names, make the mark,
 * write the pieces, drop the mark, write the recovery parts, commit the checksum file. A
 * PieceHasher sits as a tap on the piece output, so a single pass over the source yields the
 * digests of the pieces and of the whole. Both the check for replaced files and the clearing step
 * take their names from IntegrityNames, which keeps the two in agreement.
 */
#include "engine/ops/piece_set.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "engine/format/partset.h"
#include "engine/format/path_names.h"
#include "engine/fs/set_files.h"
#include "engine/integrity/checksum.h"
#include "engine/integrity/checksum_load.h"
#include "engine/integrity/checksum_writer.h"
#include "engine/integrity/stream_hasher.h"
#include "engine/ops/piece_filter.h"
#include "engine/recovery/recovery_set.h"
#include "engine/sets/foreign_set.h"

namespace kelvora {

SetLayout ChooseSetLayout(LayoutRequest request, std::optional<std::uint64_t> sourceSize,
                          std::uint64_t pieceSize) {
  if (request == LayoutRequest::Pieces) {
    return SetLayout::NumberedPieces;
  }
  // The verdict on a part set is worked out first and the request applied to it afterwards, so
  // Fitting and PartSet are judged by the same limits.
  SetLayout fits = SetLayout::PartSet;
  // The missing size is tested first because the tests after it read the value. A stream therefore
  // counts as TooLarge.
  if (!sourceSize || *sourceSize > MAX_SOURCE_SIZE) {
    fits = SetLayout::TooLarge;
  } else if (PartSetFileCount(*sourceSize, pieceSize) > MAX_PARTS) {
    fits = SetLayout::TooManyParts;
  }
  // Only Fitting falls back to pieces. An insisted part set returns the reason it cannot be
  // written, which the caller must treat as a refusal.
  if (request == LayoutRequest::Fitting && fits != SetLayout::PartSet) {
    return SetLayout::NumberedPieces;
  }
  return fits;
}

std::optional<std::uint64_t> SizePresetBytes(std::string_view name) {
  for (const SizePreset& preset : SIZE_PRESETS) {
    // With both end iterators given, std::equal also compares lengths, so "cd" does not match
    // "cdx". Only the argument is lowered, so names in SIZE_PRESETS must be lower case. The cast
    // is needed because tolower is undefined for negative char values.
    if (std::equal(
            name.begin(), name.end(), preset.name.begin(), preset.name.end(),
            [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; })) {
      return preset.bytes;
    }
  }
  return std::nullopt;
}

bool RecoveryFits(std::uint64_t pieceCount, int recoveryCount, std::uint64_t pieceSize) {
  // The order matters: pieceCount is narrowed to int only after it is known to be within
  // MAX_RECOVERY_DATA_FILES. A pieceSize of 4294967295 passes, one byte more does not, and with no
  // recovery parts asked for everything fits.
  return recoveryCount <= 0 || (pieceSize <= UINT32_MAX && pieceCount <= MAX_RECOVERY_DATA_FILES &&
                                recoveryCount <= MaxRecoveryParts(static_cast<int>(pieceCount)));
}

namespace {

PieceSetResult& Fail(PieceSetResult& result, PieceSetOutcome outcome, const std::string& path,
                     int error = 0) {
  result.outcome = outcome;
  result.path = path;
  result.error = error;
  return result;
}

// The names beside the pieces of `name` that a split makes way for: the mark, and with checksums
// the checksum file and every recovery part's name.
std::vector<std::string> IntegrityNames(const std::string& name, bool checksums,
                                        int recoveryCount) {
  // The mark is listed even without checksums, since one left by an earlier split would make a
  // join refuse the new pieces.
  std::vector<std::string> names{MakePieceIncompleteMarkName(name)};
  if (checksums) {
    names.push_back(MakePieceChecksumFileName(name));
    // Counts up to MAX_RECOVERY_NAMES even when fewer parts are asked for, so that parts of an
    // earlier set with more of them are found too.
    for (int index = 1; index <= std::max(MAX_RECOVERY_NAMES, recoveryCount); ++index) {
      names.push_back(MakePieceRecoveryPartName(name, index));
    }
  }
  return names;
}

// Makes way for the checksum file and the recovery parts of `name`: refuses a link there, and
// a file there unless replacing is allowed; removes what is there. The name that stood in the
// way, or nothing.
std::optional<std::string> ClearIntegrityNames(const std::string& name, bool replace,
                                               bool checksums, int recoveryCount, int& error) {
  for (const std::string& path : IntegrityNames(name, checksums, recoveryCount)) {
    const NameKind kind = LookAtName(path, false);
    if (kind == NameKind::Nothing) {
      continue;
    }
    // Set before it is known whether the name is refused, so `error` means something only when a
    // name is returned.
    error = kind == NameKind::Link ? ELOOP : EEXIST;
    if (kind != NameKind::RegularFile || !replace) {
      return path;
    }
    if (!RemoveFile(path)) {
      error = errno;
      return path;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> FirstFileReplacedByPieces(const std::string& name,
                                                     std::uint64_t pieceCount,
                                                     const PieceSetOptions& options,
                                                     const std::optional<FileIdentity>& source) {
  const auto replaced = [&](const std::string& path) {
    // A link is its own NameKind and so never counts here. Without a source, a file that can be
    // identified always differs from it.
    return LookAtName(path, false) == NameKind::RegularFile && IdentifyFile(path) != source;
  };
  for (const std::string& path :
       IntegrityNames(name, options.writeChecksums, options.recoveryCount)) {
    if (replaced(path)) {
      return path;
    }
  }
  const PieceNaming naming = NumberedPieceNaming(FileNameOf(name));
  // The pieces, then those of an earlier, longer set, which the split removes.
  for (std::uint64_t k = 1;; ++k) {
    const std::string path = FolderOf(name) + PieceName(naming, k).value_or("");
    if (replaced(path)) {
      return path;
    }
    // One number past the last piece is enough, because removal of an earlier set's pieces stops
    // at the first gap. For 3 pieces, numbers 1 to 4 are looked at.
    if (k > pieceCount) {
      return std::nullopt;
    }
  }
}

PieceSetResult SplitIntoPieces(PieceSource& source, const std::string& name,
                               std::uint64_t pieceSize, const PieceSetOptions& options,
                               ProgressSink& progress, const KeepGoing& keepGoing,
                               const std::vector<FileIdentity>& keep) {
  PieceSetResult result;
  // Fills both the piece result and the set result, so a caller reading either one finds the same
  // path and error.
  const auto refuse = [&](const std::string& path, int error) -> PieceSetResult& {
    result.pieces.outcome =
        error == EEXIST ? PieceSplitOutcome::PieceExists : PieceSplitOutcome::PieceNotCreated;
    result.pieces.path = path;
    result.pieces.error = error;
    return Fail(result, PieceSetOutcome::PiecesFailed, path, error);
  };
  {
    int error = 0;
    if (const std::optional<std::string> inTheWay = ClearIntegrityNames(
            name, options.replace, options.writeChecksums, options.recoveryCount, error)) {
      return refuse(*inTheWay, error);
    }
  }
  const std::string mark = MakePieceIncompleteMarkName(name);
  if (options.failed == FailedPieces::Marked) {
    OutputFile file;
    const std::string text =
        "A split of a stream into the pieces beside this file did not finish: they hold less than "
        "the stream, which cat gives back in order. A join refuses them while this file is here.\n";
    if (!file.Create(mark, CreateMode::New) || !file.Write(text.data(), text.size()) ||
        !file.Close()) {
      const int error = file.Error();
      static_cast<void>(RemoveFile(mark));
      return refuse(mark, error);
    }
    // Set only once the mark is fully written. From here on a non-empty incompleteMark also tells
    // the later steps that there is a mark to remove.
    result.incompleteMark = mark;
  }

  // Each piece's line goes to the checksum file's temporary as soon as its digest is known; the
  // source's line comes last. A temporary that could not be made is told once the pieces are
  // whole.
  const PieceNaming naming = NumberedPieceNaming(FileNameOf(name));
  const std::string checksumPath = MakePieceChecksumFileName(name);
  const CreateMode mode = options.replace ? CreateMode::ReplaceInSet : CreateMode::New;
  // The recovery parts' record lists every piece's digest, so those are kept when it is written.
  ChecksumFileWriter checksumFile;
  bool writing = false;
  std::vector<Digest> pieceDigests;
  std::optional<PieceHasher> hasher;
  if (options.writeChecksums) {
    // Replacing is refused even when options.replace is set: ClearIntegrityNames has already
    // removed an old file, so one found now appeared since.
    writing = checksumFile.Create(checksumPath, Replacing::Refused);
    // Line cuts give pieces of no fixed length, so the hasher gets 0 and is told of each end
    // through pieceEnded below.
    hasher.emplace(options.lines ? 0 : pieceSize, [&](std::uint64_t index, const Digest& digest) {
      // Keeps position and piece in step: the digest at index k belongs to piece k + 1.
      if (options.recoveryCount > 0 && index == pieceDigests.size()) {
        pieceDigests.push_back(digest);
      }
      if (writing) {
        checksumFile.Add(ChecksumLine{digest, PieceName(naming, index + 1).value_or("")});
      }
    });
  }
  std::optional<LineCutSource> byLines;
  if (options.lines) {
    byLines.emplace(source, *options.lines);
  }
  PieceSource& cut = byLines ? static_cast<PieceSource&>(*byLines) : source;
  PieceWriting pieceWriting;
  pieceWriting.replace = options.replace;
  pieceWriting.tap = hasher ? &*hasher : nullptr;
  pieceWriting.keep = keep;
  pieceWriting.removeOnFailure = options.failed == FailedPieces::Removed;
  if (options.lines && hasher) {
    pieceWriting.pieceEnded = [&] { hasher->EndPiece(); };
  }
  // A filter gets the tap and the piece-end callback, but not replace, keep or removeOnFailure.
  if (options.filter.empty()) {
    result.pieces = WriteNumberedPieces(cut, name, pieceSize, pieceWriting, progress, keepGoing);
  } else {
    FilteredPieces filtered =
        WriteFilteredPieces(cut, name, pieceSize, options.filter, pieceWriting.tap,
                            pieceWriting.pieceEnded, progress, keepGoing);
    result.pieces = filtered.pieces;
    result.command = filtered.command;
    if (filtered.commandFailed) {
      if (hasher) {
        static_cast<void>(hasher->Finish());
      }
      return Fail(result, PieceSetOutcome::FilterFailed, result.pieces.path, result.pieces.error);
    }
  }
  std::optional<Digest> whole;
  if (hasher) {
    // Finished whatever the outcome, and before pieceDigests is read, because the hasher's
    // callback adds to pieceDigests and to the checksum file.
    whole = hasher->Finish();
  }
  if (result.pieces.outcome == PieceSplitOutcome::PieceExists && !result.incompleteMark.empty()) {
    // Nothing was written.
    static_cast<void>(RemoveFile(mark));
    result.incompleteMark.clear();
  }
  // A stop while the pieces are written also ends here, as PiecesFailed with the cause in
  // `pieces`. The checksum file is not committed.
  if (result.pieces.outcome != PieceSplitOutcome::Written) {
    return Fail(result, PieceSetOutcome::PiecesFailed, result.pieces.path, result.pieces.error);
  }
  // Every piece is whole: nothing is missing from them any more.
  if (!result.incompleteMark.empty() && RemoveFile(mark)) {
    result.incompleteMark.clear();
  }
  if (options.replace) {
    // Pieces of an earlier, longer set would join into this one.
    for (std::uint64_t k = result.pieces.pieceCount + 1;; ++k) {
      const std::string extra = FolderOf(name) + PieceName(naming, k).value_or("");
      if (LookAtName(extra, false) != NameKind::RegularFile || !RemoveFile(extra)) {
        break;
      }
    }
  }
  // There is a whole digest only when checksums were asked for, so recoveryCount has no effect
  // without writeChecksums.
  if (!whole) {
    return result;
  }

  const std::string folder = FolderOf(name);
  SetChecksums figures;
  figures.numberedPieces = true;
  figures.partSize = pieceSize;
  // Taken from the bytes written, since a stream has no size known beforehand.
  figures.sourceSize = result.pieces.bytesWritten;
  figures.source = ChecksumLine{*whole, FileNameOf(name)};
  // With a single piece the whole's digest is also the piece's, so this holds as well when no
  // digests were collected.
  if (pieceDigests.empty() && result.pieces.pieceCount == 1) {
    pieceDigests.push_back(*whole);  // the one empty piece of an empty source
  }
  if (options.recoveryCount > 0) {
    if (!RecoveryFits(result.pieces.pieceCount, options.recoveryCount, pieceSize)) {
      // Does not return: the checksum file is still written, and the outcome stays
      // RecoveryTooLarge unless that fails too.
      Fail(result, PieceSetOutcome::RecoveryTooLarge, name);
    } else {
      // Each piece's length follows from the count: only the last may be short.
      RecoverySetInput recoverySet;
      for (std::uint64_t k = 0; k < result.pieces.pieceCount; ++k) {
        // For 250 bytes in pieces of 100, the third piece has k = 2 and before = 200, which leaves
        // min(100, 50) = 50 bytes.
        const std::uint64_t before = k * pieceSize;
        recoverySet.data.push_back(WideShard{folder + PieceName(naming, k + 1).value_or(""),
                                             std::min(pieceSize, figures.sourceSize - before)});
        recoverySet.digests.push_back(k < pieceDigests.size() ? pieceDigests[k] : Digest{});
      }
      for (int index = 1; index <= options.recoveryCount; ++index) {
        result.recoveryPaths.push_back(MakePieceRecoveryPartName(name, index));
      }
      recoverySet.sourceName = figures.source.name;
      recoverySet.sourceSize = figures.sourceSize;
      recoverySet.sourceDigest = figures.source.digest;
      // The length of the longest piece: a source of 50 bytes cut at 100 gives shards of 50.
      recoverySet.shardSize = std::min(pieceSize, figures.sourceSize);
      recoverySet.recoveryPaths = result.recoveryPaths;
      const WideCodeResult recovery = WriteRecoverySet(recoverySet, keepGoing, mode, keep);
      if (recovery.outcome != WideCodeOutcome::Done) {
        const bool stopped = recovery.outcome == WideCodeOutcome::Cancelled;
        // No recovery part is reported after a failure, and returning here leaves the checksum
        // file uncommitted although the pieces are whole.
        result.recoveryPaths.clear();
        return Fail(result,
                    stopped ? PieceSetOutcome::Cancelled : PieceSetOutcome::RecoveryNotWritten,
                    stopped ? name : recovery.path);
      }
      // Relies on recovery.digests following the order of recoveryPaths.
      for (std::size_t i = 0; i < result.recoveryPaths.size(); ++i) {
        checksumFile.Add(ChecksumLine{recovery.digests[i], FileNameOf(result.recoveryPaths[i])});
      }
    }
  }

  // Put in place last, so a checksum file stands beside whole pieces only.
  if (writing) {
    checksumFile.Add(figures.source);
  }
  // Covers a temporary that could not be made at the start as well as a failed commit, and
  // overrides RecoveryTooLarge.
  if (!writing || !checksumFile.Commit()) {
    return Fail(result, PieceSetOutcome::ChecksumNotWritten, checksumPath, checksumFile.Error());
  }
  result.checksumPath = checksumPath;
  return result;
}

}  // namespace kelvora
