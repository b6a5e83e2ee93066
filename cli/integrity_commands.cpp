#include "cli/integrity_commands.h"

#include "cli/command_json.h"
#include "cli/par2_commands.h"
#include "cli/progress_bar.h"
#include "cli/signals.h"
#include "engine/ops/renamed_files.h"
#include "engine/sets/set_listing.h"

namespace kelvora::cli {

namespace {

// "kelvora-cli: PATH: reason" on standard error.
void PrintError(const Console& console, const std::string& path, const std::string& reason) {
  cli::PrintError(console.err, path, reason);
}

void PrintOut(const Console& console, const std::string& text) {
  if (!console.quiet) {
    std::fprintf(console.out, "%s\n", text.c_str());
  }
}

std::string Plural(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// What became of the recovery parts' record, for a line of verify and repair; nothing when it
// is used or there is none.
std::optional<std::string> RecordStandingText(const SetOnDisk& found) {
  switch (found.recordStanding) {
    case RecordStanding::NoRecord:
    case RecordStanding::Used:
      return std::nullopt;
    case RecordStanding::Disagrees:
      return "its record describes another set than the checksum file does (stale, or from "
             "another split): not used, and its recovery parts cannot repair this set";
    case RecordStanding::Unfit:
      return "its record describes a set the head part and the files here do not (another "
             "count or size, or the original named as a file of the set): not used";
    case RecordStanding::Conflicting:
      return "the recovery parts carry records that differ from each other and no checksum "
             "file decides between them: none is used";
    case RecordStanding::Refused:
      return "its record is refused (damaged, or not one this program reads): not used";
  }
  return std::nullopt;
}

// Says why the checksum file of the file `given` cannot be used; false when it can. With nothing
// to stand in for it, a file given that is not there is named, not the checksum file it would
// have.
bool ReportUnusable(const LoadedChecksums& loaded, const SetOnDisk& found, const std::string& given,
                    const Console& console) {
  if (loaded.state == ChecksumFileState::Loaded) {
    return false;
  }
  if (const std::optional<std::string> record = RecordStandingText(found)) {
    PrintError(console, found.recordPath, *record);
  }
  switch (loaded.state) {
    case ChecksumFileState::Loaded:
      return false;
    case ChecksumFileState::NotFound:
      if (found.recordStanding == RecordStanding::NoRecord && !MeasureSetFile(given).present) {
        PrintError(console, given, WhyNotReadable(given));
        return true;
      }
      PrintError(console, loaded.path,
                 found.recordStanding == RecordStanding::NoRecord
                     ? "no checksum file (split writes one unless --no-checksum)"
                     : "no checksum file, and no record of the recovery parts to stand in for it");
      return true;
    case ChecksumFileState::Unreadable:
      PrintError(
          console, loaded.path,
          "checksum file cannot be read: " + SystemReason(loaded.error) + "; nothing was checked");
      return true;
    case ChecksumFileState::Link:
      PrintError(console, loaded.path,
                 "is a symbolic link: not read as the checksum file, and never written "
                 "through; nothing was checked (put the file itself there)");
      return true;
    case ChecksumFileState::Damaged:
      PrintError(console, loaded.path,
                 ChecksumFileRefusal(loaded.strayNames) +
                     " (kelvora-cli join --no-verify joins without checking)");
      return true;
  }
  return true;
}

const char* StateText(FileState state) {
  switch (state) {
    case FileState::Good:
      return "OK";
    case FileState::Damaged:
      return "damaged";
    case FileState::Missing:
      return "missing";
  }
  return "";
}

// The most byte ranges a damaged file's line names.
constexpr std::size_t MAX_RANGES_NAMED = 4;

// "2 damaged blocks (bytes 0-65535, 131072-140000)": adjacent blocks make one range.
// The blocks a file lacks (lostBlocks) count and read as damaged blocks after the listed ones.
std::string BlocksText(const CheckedFile& file) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  const auto add = [&ranges](std::uint64_t begin, std::uint64_t end) {
    if (!ranges.empty() && ranges.back().second == begin) {
      ranges.back().second = end;
    } else {
      ranges.emplace_back(begin, end);
    }
  };
  for (const DamagedBlock& block : file.damagedBlocks) {
    add(block.begin, block.end);
  }
  if (!file.lostBlocks.Empty()) {
    add(file.lostBlocks.begin, file.lostBlocks.end);
  }
  std::string text = std::to_string(file.DamagedBlockCount()) +
                     (file.DamagedBlockCount() == 1 ? " damaged block" : " damaged blocks") +
                     " (bytes ";
  for (std::size_t i = 0; i < ranges.size() && i < MAX_RANGES_NAMED; ++i) {
    text += (i > 0 ? ", " : "") + std::to_string(ranges[i].first) + "-" +
            std::to_string(ranges[i].second - 1);
  }
  return text + (ranges.size() > MAX_RANGES_NAMED ? ", ...)" : ")");
}

// Names each file that does not verify, on standard output, and on a line of its own the
// damaged blocks of a damaged file when the recovery parts locate them. A file that is a
// symbolic link is named as one: it was not read.
void ListLostFiles(const SetVerification& verification, const SetOnDisk& found,
                   const Console& console) {
  for (const auto* group : {&verification.setFiles, &verification.recoveryParts}) {
    for (const CheckedFile& file : *group) {
      if (file.state == FileState::Good) {
        continue;
      }
      if (!found.FirstLinkOf({file.path}).empty()) {
        std::fprintf(console.out, "%s: is a symbolic link (not read, never written through)\n",
                     Quote(file.path).c_str());
        continue;
      }
      std::fprintf(console.out, "%s: %s\n", Quote(file.path).c_str(), StateText(file.state));
      if (file.state == FileState::Damaged && file.DamagedBlockCount() > 0) {
        std::fprintf(console.out, "%s: %s\n", Quote(file.path).c_str(), BlocksText(file).c_str());
      }
    }
  }
}

// What the checksum file is when the recovery parts stand in for it; nothing when it is whole.
std::optional<std::string> StaleChecksumFileText(const SetVerification& verification) {
  if (!verification.ChecksumFileIsStale()) {
    return std::nullopt;
  }
  switch (verification.checksumFile) {
    case ChecksumFileState::Link:
      return std::string(
          "is a symbolic link: not read, and never written through; the "
          "recovery parts describe the set (put a file there, or remove the link "
          "and repair)");
    case ChecksumFileState::Unreadable:
      return std::string(
          "cannot be read; the recovery parts describe the set, and repair "
          "writes it again");
    case ChecksumFileState::NotFound:
      return std::string(
          "missing; the recovery parts describe the set, and repair writes it "
          "again");
    case ChecksumFileState::Damaged:
    case ChecksumFileState::Loaded:
      break;
  }
  return std::string("damaged; the recovery parts describe the set, and repair writes it again");
}

// How close the set is to beyond repair: the worst stripe row's damaged blocks against the
// recovery blocks every row has.
std::string MarginText(const SetVerification& verification) {
  return "the worst stripe row has " +
         Plural(verification.worstRow, "damaged block", "damaged blocks") + " of the " +
         std::to_string(verification.RecoveryCount()) + " a row can lose";
}

std::string LossText(const SetVerification& verification) {
  const auto fileCount =
      static_cast<int>(verification.setFiles.size() + verification.recoveryParts.size());
  return std::to_string(verification.lostCount) + " of " + std::to_string(fileCount) +
         " files missing or damaged, " +
         Plural(static_cast<int>(verification.recoveryParts.size()), "recovery part",
                "recovery parts");
}

// Why a set with files lost cannot be repaired, when it carries nothing to repair them from.
constexpr const char* NO_RECOVERY_PARTS = "the set has no recovery parts to repair it from";
// When its recovery parts describe another set than its reference.
constexpr const char* NOT_USABLE =
    "its recovery parts cannot repair it: their record is not the set's (see above)";
// When the checksum file lists a recovery part that the record calls whole with other bytes.
constexpr const char* LINES_DISAGREE =
    "the checksum file's lines for the recovery parts disagree with the parts themselves; a "
    "repair cannot make them agree";

// "kelvora-cli: interrupted; `left`"; the exit status that says so.
int ReportStopped(const Console& console, const std::string& left) {
  PrintError(console, "", StopReason() + "; " + left);
  return StoppedExitStatus();
}

// Names each file put back from a copy found under another name; the exit status when one
// could not be put back.
std::optional<int> ReportCopies(const RepairWithCopies& withCopies, const Console& console) {
  for (const RenamedCopy& copy : withCopies.restored) {
    PrintOut(console, Quote(copy.path) + ": put back from " + Quote(copy.foundAs) +
                          " (found by its content, checked against its checksum)");
  }
  if (withCopies.failedPath.empty()) {
    return std::nullopt;
  }
  PrintError(console, withCopies.failedPath,
             withCopies.error < 0
                 ? std::string("its copy changed while it was read; left alone")
                 : "could not be put back from its copy: " + SystemReason(withCopies.error));
  return EXIT_FAILED;
}

}  // namespace

std::optional<int> ReportRepair(const SetRepair& repaired, const Console& console) {
  const RepairResult& result = repaired.repair;
  switch (result.outcome) {
    case RepairOutcome::NothingToRepair:
      return std::nullopt;
    case RepairOutcome::Repaired:
      for (const std::string& path : result.rebuilt) {
        PrintOut(console, Quote(path) + ": rebuilt and verified");
      }
      if (result.checksumFileWritten) {
        PrintOut(console, Quote(repaired.loaded.path) + ": written again from the recovery parts");
      }
      return std::nullopt;
    case RepairOutcome::TooManyLost:
      ListLostFiles(repaired.verification, repaired.found, console);
      if (const std::optional<std::string> record = RecordStandingText(repaired.found);
          record && !repaired.verification.RecoveryUsable()) {
        PrintError(console, repaired.found.recordPath, *record);
      }
      PrintError(console, repaired.loaded.path,
                 LossText(repaired.verification) + ": " +
                     (repaired.verification.recoveryParts.empty() ? NO_RECOVERY_PARTS
                      : !repaired.verification.RecoveryUsable()   ? std::string(NOT_USABLE)
                      : !repaired.verification.checksumFileAgrees ? std::string(LINES_DISAGREE)
                      : repaired.verification.record
                          ? "too many to repair (" + MarginText(repaired.verification) + ")"
                          : std::string("too many to repair")) +
                     "; nothing changed");
      return EXIT_FAILED;
    case RepairOutcome::RebuildFailed:
      PrintError(console, result.path,
                 result.error != 0
                     ? "could not be rebuilt: " + SystemReason(result.error) + "; nothing changed"
                     : std::string("could not be read or written; nothing changed"));
      return EXIT_FAILED;
    case RepairOutcome::FileIsLink:
      PrintError(console, result.path,
                 "is a symbolic link; a repair writes through no link, so nothing changed (put "
                 "the file itself there)");
      return EXIT_FAILED;
    case RepairOutcome::RebuiltDiffers:
      PrintError(console, result.path, "rebuilt file does not verify; nothing changed");
      return EXIT_FAILED;
    case RepairOutcome::NotPutInPlace:
      PrintError(console, result.path,
                 "could not be replaced by its rebuilt file" +
                     (result.error != 0 ? ": " + SystemReason(result.error) : std::string()) +
                     (result.rebuilt.empty()
                          ? std::string("; nothing changed")
                          : "; already rebuilt: " + std::to_string(result.rebuilt.size()) +
                                (result.rebuilt.size() == 1 ? " file" : " files")));
      return EXIT_FAILED;
    case RepairOutcome::Cancelled:
      return ReportStopped(console, "nothing changed in the set");
  }
  return EXIT_FAILED;
}

int RunVerify(const std::string& file, const Console& console) {
  InstallStopSignals();
  const SetOnDisk found = FindSetOnDisk(file, FindOptions{.withPar2 = true});
  if (found.par2Standing != Par2Standing::NoPar2) {
    return RunPar2Verify(found, file, console);
  }
  BarSink progress(console.err, console.showProgress);
  const SetCheck check = VerifyFoundSet(found, progress, NoStopSignal);
  progress.Finish(check.verification.outcome == VerificationOutcome::Checked);
  if (console.report != nullptr) {
    ReportVerify(*console.report, check);
  }
  const int status = ReportVerification(check, file, console);
  for (const RenamedCopy& copy : FindRenamedCopies(check, NoStopSignal)) {
    std::fprintf(console.out,
                 "%s: holds %s whole (found by its content): kelvora-cli repair puts it back\n",
                 Quote(copy.foundAs).c_str(), Quote(copy.path).c_str());
  }
  return status;
}

int ReportVerification(const SetCheck& check, const std::string& file, const Console& console) {
  const LoadedChecksums& loaded = check.loaded;
  if (ReportUnusable(loaded, check.found, file, console)) {
    return EXIT_FAILED;
  }
  const SetVerification& verification = check.verification;
  if (verification.outcome == VerificationOutcome::Cancelled) {
    return ReportStopped(console, "the set was not fully verified; nothing was written");
  }
  ListLostFiles(verification, check.found, console);
  if (const std::optional<std::string> record = RecordStandingText(check.found)) {
    std::fprintf(console.out, "%s: %s\n", Quote(check.found.recordPath).c_str(), record->c_str());
  }
  if (const std::optional<std::string> stale = StaleChecksumFileText(verification)) {
    std::fprintf(console.out, "%s: %s\n", Quote(loaded.path).c_str(), stale->c_str());
  }
  if (!verification.checksumFileAgrees) {
    std::fprintf(console.out, "%s: %s\n", Quote(loaded.path).c_str(), LINES_DISAGREE);
  }
  // A set with no damaged block has no margin to tell.
  if (verification.record && verification.worstRow > 0) {
    std::fprintf(console.out, "%s: %s\n", Quote(loaded.path).c_str(),
                 MarginText(verification).c_str());
  }
  const bool sourceDiffers = verification.source.state == FileState::Damaged;
  if (sourceDiffers) {
    std::fprintf(console.out,
                 "%s: changed since the split: differs from the file the set was made of\n",
                 Quote(verification.source.path).c_str());
  }
  if (verification.SetIsWhole()) {
    PrintOut(console,
             Quote(loaded.path) + ": all " +
                 std::to_string(verification.setFiles.size() + verification.recoveryParts.size()) +
                 " files verified");
    return EXIT_DONE;
  }
  // A repair is offered only where one can succeed.
  const bool linked = !check.found.links.empty();
  std::fprintf(console.out, "%s: %s: %s\n", Quote(loaded.path).c_str(),
               LossText(verification).c_str(),
               verification.recoveryParts.empty() ? NO_RECOVERY_PARTS
               : !verification.RecoveryUsable()   ? NOT_USABLE
               : !verification.checksumFileAgrees ? "a repair cannot make them agree"
               : linked ? ("a symbolic link at " + Quote(check.found.links.front()) +
                           " stops a repair; put the file itself there")
                              .c_str()
               : verification.Repairable()
                   ? ("can be repaired: kelvora-cli repair " + Quote(loaded.path)).c_str()
                   : "too many to repair");
  return EXIT_FAILED;
}

int RunRepair(const std::string& file, const Console& console) {
  InstallStopSignals();
  const SetOnDisk found = FindSetOnDisk(file, FindOptions{.withPar2 = true});
  if (found.par2Standing != Par2Standing::NoPar2) {
    return RunPar2Repair(found, file, console);
  }
  BarSink progress(console.err, console.showProgress);
  const RepairWithCopies withCopies = RepairFoundSetWithCopies(found, progress, NoStopSignal);
  const SetRepair& repaired = withCopies.repair;
  progress.Finish(repaired.repair.outcome == RepairOutcome::Repaired ||
                  repaired.repair.outcome == RepairOutcome::NothingToRepair);
  if (console.report != nullptr) {
    ReportRepair(*console.report, repaired);
  }
  if (ReportUnusable(repaired.loaded, repaired.found, file, console)) {
    return EXIT_FAILED;
  }
  if (const std::optional<int> status = ReportCopies(withCopies, console)) {
    return *status;
  }
  if (const std::optional<int> status = ReportRepair(repaired, console)) {
    return *status;
  }
  PrintOut(console, Quote(repaired.loaded.path) + ": every file of the set verifies");
  return EXIT_DONE;
}

std::optional<int> RepairFoundBeforeJoin(const SetOnDisk& found, const Console& console) {
  InstallStopSignals();
  // A join checks against the set's reference: a checksum file there that cannot be used is the
  // join's to report, and only `repair` writes it again. A lost one is written again here from
  // the recovery parts' record, so the join that follows is checked rather than blind.
  if (found.par2Standing == Par2Standing::Used) {
    return RepairWithPar2BeforeJoin(found, console);
  }
  const ChecksumFileState state = found.checksumFile.state;
  if (state == ChecksumFileState::Damaged || state == ChecksumFileState::Unreadable ||
      state == ChecksumFileState::Link) {
    return std::nullopt;
  }
  if (!found.HasReference()) {
    if (!found.lookup.set) {
      return std::nullopt;  // the join says why it finds no set
    }
    if (const std::optional<std::string> record = RecordStandingText(found)) {
      // The join that follows refuses a set it has nothing to check against.
      PrintError(console, found.recordPath, *record);
      return std::nullopt;
    }
    // A join asked to repair promises the original file: unchecked, it could not keep that.
    PrintError(
        console,
        found.lookup.set->kind == SetKind::Alphabetic ? found.givenPath : found.reference.path,
        std::string(found.lookup.set->kind == SetKind::Alphabetic
                        ? "GNU split's pieces carry no checksums"
                        : "no checksum file and no record of the recovery parts") +
            ": nothing to repair from or to check the join against; nothing was written "
            "(join without --repair joins unchecked)");
    return EXIT_FAILED;
  }
  ProgressSink unreported;
  const RepairWithCopies withCopies = RepairFoundSetWithCopies(found, unreported, NoStopSignal);
  const SetRepair& repaired = withCopies.repair;
  if (repaired.loaded.state != ChecksumFileState::Loaded) {
    return std::nullopt;
  }
  if (const std::optional<int> status = ReportCopies(withCopies, console)) {
    return status;
  }
  return ReportRepair(repaired, console);
}

std::optional<int> RepairBeforeJoin(const std::string& file, const Console& console) {
  return RepairFoundBeforeJoin(FindSetOnDisk(file, FindOptions{.withPar2 = true}), console);
}

}  // namespace kelvora::cli
