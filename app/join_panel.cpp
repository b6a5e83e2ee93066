// The join panel's handlers: choosing a head part, checking its set and running the join.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "app/main_dialog.h"
#include "app/messages.h"
#include "app/panel_text.h"
#include "engine/fs/file_io.h"
#include "engine/integrity/checksum_load.h"
#include "engine/ops/join_set.h"
#include "engine/ops/repair.h"
#include "engine/sets/inspect.h"
#include "engine/sets/set_on_disk.h"
#include "res/resource.h"

namespace kelvora {

namespace {

using panel_text::FormatInt;
using panel_text::FormatText;

// The warning for a join the set's checksum file (or the record standing in for it) stopped;
// empty for any other outcome.
std::string ChecksumWarning(const SetJoinResult& result) {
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
    default:
      return "";
  }
}

// The inspection of the join panel's set as found: its own, or the outcome of a head part that
// did not open or has no header.
PartSetInspection InspectionOf(const SetOnDisk& found) {
  if (found.lookup.set) {
    return found.lookup.set->inspection;
  }
  PartSetInspection inspection;
  inspection.outcome = found.lookup.failure == LookupFailure::NotAHeadPart
                           ? InspectionOutcome::BadSignature
                           : InspectionOutcome::HeadNotOpened;
  return inspection;
}

// The set of the head part at `path`, found once for a check or a join.
SetOnDisk FindJoinPanelSet(const std::string& path) {
  FindOptions options;
  options.givenIsHeadPart = true;
  return FindSetOnDisk(path, options);
}

// True when a join of the set found would replace the file at `outputPath`: the set is whole
// and the output a file with content that is none of the set's files, or a symbolic link (which
// the join replaces itself).
bool JoinWouldReplace(const SetOnDisk& found, const std::string& outputPath) {
  if (!found.lookup.set ||
      found.lookup.set->inspection.outcome != InspectionOutcome::AllPartsFound) {
    return false;  // the join refuses the set and replaces nothing
  }
  if (IsSymbolicLink(outputPath)) {
    return true;
  }
  std::vector<std::string> setFiles;
  for (const SetFile& file : found.lookup.set->files) {
    setFiles.push_back(file.path);
  }
  return WouldReplace(outputPath, setFiles);
}

// What the question before replacing adds for a link at the output path: the link is replaced,
// never what it points to. Empty for anything else.
std::string ReplaceNote(const std::string& outputPath) {
  std::error_code error;
  if (!IsSymbolicLink(outputPath)) {
    return "";
  }
  const std::string target = std::filesystem::read_symlink(outputPath, error).string();
  return FormatText(IDS_REPLACE_LINK, {outputPath, error ? std::string("?") : target});
}

// The path the join proposes for the rebuilt file: the original file's name kept in the set's
// reference (its checksum file, or the record standing in for it), in the head part's folder;
// else the name the set header gives.
std::string ProposedOutputPath(const SetOnDisk& found, const PartSetInspection& inspection) {
  const LoadedChecksums& reference = found.reference;
  const std::string& name = reference.checksums.source.name;
  if (reference.state != ChecksumFileState::Loaded || name.empty() || name == "." || name == ".." ||
      name.find('/') != std::string::npos) {
    return inspection.rebuiltName;
  }
  return reference.sourcePath;
}

// Asks the dialog between two blocks of a routine's work whether the user wants it stopped. The
// routine may ask from several threads at once: the thread that runs the dialog takes the user's
// input and the answer, the others read it.
class CStopAnswer {
 public:
  CStopAnswer(CDialog& dialog, const bool& stopRequested)
      : m_dialog(dialog), m_stopRequested(stopRequested), m_owner(std::this_thread::get_id()) {}

  [[nodiscard]] KeepGoing AsKeepGoing() {
    return [this] {
      if (std::this_thread::get_id() == m_owner) {
        m_dialog.TakePendingInput();
        if (m_stopRequested) {
          m_stopped = true;
        }
      }
      return !m_stopped.load();
    };
  }

