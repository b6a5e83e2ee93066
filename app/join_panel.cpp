/*
 * Runs the join half of the main dialog around one stored set, m_foundSet, found from the file at
 * m_setPath. Browse, recheck and join each store a set and pass it to ShowFoundSet, which fills
 * the boxes and switches the buttons to match. Warnings go through WarnAboutSet, which may record
 * a Yes to a repair without acting on it. The handlers then call RepairIfAccepted last, after
 * their own display changes, because a successful repair starts a whole new join.
 */
#include "app/join_panel.h"

#include <string>
#include <utility>
#include <vector>

#include "app/join_support.h"
#include "app/messages.h"
#include "app/panel_text.h"
#include "engine/ops/join_set.h"
#include "engine/ops/repair.h"
#include "engine/sets/chosen_set.h"
#include "engine/sets/inspect.h"
#include "res/resource.h"

namespace kelvora {

using panel_text::FormatInt;
using panel_text::FormatText;

// Reads m_foundSet, so callers store the set first. The result tells OnJoinGo whether to go on,
// and it is also true for PartWrongSize. Only Browse proposes an output path, so one typed by the
// user survives a recheck and the check before a join.
bool CJoinPanel::ShowFoundSet(Checker checker) {
  const SetOnDisk& set = m_foundSet;
  const PanelFigures found = PanelFiguresOf(set);
  // A file of the set that is a symbolic link is named, never joined.
  if (set.lookup.set) {
    std::vector<std::string> names;
    for (const SetFile& file : set.lookup.set->files) {
      names.push_back(file.path);
    }
    // Tested before the outcome, so a link stops even a set with every file present. Recheck is
    // enabled for another look once the link is gone.
    if (const std::string link = set.FirstLinkOf(names); !link.empty()) {
      AfxMessageBox(FormatText(IDS_PART_IS_LINK, {link}), MB_OK);
      m_dialog.EnableWindow(IDC_JOIN_GO, false);
      m_dialog.EnableWindow(IDC_RECHECK, true);
      return false;
    }
  }
  switch (found.outcome) {
    case InspectionOutcome::HeadNotOpened:
      AfxMessageBox(checker == Checker::Browse ? FormatText(IDS_HEAD_NOT_OPENED)
                                               : MessageFor(JoinOutcome::HeadNotOpened),
                    MB_OK);
      return false;

    case InspectionOutcome::BadSignature:
      AfxMessageBox(MessageFor(JoinOutcome::BadSignature), MB_OK);
      m_dialog.SetDlgItemText(IDC_JOIN_STATUS, FormatText(IDS_BAD_SIGNATURE_STATUS));
      return false;

    case InspectionOutcome::PartWrongSize:  // shown as found; the join refuses it
    case InspectionOutcome::AllPartsFound:
      if (checker == Checker::Browse) {
        m_dialog.SetDlgItemText(IDC_JOIN_OUTPUT, SuggestedRebuiltPath(set));
      }
      m_dialog.SetDlgItemText(IDC_ORIGINAL_SIZE, found.originalSize);
      m_dialog.SetDlgItemText(IDC_SET_PART_SIZE, found.partSize);
      if (checker == Checker::Browse) {
        m_dialog.EnableWindow(IDC_RECHECK, false);
      }
      m_dialog.EnableWindow(IDC_JOIN_OUTPUT, true);
      m_dialog.SetDlgItemText(IDC_SET_COUNT, found.fileCount);
      m_dialog.SetDlgItemText(IDC_FOUND_COUNT, found.fileCount);
      m_dialog.SetDlgItemText(IDC_JOIN_STATUS, FormatText(IDS_READY_TO_JOIN));
      m_dialog.EnableWindow(IDC_JOIN_GO, true);
      if (checker == Checker::Recheck) {
        m_dialog.MessageBox(FormatText(IDS_ALL_PARTS_FOUND), nullptr, MB_OK);
      }
      return true;

    case InspectionOutcome::PartsMissing:
      if (checker == Checker::Browse) {
        m_dialog.SetDlgItemText(IDC_JOIN_OUTPUT, SuggestedRebuiltPath(set));
      }
      m_dialog.SetDlgItemText(IDC_ORIGINAL_SIZE, "");
      m_dialog.SetDlgItemText(IDC_SET_PART_SIZE, "");
      m_dialog.EnableWindow(IDC_JOIN_GO, false);
      // The other two checkers need no change here: Recheck was started with this very button, and
      // OnJoinGo enables it when its check fails.
      if (checker == Checker::Browse) {
        m_dialog.EnableWindow(IDC_RECHECK, true);
      }
      // This only asks and keeps the answer. The repair waits until the caller has the boxes below
      // filled in.
      WarnAboutSet(PartsMissingMessage(found.missingCount, found.rebuiltName));
      m_dialog.SetDlgItemText(IDC_SET_COUNT, found.fileCount);
      m_dialog.SetDlgItemText(IDC_FOUND_COUNT, found.foundCount);
      m_dialog.SetDlgItemText(IDC_JOIN_STATUS, FormatText(IDS_PARTS_MISSING_STATUS));
      m_dialog.EnableWindow(IDC_JOIN_OUTPUT, false);
      return false;
  }
  return false;
}

void CJoinPanel::OnJoinBrowse() {
  CFileDialog chooser("*.dlv");
  chooser.SetInitialFolderOf(m_setPath);
  // Cancelling keeps the set shown before.
  if (chooser.DoModal() != IDOK) {
    return;
  }
  OpenPartSet(chooser.GetPathName());
}

void CJoinPanel::OpenPartSet(const std::string& path) {
  OpenFoundSet(path, FindSetOfChosenFile(path));
}

void CJoinPanel::OpenFoundSet(const std::string& path, SetOnDisk found) {
  m_setPath = path;
  m_dialog.SetWindowText(IDC_SET_PATH, m_setPath);
  // Stored before the two calls below, which read the member.
  m_foundSet = std::move(found);
  ShowFoundSet(Checker::Browse);
  RepairIfAccepted();
}

// Searches the disk again from the same path, so files added or removed since the last look are
// noticed.
void CJoinPanel::OnRecheck() {
  m_dialog.SetWindowText(IDC_SET_PATH, m_setPath);
  m_foundSet = FindSetOfChosenFile(m_setPath);
  ShowFoundSet(Checker::Recheck);
  RepairIfAccepted();
}

void CJoinPanel::WarnAboutSet(const std::string& warning) {
  // Drops the check of an earlier warning, so that a Yes can only apply to the set as it is now.
  m_offeredCheck.reset();
  // The join after a repair gets the plain warning and no second offer, which keeps repair and
  // join from calling each other without end.
  if (!m_joiningRepairedSet) {
    // The verification runs right here and can take long; the dialog takes its pending input
    // between blocks.
    CStopAnswer noStop(m_dialog, m_copy.StopRequested());
    m_offeredCheck = RecoveryCanRebuild(m_foundSet, noStop.AsKeepGoing());
  }
  if (!m_offeredCheck) {
    AfxMessageBox(warning, MB_OK);
    return;
  }
  // No is the default button, so pressing Enter alone starts no repair.
  m_repairAccepted = AfxMessageBox(warning + "\n\n" + FormatText(IDS_REPAIR_OFFER),
                                   MB_YESNO | MB_DEFBUTTON2) == IDYES;
}

void CJoinPanel::RepairIfAccepted() {
  // Both are needed: a Yes without a check leaves nothing to repair from.
  if (!m_repairAccepted || !m_offeredCheck) {
    m_repairAccepted = false;
    return;
  }
  // The answer and the check are used up before the work starts, so one Yes gives one repair, even
  // though OnJoinGo below comes back to this method.
  m_repairAccepted = false;
  const SetCheck offered = std::move(*m_offeredCheck);
  m_offeredCheck.reset();
  m_dialog.SetProgressRange(IDC_JOIN_PROGRESS, 0, 100);
  m_dialog.SetProgressPos(IDC_JOIN_PROGRESS, 0);
  SetRepair repaired;
  CStopAnswer stop(m_dialog, m_copy.StopRequested());
  CByteBarSink progress(m_dialog, IDC_JOIN_PROGRESS);
  const bool stopped =
      m_copy.Run([&] { repaired = RepairCheckedSet(offered, progress, stop.AsKeepGoing()); });
  m_dialog.SetProgressPos(IDC_JOIN_PROGRESS, 0);
  switch (repaired.repair.outcome) {
    case RepairOutcome::Cancelled:
      // A cancelled repair ends silently only if the run was stopped as well; otherwise it is
      // reported below as a failure.
      if (stopped) {
        return;  // nothing was changed
      }
      break;
    case RepairOutcome::NothingToRepair:
    case RepairOutcome::Repaired:
      // Now whole: joined as the join button joins it, with nothing more to offer.
      m_joiningRepairedSet = true;
      // OnJoinGo finds the set anew, so it works on the repaired files and not on the set stored
      // before the repair.
      OnJoinGo();
      m_joiningRepairedSet = false;
      return;
    case RepairOutcome::TooManyLost:
    case RepairOutcome::RebuildFailed:
    case RepairOutcome::RebuiltDiffers:
    case RepairOutcome::NotPutInPlace:
    case RepairOutcome::FileIsLink:
      break;
  }
  AfxMessageBox(FormatText(IDS_REPAIR_FAILED, {UnrepairedFile(repaired)}), MB_OK);
}

// The files may have changed since the set was last shown, so the join relies on a fresh search.
bool CJoinPanel::PreJoinCheck() {
  m_dialog.SetWindowText(IDC_SET_PATH, m_setPath);
  m_foundSet = FindSetOfChosenFile(m_setPath);
  return ShowFoundSet(Checker::PreJoin);
}

// Checks the set, asks before replacing a file, joins, then reports. The report goes in order: a
// stop by the user, a checksum warning, and last the plain outcome.
void CJoinPanel::OnJoinGo() {
  // A true result also means that m_foundSet holds a set: without one the outcome is BadSignature
  // or HeadNotOpened, and both give false. The code below dereferences lookup.set on that ground.
  if (!PreJoinCheck()) {
    m_dialog.EnableWindow(IDC_RECHECK, true);
    RepairIfAccepted();
    return;
  }
  m_dialog.SetProgressRange(IDC_JOIN_PROGRESS, 0, 100);
  m_dialog.SetProgressPos(IDC_JOIN_PROGRESS, 0);
  m_dialog.SetWindowText(IDC_SET_PATH, m_setPath);
  // Read after the check, which leaves this box's text alone when it runs before a join.
  const std::string outputPath = m_dialog.GetDlgItemText(IDC_JOIN_OUTPUT);

  if (JoinWouldReplace(m_foundSet, outputPath) &&
      !ConfirmReplace(outputPath, ReplaceNote(outputPath))) {
    m_dialog.SetProgressPos(IDC_JOIN_PROGRESS, 0);
    return;
  }

  // A part set's bar counts the format's blocks; other sets' bars count bytes.
  const bool partSet = m_foundSet.lookup.set->kind == SetKind::Kelvora;
  CProgressBarSink progress(m_dialog, IDC_JOIN_PROGRESS, m_copy.StopRequested(),
                            partSet ? BarMoves::ByPosition : BarMoves::ByBytes);
  JoinOptions options;
  options.outputPath = outputPath;
  // The question above has been asked wherever JoinWouldReplace called for it.
  options.replace = true;
  options.givenIsHeadPart = true;
  SetJoinResult result;
  const bool stopped = m_copy.Run(
      [&] { result = JoinFoundSet(m_foundSet, options, progress, progress.UntilStopped()); });
  // Both conditions matter: a stop that came too late to cancel leaves another outcome, which is
  // still reported.
  if (stopped && result.outcome == JoinOutcome::Cancelled) {
    // The output path is as it was.
    m_dialog.SetProgressPos(IDC_JOIN_PROGRESS, 0);
    return;
  }
  // Comes before the switch so that a damaged part, for example, gets a warning naming the file
  // and a possible repair offer instead of the general message.
  if (const std::string warning = ChecksumWarning(result); !warning.empty()) {
    WarnAboutSet(warning);
    m_dialog.SetProgressPos(IDC_JOIN_PROGRESS, 0);
    RepairIfAccepted();
    return;
  }
  if (!partSet) {
    // Only a part set's head part counts its files.
    const PanelFigures figures = PanelFiguresOf(m_foundSet);
    // JoinedMessage and PartsMissingMessage below use these two values.
    result.partCount = figures.partCount;
    result.rebuiltName = figures.rebuiltName;
  }
  switch (result.outcome) {
    case JoinOutcome::BadSignature:
      AfxMessageBox(MessageFor(result.outcome), MB_OK);
      m_dialog.SetDlgItemText(IDC_JOIN_STATUS, FormatText(IDS_BAD_SIGNATURE_STATUS));
      return;
    case JoinOutcome::HeadNotOpened:
    case JoinOutcome::OutputNotCreated:
    case JoinOutcome::NotASet:
    case JoinOutcome::PartIsLink:
    case JoinOutcome::NoOutputName:
    case JoinOutcome::OutputIsDirectory:
      // Nothing has been written and the bar still stands at 0.
      AfxMessageBox(MessageFor(result.outcome), MB_OK);
      return;
    case JoinOutcome::Joined:
      m_dialog.EnableWindow(IDC_RECHECK, false);
      m_dialog.SetProgressPos(IDC_JOIN_PROGRESS, 100);
      // The bar stays full while the box is open and drops back to 0 once it is closed.
      m_dialog.MessageBox(JoinedMessage(result.partCount), nullptr, MB_OK);
      m_dialog.SetProgressPos(IDC_JOIN_PROGRESS, 0);
      return;
    case JoinOutcome::PartsMissing:
      m_dialog.EnableWindow(IDC_RECHECK, true);
      WarnAboutSet(PartsMissingMessage(result.missingCount, result.rebuiltName));
      m_dialog.SetDlgItemText(IDC_SET_COUNT, FormatInt(result.partCount));
      // With 5 files in the set and 2 missing, this shows 3.
      m_dialog.SetDlgItemText(IDC_FOUND_COUNT, FormatInt(result.partCount - result.missingCount));
      m_dialog.SetDlgItemText(IDC_JOIN_STATUS, FormatText(IDS_PARTS_MISSING_STATUS));
      m_dialog.SetProgressPos(IDC_JOIN_PROGRESS, 0);
      // Comes last, since the repair can run a complete join that writes to the same boxes and
      // bar.
      RepairIfAccepted();
      return;
    case JoinOutcome::PartWrongSize:
      WarnAboutSet(WrongPartSizeMessage(result.wrongSizedPart));
      m_dialog.SetProgressPos(IDC_JOIN_PROGRESS, 0);
      RepairIfAccepted();
      return;
    case JoinOutcome::OutputIsInput:
    case JoinOutcome::ReadFailed:
    case JoinOutcome::WriteFailed:
    case JoinOutcome::SetFilesShared:
    case JoinOutcome::PartChanged:
    case JoinOutcome::PartReplaced:
    case JoinOutcome::Cancelled:
    case JoinOutcome::Unverified:
    case JoinOutcome::OutputExists:
    case JoinOutcome::PartNotOpened:
    case JoinOutcome::ChecksumFileDamaged:
    case JoinOutcome::RecordNotUsed:
    case JoinOutcome::PartDamaged:
    case JoinOutcome::RebuiltDiffers:
      AfxMessageBox(MessageFor(result.outcome), MB_OK);
      m_dialog.SetProgressPos(IDC_JOIN_PROGRESS, 0);
      return;
  }
}

}  // namespace kelvora
