/*
 * Finds the set of a file by its name first and its header second, and turns what it finds into
 * one FoundSet, whichever tool wrote the pieces. Names of continuation parts and numbered pieces
 * are tried before any header is read; other files are inspected as head parts, and only a bad
 * signature leads on to foreign pieces. A set with missing or wrongly sized parts still counts as
 * found, so callers must look at those fields before a join. The ranges and the rebuilt size are
 * then worked out from the FoundSet alone.
 */
#include "engine/sets/set_lookup.h"

#include "engine/format/path_names.h"
#include "engine/format/set_header.h"
#include "engine/format/set_names.h"
#include "engine/fs/set_files.h"
#include "engine/sets/foreign_set.h"
#include "engine/sets/head_part.h"

namespace kelvora {

namespace {

SetLookup Failure(LookupFailure failure, std::string headName = {}) {
  SetLookup lookup;
  lookup.failure = failure;
  lookup.headName = std::move(headName);
  return lookup;
}

// Leaves `failure` at its default, NotOpened, so that field means something only while `set` is
// empty.
SetLookup Found(FoundSet set) {
  SetLookup lookup;
  lookup.set = std::move(set);
  return lookup;
}

// The set of a head part, from its listing.
SetLookup FindKelvoraSet(PartSetFiles listing) {
  FoundSet set;
  set.kind = SetKind::Kelvora;
  set.inspection = listing.inspection;
  set.files = std::move(listing.files);
  set.missingCount = listing.inspection.missingCount;
  set.rebuiltName = listing.inspection.rebuiltName;
  if (listing.inspection.outcome == InspectionOutcome::PartWrongSize) {
    const WrongSizedPart& part = listing.inspection.wrongSizedPart;
    set.wrongSizedPart = SetFile{part.path, true, part.size, std::nullopt};
  }
  return Found(std::move(set));
}

SetLookup FindPieces(const ForeignSet& pieces) {
  if (pieces.problem != ForeignSetProblem::None) {
    SetLookup lookup = Failure(LookupFailure::BadPieces);
    lookup.reason = ForeignSetProblemText(pieces);
    return lookup;
  }
  FoundSet set;
  set.kind = pieces.kind == ForeignSetKind::Numbered ? SetKind::Numbered : SetKind::Alphabetic;
  set.files = pieces.pieces;
  set.missingCount = pieces.missingCount;
  set.piecePrefix = pieces.naming.prefix;
  if (pieces.kind == ForeignSetKind::Numbered) {
    set.rebuiltName = pieces.rebuiltName;
    // Pieces of a stream whose split did not end hold less than the stream: never joined.
    const std::string mark = MakePieceIncompleteMarkName(pieces.rebuiltName);
    // The mark's name derives from the rebuilt name, so only numbered pieces can be checked for
    // it. This comes before the warning: a marked set fails here whatever its last piece looks
    // like.
    if (LookAtName(mark, false) != NameKind::Nothing) {
      std::uint64_t held = 0;
      for (const SetFile& file : set.files) {
        held += file.size;
      }
      SetLookup lookup = Failure(LookupFailure::BadPieces);
      lookup.reason =
          "incomplete: the split that wrote these pieces stopped before the end of "
          "its input; they hold " +
          std::to_string(held) + " bytes, the stream's first, which cat gives back (" +
          FileNameOf(mark) + " marks them; remove it to join them as they are)";
      return lookup;
    }
  }
  if (pieces.lastMayBeMissing) {
    set.warning = LastPieceMayBeMissingText(pieces);
  }
  return Found(std::move(set));
}

}  // namespace

SetLookup FindSet(const std::string& path) {
  // Looked at, not opened: each file of the set is opened once, below.
  if (!IsReadableFile(path)) {
    return Failure(LookupFailure::NotOpened);
  }
  // A continuation name settles the matter: when no head part counts the file, the lookup fails
  // here and never tries it as a head part or a foreign piece.
  if (HasContinuationPartName(path)) {
    std::optional<PartSetFiles> listing = FindHeadPartListingOf(path);
    if (!listing) {
      const std::string guess = GuessHeadPartName(path);
      return Failure(
          IsUnsignedHeadPart(guess) ? LookupFailure::UnsignedHead : LookupFailure::NoHeadPart,
          FileNameOf(guess));
    }
    return FindKelvoraSet(std::move(*listing));
  }
  // A numbered name that yields no foreign set falls through and may still prove to be a head part
  // by its header.
  if (HasNumberedPieceName(path)) {
    if (const std::optional<ForeignSet> pieces = FindForeignSet(path)) {
      return FindPieces(*pieces);
    }
  }
  PartSetFiles listing = ListPartSetFiles(path);
  const PartSetInspection& inspection = listing.inspection;
  if (inspection.outcome == InspectionOutcome::HeadNotOpened) {
    return Failure(LookupFailure::NotOpened);
  }
  if (inspection.outcome == InspectionOutcome::BadSignature) {
    if (const std::optional<ForeignSet> pieces = FindForeignSet(path)) {
      return FindPieces(*pieces);
    }
    if (HasHeadPartExtension(path) && IsUnsignedHeadPart(path)) {
      return Failure(LookupFailure::UnsignedHead, FileNameOf(path));
    }
    return Failure(HasHeadPartExtension(path) ? LookupFailure::NotAHeadPart
                                              : LookupFailure::NotASet);
  }
  return FindKelvoraSet(std::move(listing));
}

SetLookup FindHeadPartSet(const std::string& headPath) {
  SetLookup lookup = FindKelvoraSet(ListPartSetFiles(headPath));
  // FindKelvoraSet fills `set` even from an empty listing, so the missing files, not a missing
  // set, show that the header could not be read.
  if (lookup.set->files.empty()) {
    return Failure(lookup.set->inspection.outcome == InspectionOutcome::BadSignature
                       ? LookupFailure::NotAHeadPart
                       : LookupFailure::NotOpened);
  }
  return lookup;
}

std::vector<PieceRange> RangesOf(const FoundSet& set) {
  return set.kind == SetKind::Kelvora ? PartSetRanges(set.files) : WholeFileRanges(set.files);
}

std::uint64_t RebuiltSize(const FoundSet& set) {
  std::uint64_t total = 0;
  for (const PieceRange& range : RangesOf(set)) {
    // Three parts with a head part of S bytes give S - SET_HEADER_SIZE, then S, then the last
    // part's own size. A missing middle part still counts as S, while a missing last part adds 0.
    total += range.length;
  }
  return total;
}

}  // namespace kelvora