 private:
  CDialog& m_dialog;
  const bool& m_stopRequested;
  std::thread::id m_owner;
  std::atomic<bool> m_stopped{false};
};

// Moves a dialog's progress bar from 0 to 100 with the bytes a routine has done of its whole.
class CByteBarSink final : public ProgressSink {
 public:
  CByteBarSink(CDialog& dialog, int barId) : m_dialog(dialog), m_barId(barId) {}
  void Moved(std::uint64_t done, std::uint64_t total, const std::string& /*currentFile*/) override {
    const int position = total == 0 ? 0 : static_cast<int>(std::min(done, total) * 100 / total);
    if (position != m_shown) {
      m_dialog.SetProgressPos(m_barId, position);
      m_shown = position;
    }
  }

 private:
  CDialog& m_dialog;
  int m_barId;
  int m_shown = -1;
};

// The verification of the set found when files of it are missing or damaged and its recovery
// parts can rebuild them; nothing otherwise. A set whose recovery parts cannot serve it is not
// hashed.
std::optional<SetCheck> RecoveryCanRebuild(const SetOnDisk& found, const KeepGoing& keepGoing) {
  // As `kelvora-cli join --repair`: a checksum file there that cannot be read is not replaced
  // from the record by a join; only a missing one is written again.
  const ChecksumFileState file = found.checksumFile.state;
  if (!found.HasReference() || found.reference.recoveryPaths.empty() || !found.RecoveryUsable() ||
      !found.links.empty() ||
      (file != ChecksumFileState::Loaded && file != ChecksumFileState::NotFound)) {
    return std::nullopt;
  }
  ProgressSink unreported;
  SetCheck check = VerifyFoundSet(found, unreported, keepGoing);
  const SetVerification& verification = check.verification;
  if (verification.outcome != VerificationOutcome::Checked || verification.SetIsWhole() ||
      !verification.Repairable()) {
    return std::nullopt;
  }
  return check;
}

// A file the repair could not rebuild or put in place, for its message.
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

// Which handler shows an inspection; the reactions differ slightly between them.
enum class Checker { Browse, Recheck, PreJoin };

// Shows what the inspection of the set found; true for a complete set.
bool ShowInspection(CMainDialog& dialog, const SetOnDisk& set, Checker checker) {
  const PartSetInspection found = InspectionOf(set);
  // A file of the set that is a symbolic link is named, never joined.
  if (set.lookup.set) {
    std::vector<std::string> names;
    for (const SetFile& file : set.lookup.set->files) {
      names.push_back(file.path);
    }
    if (const std::string link = set.FirstLinkOf(names); !link.empty()) {
      AfxMessageBox(FormatText(IDS_PART_IS_LINK, {link}), MB_OK);
      dialog.EnableWindow(IDC_JOIN_GO, false);
      dialog.EnableWindow(IDC_RECHECK, true);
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
      dialog.SetDlgItemText(IDC_JOIN_STATUS, FormatText(IDS_BAD_SIGNATURE_STATUS));
      return false;

    case InspectionOutcome::PartWrongSize:  // shown as found; the join refuses it
    case InspectionOutcome::AllPartsFound: {
      if (checker == Checker::Browse) {
        dialog.SetDlgItemText(IDC_JOIN_OUTPUT, ProposedOutputPath(set, found));
      }
      dialog.SetDlgItemText(IDC_ORIGINAL_SIZE, KilobytesText(found.totalSize - SET_HEADER_SIZE));
      dialog.SetDlgItemText(IDC_SET_PART_SIZE, KilobytesText(found.headPartSize));
      if (checker == Checker::Browse) {
        dialog.EnableWindow(IDC_RECHECK, false);
      }
      dialog.EnableWindow(IDC_JOIN_OUTPUT, true);
      const std::string count = FormatInt(found.partCount);
      dialog.SetDlgItemText(IDC_SET_COUNT, count);
      dialog.SetDlgItemText(IDC_FOUND_COUNT, count);
      dialog.SetDlgItemText(IDC_JOIN_STATUS, FormatText(IDS_READY_TO_JOIN));
      dialog.EnableWindow(IDC_JOIN_GO, true);
      if (checker == Checker::Recheck) {
        dialog.MessageBox(FormatText(IDS_ALL_PARTS_FOUND), nullptr, MB_OK);
      }
      return true;
    }

    case InspectionOutcome::PartsMissing:
      if (checker == Checker::Browse) {
        dialog.SetDlgItemText(IDC_JOIN_OUTPUT, ProposedOutputPath(set, found));
      }
      dialog.SetDlgItemText(IDC_ORIGINAL_SIZE, "");
      dialog.SetDlgItemText(IDC_SET_PART_SIZE, "");
      dialog.EnableWindow(IDC_JOIN_GO, false);
      if (checker == Checker::Browse) {
        dialog.EnableWindow(IDC_RECHECK, true);
      }
      dialog.WarnAboutSet(PartsMissingMessage(found.missingCount, found.rebuiltName));
      dialog.SetDlgItemText(IDC_SET_COUNT, FormatInt(found.partCount));
      dialog.SetDlgItemText(IDC_FOUND_COUNT, FormatInt(found.partCount - found.missingCount));
      dialog.SetDlgItemText(IDC_JOIN_STATUS, FormatText(IDS_PARTS_MISSING_STATUS));
      dialog.EnableWindow(IDC_JOIN_OUTPUT, false);
      return false;
  }
  return false;
}

}  // namespace

void CMainDialog::OnJoinBrowse() {
  CFileDialog chooser("*.dlv");
  chooser.SetInitialFolderOf(m_setPath);
  if (chooser.DoModal() != IDOK) {
    return;
  }
  OpenPartSet(chooser.GetPathName());
}

void CMainDialog::OpenPartSet(const std::string& path) {
  m_setPath = path;
  SetWindowText(IDC_SET_PATH, m_setPath);
  m_foundSet = FindJoinPanelSet(m_setPath);
  ShowInspection(*this, m_foundSet, Checker::Browse);
  RepairIfAccepted();
}

void CMainDialog::OnRecheck() {
  SetWindowText(IDC_SET_PATH, m_setPath);
  m_foundSet = FindJoinPanelSet(m_setPath);
  ShowInspection(*this, m_foundSet, Checker::Recheck);
  RepairIfAccepted();
}

void CMainDialog::WarnAboutSet(const std::string& warning) {
  m_offeredCheck.reset();
  if (!m_joiningRepairedSet) {
    CStopAnswer noStop(*this, m_stopRequested);
    m_offeredCheck = RecoveryCanRebuild(m_foundSet, noStop.AsKeepGoing());
  }
  if (!m_offeredCheck) {
    AfxMessageBox(warning, MB_OK);
    return;
  }
  m_repairAccepted = AfxMessageBox(warning + "\n\n" + FormatText(IDS_REPAIR_OFFER),
                                   MB_YESNO | MB_DEFBUTTON2) == IDYES;
}

void CMainDialog::RepairIfAccepted() {
  if (!m_repairAccepted || !m_offeredCheck) {
    m_repairAccepted = false;
    return;
  }
  m_repairAccepted = false;
  const SetCheck offered = std::move(*m_offeredCheck);
  m_offeredCheck.reset();
  SetProgressRange(IDC_JOIN_PROGRESS, 0, 100);
  SetProgressPos(IDC_JOIN_PROGRESS, 0);
  SetRepair repaired;
  CStopAnswer stop(*this, m_stopRequested);
  CByteBarSink progress(*this, IDC_JOIN_PROGRESS);
  const bool stopped =
      RunStoppable([&] { repaired = RepairCheckedSet(offered, progress, stop.AsKeepGoing()); });
  SetProgressPos(IDC_JOIN_PROGRESS, 0);
  switch (repaired.repair.outcome) {
    case RepairOutcome::Cancelled:
      if (stopped) {
        return;  // nothing was changed
      }
      break;
    case RepairOutcome::NothingToRepair:
    case RepairOutcome::Repaired:
      // Now whole: joined as the join button joins it, with nothing more to offer.
      m_joiningRepairedSet = true;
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

bool CMainDialog::PreJoinCheck() {
  SetWindowText(IDC_SET_PATH, m_setPath);
  m_foundSet = FindJoinPanelSet(m_setPath);
  return ShowInspection(*this, m_foundSet, Checker::PreJoin);
}

void CMainDialog::OnJoinGo() {
  if (!PreJoinCheck()) {
    EnableWindow(IDC_RECHECK, true);
    RepairIfAccepted();
    return;
  }
  SetProgressRange(IDC_JOIN_PROGRESS, 0, 100);
  SetProgressPos(IDC_JOIN_PROGRESS, 0);
  SetWindowText(IDC_SET_PATH, m_setPath);
  const std::string outputPath = GetDlgItemText(IDC_JOIN_OUTPUT);

  if (JoinWouldReplace(m_foundSet, outputPath) &&
      !ConfirmReplace(outputPath, ReplaceNote(outputPath))) {
    SetProgressPos(IDC_JOIN_PROGRESS, 0);
    return;
  }

  CProgressBarSink progress(*this, IDC_JOIN_PROGRESS, m_stopRequested);
  JoinOptions options;
  options.outputPath = outputPath;
  options.replace = true;
  options.givenIsHeadPart = true;
  SetJoinResult result;
  const bool stopped = RunStoppable(
      [&] { result = JoinFoundSet(m_foundSet, options, progress, progress.UntilStopped()); });
  if (stopped && result.outcome == JoinOutcome::Cancelled) {
    // The output path is as it was.
    SetProgressPos(IDC_JOIN_PROGRESS, 0);
    return;
  }
  if (const std::string warning = ChecksumWarning(result); !warning.empty()) {
    WarnAboutSet(warning);
    SetProgressPos(IDC_JOIN_PROGRESS, 0);
    RepairIfAccepted();
    return;
  }
  switch (result.outcome) {
    case JoinOutcome::BadSignature:
      AfxMessageBox(MessageFor(result.outcome), MB_OK);
      SetDlgItemText(IDC_JOIN_STATUS, FormatText(IDS_BAD_SIGNATURE_STATUS));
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
      EnableWindow(IDC_RECHECK, false);
      SetProgressPos(IDC_JOIN_PROGRESS, 100);
      MessageBox(JoinedMessage(result.partCount), nullptr, MB_OK);
      SetProgressPos(IDC_JOIN_PROGRESS, 0);
      return;
    case JoinOutcome::PartsMissing:
      EnableWindow(IDC_RECHECK, true);
      WarnAboutSet(PartsMissingMessage(result.missingCount, result.rebuiltName));
      SetDlgItemText(IDC_SET_COUNT, FormatInt(result.partCount));
      SetDlgItemText(IDC_FOUND_COUNT, FormatInt(result.partCount - result.missingCount));
      SetDlgItemText(IDC_JOIN_STATUS, FormatText(IDS_PARTS_MISSING_STATUS));
      SetProgressPos(IDC_JOIN_PROGRESS, 0);
      RepairIfAccepted();
      return;
    case JoinOutcome::PartWrongSize:
      WarnAboutSet(WrongPartSizeMessage(result.wrongSizedPart));
      SetProgressPos(IDC_JOIN_PROGRESS, 0);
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
      SetProgressPos(IDC_JOIN_PROGRESS, 0);
      return;
  }
}

}  // namespace kelvora
