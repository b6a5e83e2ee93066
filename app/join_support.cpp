/*
 * Works out what the join panel shows and asks, without touching its controls. The figures and the
 * replace question depend on the set's kind: a part set is judged by its inspection, other sets by
 * FiguresOf. RecoveryCanRebuild hands back the verification it made, which the panel keeps for the
 * repair. If that repair fails, UnrepairedFile picks the name to report.
 */
#include "app/join_support.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "app/messages.h"
#include "app/panel_text.h"
#include "engine/fs/file_io.h"
#include "engine/fs/replace_check.h"
#include "engine/integrity/checksum_load.h"
#include "engine/sets/chosen_set.h"
#include "res/resource.h"

namespace kelvora {

using panel_text::FormatCount;
using panel_text::FormatInt;
using panel_text::FormatText;

namespace {

// The inspection of a part set as found: its own, or the outcome of a head part that did not open
// or has no header.
PartSetInspection InspectionOf(const SetOnDisk& found) {
  if (found.lookup.set) {
    return found.lookup.set->inspection;
  }
  PartSetInspection inspection;
  // Any lookup failure other than NotAHeadPart is told as a head part that did not open.
  inspection.outcome = found.lookup.failure == LookupFailure::NotAHeadPart
                           ? InspectionOutcome::BadSignature
                           : InspectionOutcome::HeadNotOpened;
  return inspection;
}

// Clips instead of wrapping: a count of 3,000,000,000 becomes INT_MAX, 2,147,483,647.
int AsCount(std::uint64_t count) {
  return static_cast<int>(std::min<std::uint64_t>(count, INT_MAX));
}

}  // namespace

PanelFigures PanelFiguresOf(const SetOnDisk& found) {
  PanelFigures shown;
  // A failed lookup takes this branch too, because InspectionOf can turn it into an outcome, so
  // FiguresOf below is reached only with a set.
  if (!found.lookup.set || found.lookup.set->kind == SetKind::Kelvora) {
    const PartSetInspection inspection = InspectionOf(found);
    shown.outcome = inspection.outcome;
    shown.fileCount = FormatInt(inspection.partCount);
    shown.foundCount = FormatInt(inspection.partCount - inspection.missingCount);
    // The header is taken off the total, leaving the size of the rebuilt file. The panel shows
    // this text only for AllPartsFound and PartWrongSize.
    shown.originalSize = KilobytesText(inspection.totalSize - SET_HEADER_SIZE);
    shown.partSize = KilobytesText(inspection.headPartSize);
    shown.partCount = inspection.partCount;
    shown.missingCount = inspection.missingCount;
    shown.rebuiltName = inspection.rebuiltName;
    return shown;
  }
  const SetFigures figures = FiguresOf(found);
  shown.outcome = figures.missingCount == 0 ? InspectionOutcome::AllPartsFound
                                            : InspectionOutcome::PartsMissing;
  shown.fileCount = FormatCount(figures.fileCount);
  shown.foundCount = FormatCount(figures.fileCount - figures.missingCount);
  // Without a known rebuilt size the box is left empty.
  shown.originalSize = figures.rebuiltSize ? KilobytesText(*figures.rebuiltSize) : "";
  shown.partSize = KilobytesText(figures.firstFileSize);
  shown.partCount = AsCount(figures.fileCount);
  shown.missingCount = AsCount(figures.missingCount);
  shown.rebuiltName = SuggestedRebuiltPath(found);
  return shown;
}

bool JoinWouldReplace(const SetOnDisk& found, const std::string& outputPath) {
  if (!found.lookup.set) {
    return false;
  }
  // PartWrongSize does not count as whole here, although ShowFoundSet lets it through, so the user
  // is not asked about a replacement that will not happen.
  const bool whole = found.lookup.set->kind == SetKind::Kelvora
                         ? found.lookup.set->inspection.outcome == InspectionOutcome::AllPartsFound
                         : FiguresOf(found).rebuiltSize.has_value();
  if (!whole) {
    return false;  // the join refuses the set and replaces nothing
  }
  // Decided before WouldReplace, so for a whole set a link brings up the question whatever it
  // points to.
  if (IsSymbolicLink(outputPath)) {
    return true;
  }
  std::vector<std::string> setFiles;
  for (const SetFile& file : found.lookup.set->files) {
    setFiles.push_back(file.path);
  }
  return WouldReplace(outputPath, setFiles);
}

std::string ReplaceNote(const std::string& outputPath) {
  if (!IsSymbolicLink(outputPath)) {
    return "";
  }
  const std::string target = ReadLinkTarget(outputPath);
  // An empty target is shown as "?", so the note does not end in a blank.
  return FormatText(IDS_REPLACE_LINK, {outputPath, target.empty() ? std::string("?") : target});
}

std::string ChecksumWarning(const SetJoinResult& result) {
  // The file the warning names as the measure: the record if the join was checked against it,
  // otherwise the checksum file.
  const std::string& against =
      result.checkedAgainst == SetReference::Record ? result.recordPath : result.checksumPath;
  switch (result.outcome) {
    case JoinOutcome::ChecksumFileDamaged:
      return FormatText(IDS_CHECKSUM_FILE_DAMAGED, {result.checksumPath});
    case JoinOutcome::RecordNotUsed:
      return FormatText(IDS_RECORD_NOT_USED, {result.recordPath});
    case JoinOutcome::PartDamaged:
      return FormatText(IDS_PART_DAMAGED, {result.path, against});
    case JoinOutcome::RebuiltDiffers:
      return FormatText(IDS_REBUILT_DIFFERS, {against});
    case JoinOutcome::PartIsLink:
      return FormatText(IDS_PART_IS_LINK, {result.path});
    // An empty text sends OnJoinGo on to its own switch over the outcome.
    default:
      return "";
  }
}

std::optional<SetCheck> RecoveryCanRebuild(const SetOnDisk& found, const KeepGoing& keepGoing) {
  // As `kelvora-cli join --repair`: a checksum file there that cannot be read is not replaced
  // from the record by a join; only a missing one is written again.
  const ChecksumFileState file = found.checksumFile.state;
  // These tests use only what the lookup already holds, so the costly verification runs only for a
  // set with a reference, usable recovery parts, no links and a checksum file that is either
  // loaded or absent.
  if (!found.HasReference() || found.reference.recoveryPaths.empty() || !found.RecoveryUsable() ||
      !found.links.empty() ||
      (file != ChecksumFileState::Loaded && file != ChecksumFileState::NotFound)) {
    return std::nullopt;
  }
  ProgressSink unreported;
  SetCheck check = VerifyFoundSet(found, unreported, keepGoing);
  const SetVerification& verification = check.verification;
  // A verification that did not finish gives no verdict, a whole set needs no repair, and an
  // unrepairable one must not be offered any.
  if (verification.outcome != VerificationOutcome::Checked || verification.SetIsWhole() ||
      !verification.Repairable()) {
    return std::nullopt;
  }
  return check;
}

// Takes the most exact name available: the path the repair reported, else the first set file not
// in good state, else the path the set was loaded from.
std::string UnrepairedFile(const SetRepair& repaired) {
  if (!repaired.repair.path.empty()) {
    return repaired.repair.path;
  }
  for (const CheckedFile& file : repaired.verification.setFiles) {
    if (file.state != FileState::Good) {
      return file.path;
    }
  }
  return repaired.loaded.path;
}

}  // namespace kelvora
