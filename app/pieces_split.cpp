/*
 * Offers to cut a source into numbered pieces and carries that split out, with its questions and
 * messages. SplitIntoPieces has PlanSplit judge the request, asks before a file is replaced, and
 * only then runs SplitSet inside CCopyRun::Run, where the progress sink moves the bar and checks
 * for a stop between blocks. Errors have been shown by the time it returns, so the caller only has
 * to bring its panel in line with the result.
 */
#include "app/pieces_split.h"

#include <optional>

#include "app/messages.h"
#include "app/panel_text.h"
#include "engine/format/path_names.h"
#include "engine/format/piece_names.h"
#include "engine/format/set_names.h"
#include "engine/ops/split_plan.h"
#include "res/resource.h"

namespace kelvora {

namespace {

using panel_text::FormatCount;
using panel_text::FormatText;

// The file name of piece `number` (from 1) of the pieces named after `name`.
std::string PieceFileName(const std::string& name, std::uint64_t number) {
  // A number that has no piece name gives an empty string, so FirstPieceOf would then return the
  // folder alone.
  return PieceName(NumberedPieceNaming(FileNameOf(name)), number).value_or("");
}

// What a split into pieces that did not end says, once nothing of it is left or its pieces are
// whole.
std::string FailureText(const PieceSetResult& result) {
  switch (result.pieces.outcome) {
    case PieceSplitOutcome::ReadFailed:
      return FormatText(IDS_PIECES_READ_FAILED);
    case PieceSplitOutcome::WriteFailed:
      return FormatText(IDS_PIECES_WRITE_FAILED);
    case PieceSplitOutcome::PieceExists:
    case PieceSplitOutcome::PieceNotCreated:
      return MessageFor(SplitOutcome::OutputNotCreated);
    // With Written the pieces are whole and a later step failed, which the checksum text below
    // reports. A Cancelled that the user asked for never gets here, as SplitIntoPieces has already
    // returned Stopped.
    case PieceSplitOutcome::Written:
    case PieceSplitOutcome::Cancelled:
      break;
  }
  return MessageFor(SplitOutcome::ChecksumNotWritten);
}

}  // namespace

std::string FirstPieceOf(const std::string& sourcePath) {
  return FolderOf(sourcePath) + PieceFileName(sourcePath, 1);
}

bool OfferPieces(const std::string& refusal, const std::string& sourcePath) {
  // The names fill the text's "%s" marks in this order: first piece, second piece, checksum file.
  const std::string offer =
      FormatText(IDS_PIECES_OFFER, {PieceFileName(sourcePath, 1), PieceFileName(sourcePath, 2),
                                    FileNameOf(MakePieceChecksumFileName(sourcePath))});
  return AfxMessageBox(refusal + "\n\n" + offer, MB_YESNO | MB_DEFBUTTON2) == IDYES;
}

PiecesSplitEnd SplitIntoPieces(CDialog& dialog, CCopyRun& copy, int barId,
                               const std::string& sourcePath, std::uint32_t pieceSize,
                               const std::string& outputPath) {
  SplitRequest request;
  request.sourcePath = sourcePath;
  request.partSize = pieceSize;
  request.layout = LayoutRequest::Pieces;
  request.piecesName = PiecesNameIn(outputPath, sourcePath);
  request.minimumPieceSize = MIN_PART_SIZE;
  request.writeChecksums = true;
  request.leftovers = SplitLeftovers::Removed;
  PlannedSplit planned = PlanSplit(request);
  switch (planned.refusal) {
    case SplitRefusal::None:
      break;
    case SplitRefusal::PartSizeTooSmall:
      AfxMessageBox(MessageFor(SplitRequestCheck::PartSizeTooSmall), MB_OK);
      return PiecesSplitEnd::Refused;
    case SplitRefusal::SourceNotRegular:
      AfxMessageBox(MessageFor(SplitOutcome::SourceNotRegular), MB_ICONERROR);
      return PiecesSplitEnd::Refused;
    default:
      AfxMessageBox(MessageFor(SplitOutcome::SourceNotOpened), MB_ICONERROR);
      return PiecesSplitEnd::Refused;
  }
  // The plan is used only after the switch has let SplitRefusal::None through; the other refusals
  // have returned.
  SplitPlan& plan = *planned.plan;
  dialog.SetProgressRange(barId, 0, 100);
  dialog.SetProgressPos(barId, 0);

  // Refers into the plan and is read again for the closing message, so the request's name must
  // stay unchanged through the split.
  const std::string& name = plan.request.piecesName;
  PieceSetOptions names;
  names.writeChecksums = true;
  if (const std::optional<std::string> existing =
          FirstFileReplacedByPieces(name, plan.fileCount, names, plan.source->Identity());
      existing && !ConfirmReplace(*existing)) {
    return PiecesSplitEnd::Refused;
  }
  // Set only once the question is behind: it names just the first file in the way, and its Yes
  // stands for the whole set.
  plan.request.replace = true;

  CProgressBarSink progress(dialog, barId, copy.StopRequested(), BarMoves::ByBytes);
  SplitRun run;
  const bool stopped = copy.Run([&] { run = SplitSet(plan, progress, progress.UntilStopped()); });
  const PieceSetResult& result = run.pieces;
  // Both conditions count: a Yes that comes too late to cancel the pieces falls through and is
  // reported by what was really written.
  if (stopped && result.pieces.outcome == PieceSplitOutcome::Cancelled) {
    return PiecesSplitEnd::Stopped;
  }
  if (result.outcome != PieceSetOutcome::Written) {
    AfxMessageBox(FailureText(result), MB_ICONERROR);
    return PiecesSplitEnd::Failed;
  }
  dialog.SetProgressPos(barId, 100);
  const std::uint64_t count = result.pieces.pieceCount;
  // Only the first piece is shown with its folder; the last one, numbered by the count, lies
  // beside it.
  dialog.MessageBox(FormatText(IDS_PIECES_DONE, {sourcePath, FormatCount(count),
                                                 FolderOf(name) + PieceFileName(name, 1),
                                                 PieceFileName(name, count), result.checksumPath}),
                    nullptr, MB_OK);
  return PiecesSplitEnd::Done;
}

}  // namespace kelvora
