#include "cli/set_lookup.h"

#include "cli/messages.h"
#include "engine/foreign_set.h"

namespace kelvora::cli {

namespace {

SetLookup Failure(LookupFailure failure, const std::string& reason) {
  SetLookup lookup;
  lookup.failure = failure;
  lookup.reason = reason;
  return lookup;
}

SetLookup Found(FoundSet set) {
  SetLookup lookup;
  lookup.set = std::move(set);
  return lookup;
}

SetLookup FindKelvoraSet(const std::string& headPath) {
  PartSetFiles listing = ListPartSetFiles(headPath);
  FoundSet set;
  set.kind = SetKind::Kelvora;
  set.inspection = listing.inspection;
  set.files = std::move(listing.files);
  set.missingCount = listing.inspection.missingCount;
  set.rebuiltName = listing.inspection.rebuiltName;
  if (listing.inspection.outcome == InspectionOutcome::PartWrongSize) {
    const WrongSizedPart& part = listing.inspection.wrongSizedPart;
    set.wrongSizedPart = SetFile{part.path, true, part.size};
  }
  return Found(std::move(set));
}

SetLookup FindPieces(const ForeignSet& pieces) {
  if (pieces.problem != ForeignSetProblem::None) {
    return Failure(LookupFailure::NotASet, ForeignSetProblemText(pieces));
  }
  FoundSet set;
  set.kind = pieces.kind == ForeignSetKind::Numbered ? SetKind::Numbered : SetKind::Alphabetic;
  set.files = pieces.pieces;
  set.missingCount = pieces.missingCount;
  if (pieces.kind == ForeignSetKind::Numbered) {
    set.rebuiltName = pieces.rebuiltName;
  }
  if (pieces.lastMayBeMissing) {
    set.warning = LastPieceMayBeMissingText(pieces);
  }
  return Found(std::move(set));
}

}  // namespace

SetLookup FindSet(const std::string& path) {
  if (!MeasureSetFile(path).present) {
    return Failure(LookupFailure::NotOpened, WhyNotReadable(path));
  }
  if (HasContinuationPartName(path)) {
    const std::optional<std::string> head = FindHeadPartOf(path);
    if (!head) {
      const std::string guess = Quote(FileNameOf(GuessHeadPartName(path)));
      return Failure(LookupFailure::NoHeadPart, "is a continuation part, but its head part " +
                                                    guess + " is not beside it; copy " + guess +
                                                    " there and give either file");
    }
    return FindKelvoraSet(*head);
  }
  if (HasNumberedPieceName(path)) {
    if (const std::optional<ForeignSet> pieces = FindForeignSet(path)) {
      return FindPieces(*pieces);
    }
  }
  const PartSetInspection inspection = InspectPartSet(path);
  if (inspection.outcome == InspectionOutcome::BadSignature) {
    if (const std::optional<ForeignSet> pieces =
            HasFirstAlphabeticPieceName(path) ? FindForeignSet(path) : std::nullopt) {
      return FindPieces(*pieces);
    }
    return Failure(LookupFailure::NotASet,
                   HasHeadPartExtension(path)
                       ? "not a head part: it does not start with the DlV header (damaged, or "
                         "not written by a split)"
                       : "not a file of a set: it has no DlV header, and its name is neither a "
                         "continuation part's (NAME.d01) nor a piece's (NAME.001, or xaa for GNU "
                         "split)");
  }
  return FindKelvoraSet(path);
}

std::string WrongSizeReason(const FoundSet& set) {
  return "is " + std::to_string(set.wrongSizedPart ? set.wrongSizedPart->size : 0) +
         " bytes, but every part but the last must be as long as the head part (" +
         std::to_string(set.files.front().size) +
         " bytes): it belongs to another set or is damaged";
}

std::vector<PieceRange> RangesOf(const FoundSet& set) {
  return set.kind == SetKind::Kelvora ? PartSetRanges(set.files) : WholeFileRanges(set.files);
}

const char* KindText(SetKind kind) {
  switch (kind) {
    case SetKind::Kelvora:
      return "Kelvora part set";
    case SetKind::Numbered:
      return "numbered pieces";
    case SetKind::Alphabetic:
      return "GNU split pieces";
  }
  return "";
}

}  // namespace kelvora::cli
