/*
 * Runs verify and repair on a set found on disk together with a PAR2 set, and turns the engine's
 * results into console lines and an exit status. Each entry point calls the engine with a progress
 * sink and the stop signal's check, then passes the result to the reporting helpers in the unnamed
 * namespace. Those write errors to console.err and findings to console.out, while the text helpers
 * just build strings. The PAR2 set's standing decides the path: the parsed set is listed once it
 * counts as used, and otherwise a line says why it was set aside. A verification reports the
 * checksum reference before the PAR2 set, and the worse of the two statuses becomes the result.
 */
#include "cli/par2_commands.h"

#include <algorithm>

#include "cli/command_json.h"
#include "cli/integrity_commands.h"
#include "cli/progress_bar.h"
#include "cli/signals.h"
#include "engine/ops/par2_check.h"

namespace kelvora::cli {

namespace {

using par2::Par2FileState;
using par2::Par2LoadOutcome;
using par2::Par2RepairOutcome;

// Carries the success lines, which --quiet drops. Lists of damaged files are written to
// console.out directly, so they still appear under --quiet.
void PrintOut(const Console& console, const std::string& text) {
  if (!console.quiet) {
    std::fprintf(console.out, "%s\n", text.c_str());
  }
}

// `left` says what state the files are in. The status comes from StoppedExitStatus, not
// EXIT_FAILED, so a caller of the tool can tell a stop from a failed check.
int ReportStopped(const Console& console, const std::string& left) {
  PrintError(console.err, "", "stopped by signal " + std::to_string(StopSignal()) + "; " + left);
  return StoppedExitStatus();
}

// The link test comes before the load outcome, so a link is named as one whatever par2Load holds.
std::string Par2NotLoadedText(const SetOnDisk& found) {
  if (found.par2IsLink) {
    return "is a symbolic link: not read as a PAR2 file (put the file itself there)";
  }
  switch (found.par2Load) {
    case Par2LoadOutcome::Loaded:
      break;
    case Par2LoadOutcome::NotOpened:
      return WhyNotReadable(found.par2Path);
    case Par2LoadOutcome::NoMainPacket:
      return "holds no intact PAR2 main packet: not a PAR2 file, or every copy of it is damaged";
    case Par2LoadOutcome::MissingFiles:
      return "the PAR2 set lacks an intact description of a file it protects";
    case Par2LoadOutcome::TooLarge:
      return "describes more blocks or bytes than a PAR2 set may hold: refused";
    case Par2LoadOutcome::Inconsistent:
      return "holds PAR2 packets that contradict each other: refused";
    case Par2LoadOutcome::ReadFailed:
      return "could not be read in full";
    case Par2LoadOutcome::Cancelled:
      return "not read: stopped";
  }
  // Reached for Loaded, which has no failure to describe; the other listed outcomes have returned
  // by now.
  return "not used";
}

constexpr const char* PAR2_DISAGREES =
    "the PAR2 set's MD5s describe other files than the checksum file, which comes first: the "
    "PAR2 set is not used (stale, or from another set)";

// Says what became of a PAR2 set that is not used; nothing for one that is.
void ReportPar2Standing(const SetOnDisk& found, Par2Standing standing, const Console& console) {
  // NoPar2 and Used print nothing here; both are handled by the callers.
  if (standing == Par2Standing::NotLoaded) {
    PrintError(console.err, found.par2Path, Par2NotLoadedText(found));
  } else if (standing == Par2Standing::Disagrees) {
    PrintError(console.err, found.par2Path, PAR2_DISAGREES);
  }
}

// No text means the file needs no line, which is how ListPar2Files skips good files. For a damaged
// file a wrong length is told before the block count: 900 bytes against a length of 1000 gives
// "damaged: 900 bytes, the PAR2 set says 1000", while an equal length with 2 bad slices of 10
// gives "damaged: 2 of 10 blocks differ".
std::optional<std::string> Par2StateText(const par2::Par2FileReport& report,
                                         const par2::Par2File& file) {
  switch (report.state) {
    case Par2FileState::Good:
      return std::nullopt;
    case Par2FileState::Damaged:
      return report.size != file.length
                 ? "damaged: " + std::to_string(report.size) + " bytes, the PAR2 set says " +
                       std::to_string(file.length)
                 : "damaged: " + std::to_string(report.damagedSlices.size()) + " of " +
                       std::to_string(file.sliceCount) + " blocks differ";
    case Par2FileState::Missing:
      return std::string("missing");
    case Par2FileState::FoundElsewhere:
      return "missing or damaged; a whole copy is " + Quote(report.foundAs);
    case Par2FileState::NameRefused:
      return std::string(
          "refused as a name (absolute, holding a folder or ..): never read nor written");
    case Par2FileState::Link:
      return std::string("is a symbolic link (not read, never written through)");
    case Par2FileState::NotRegular:
      return std::string("is not a regular file: left alone");
    case Par2FileState::Unreadable:
      return std::string("cannot be read");
  }
  return std::nullopt;
}

// Names each file the PAR2 set finds not whole, on standard output.
void ListPar2Files(const par2::Par2Set& set, const par2::Par2VerifyResult& result,
                   const Console& console) {
  // Files and their reports are paired by index, so both lists must keep the same order. Testing
  // both sizes stops the loop at the end of the shorter one.
  for (std::size_t i = 0; i < set.files.size() && i < result.files.size(); ++i) {
    if (const std::optional<std::string> text = Par2StateText(result.files[i], set.files[i])) {
      // Folder and name are joined as they stand, so a folder that is not empty must bring its own
      // trailing slash.
      std::fprintf(console.out, "%s: %s\n", Quote(set.folder + set.files[i].name).c_str(),
                   text->c_str());
    }
  }
}

// Counts each file whose state is not Good, so links, refused names and files found under another
// name are in the figure too. With 2 such files of 10, 7 missing slices of 100 and 5 recovery
// slices the text is "2 of 10 files missing or damaged, 7 of 100 blocks lost, 5 recovery blocks".
std::string Par2LossText(const par2::Par2Set& set, const par2::Par2VerifyResult& result) {
  const auto lost = std::count_if(result.files.begin(), result.files.end(), [](const auto& file) {
    return file.state != Par2FileState::Good;
  });
  return std::to_string(lost) + " of " + std::to_string(set.files.size()) +
         " files missing or damaged, " + std::to_string(result.missingSlices) + " of " +
         std::to_string(set.inputSlices) + " blocks lost, " +
         std::to_string(result.recoverySlices) + " recovery blocks";
}

// The PAR2 set's lines of a verification; the exit status they give.
int ReportPar2Verification(const SetOnDisk& found, const Par2SetCheck& check,
                           const Console& console) {
  ReportPar2Standing(found, check.standing, console);
  // Having no PAR2 set is no failure, but one that could not be loaded or that disagrees is, and
  // its reason has just been printed. The set is dereferenced below this test, once the standing
  // is Used.
  if (check.standing != Par2Standing::Used) {
    return check.standing == Par2Standing::NoPar2 ? EXIT_DONE : EXIT_FAILED;
  }
  const par2::Par2Set& set = *found.par2;
  ListPar2Files(set, check.par2, console);
  if (check.par2.allGood) {
    PrintOut(console, Quote(found.par2Path) + ": all " + std::to_string(set.files.size()) +
                          " files verified against the PAR2 set");
    return EXIT_DONE;
  }
  // Tells two causes apart when the set is not repairable: 3 missing slices against 5 recovery
  // slices are enough, so a file that may not be written stands in the way, while 6 against 5 are
  // too many.
  const bool enough = check.par2.missingSlices <= check.par2.recoverySlices;
  // The repair hint is a temporary string whose c_str() stays valid until this whole call has
  // ended. Moving it into a pointer before the call would leave that pointer dangling.
  std::fprintf(console.out, "%s: %s: %s\n", Quote(found.par2Path).c_str(),
               Par2LossText(set, check.par2).c_str(),
               check.par2.repairable
                   ? ("can be repaired: kelvora-cli repair " + Quote(found.par2Path)).c_str()
               : enough ? "a file that needs repair may not be written (see above)"
                        : "too many to repair");
  return EXIT_FAILED;
}

// Why a PAR2 repair failed, for "kelvora-cli: PATH: reason".
std::string Par2RepairFailureText(const Par2SetRepair& repair, const par2::Par2Set& set) {
  // The texts here end with "nothing changed", so an outcome that leaves files altered would need
  // wording of its own. The loss figures come from the check made before the repair.
  const par2::Par2RepairResult& result = repair.par2Repair;
  switch (result.outcome) {
    case Par2RepairOutcome::TooFewRecoverySlices:
      return Par2LossText(set, repair.before.par2) + ": too many to repair; nothing changed";
    case Par2RepairOutcome::Singular:
      return "the recovery blocks at hand cannot rebuild the lost ones; nothing changed";
    case Par2RepairOutcome::LeftAlone:
      return "a file that needs repair may not be written (see above); nothing changed";
    case Par2RepairOutcome::ReadFailed:
      return "could not be read: " + SystemReason(result.error) + "; nothing changed";
    case Par2RepairOutcome::WriteFailed:
      return "could not be written: " + SystemReason(result.error) + "; nothing changed";
    case Par2RepairOutcome::Mismatch:
      return "rebuilt file does not match its MD5; nothing changed";
    case Par2RepairOutcome::Refused:
      return "rebuilt from the PAR2 set, it does not match its checksum line: the PAR2 set "
             "describes other bytes; nothing changed";
    case Par2RepairOutcome::OutOfMemory:
      return "not enough memory for the repair; nothing changed";
    // These outcomes are not failures with a reason of their own; they share the general text
    // below.
    case Par2RepairOutcome::Repaired:
    case Par2RepairOutcome::NothingToRepair:
    case Par2RepairOutcome::Cancelled:
      break;
  }
  return "could not be repaired; nothing changed";
}

// Says what a repair with the PAR2 set did; nothing when every file matches both now.
std::optional<int> ReportPar2Repair(const SetOnDisk& found, const Par2SetRepair& repair,
                                    const std::string& given, const Console& console) {
  // A returned status means the outcome has been reported and the caller should stop there. An
  // empty result lets RunPar2Repair print its closing line, or a join go on.
  const Par2SetCheck& before = repair.before;
  ReportPar2Standing(found, before.standing, console);
  // Tested before the check's own state, so that a stop ends with the stop status and is not
  // reported as a failed verification.
  if (repair.outcome == Par2SetRepairOutcome::Cancelled) {
    return ReportStopped(console, "nothing changed in the set");
  }
  // Without a completed check there is no repair to tell of. If a set or a checksum file was
  // found, the ordinary verification report says what is wrong; otherwise the line on the PAR2
  // set's standing has to be enough.
  if (!before.Checked()) {
    if (found.lookup.set || before.reference.loaded.state != ChecksumFileState::NotFound) {
      return ReportVerification(before.reference, given, console);
    }
    return EXIT_FAILED;
  }
  // Printed ahead of the switch, so files the PAR2 step rebuilt are named even when a later step
  // fails.
  for (const std::string& name : repair.par2Repair.repaired) {
    PrintOut(console,
             Quote(found.par2->folder + name) + ": rebuilt from the PAR2 set and verified");
  }
  switch (repair.outcome) {
    case Par2SetRepairOutcome::NothingToRepair:
    case Par2SetRepairOutcome::Repaired:
      if (repair.referenceRan) {
        return ReportRepair(repair.reference, console);
      }
      return std::nullopt;
    case Par2SetRepairOutcome::Par2Failed:
      // These two outcomes concern several files, and the LeftAlone text refers to them with "see
      // above", so the list must come before the error.
      if (repair.par2Repair.outcome == Par2RepairOutcome::LeftAlone ||
          repair.par2Repair.outcome == Par2RepairOutcome::TooFewRecoverySlices) {
        ListPar2Files(*found.par2, before.par2, console);
      }
      // The engine may name the one file that failed; when it names none, the error is put on the
      // PAR2 file.
      PrintError(console.err,
                 repair.par2Repair.path.empty() ? found.par2Path : repair.par2Repair.path,
                 Par2RepairFailureText(repair, *found.par2));
      return EXIT_FAILED;
    case Par2SetRepairOutcome::ReferenceFailed:
      return ReportRepair(repair.reference, console);
    case Par2SetRepairOutcome::NotRepairable:
      // The status of this report is dropped because the case returns EXIT_FAILED in any event.
      // The checksum and PAR2 findings can both be printed.
      if (before.HasReference()) {
        static_cast<void>(ReportVerification(before.reference, given, console));
      }
      if (before.standing == Par2Standing::Used) {
        ListPar2Files(*found.par2, before.par2, console);
        PrintError(
            console.err, found.par2Path,
            Par2LossText(*found.par2, before.par2) + ": too many to repair; nothing changed");
      }
      return EXIT_FAILED;
    case Par2SetRepairOutcome::StillDamaged:
      // Lists the check made after the repair, not the one before it, as the files have changed
      // since. The set is tested here because nothing earlier in this case looks at the standing.
      if (found.par2) {
        ListPar2Files(*found.par2, repair.after.par2, console);
      }
      PrintError(console.err, found.par2Path,
                 "after the repair a file still does not match both its MD5 and its checksum line");
      return EXIT_FAILED;
    case Par2SetRepairOutcome::Cancelled:
      break;
  }
  return EXIT_FAILED;
}

}  // namespace

int RunPar2Verify(const SetOnDisk& found, const std::string& given, const Console& console) {
  BarSink progress(console.err, console.showProgress);
  const Par2SetCheck check = VerifyWithPar2(found, progress, NoStopSignal);
  // The bar and the error lines share console.err, so the bar is finished before any message is
  // written.
  progress.Finish(!check.stopped);
  if (check.stopped) {
    return ReportStopped(console, "the set was not fully verified; nothing was written");
  }
  if (console.report != nullptr && check.HasReference()) {
    ReportVerify(*console.report, check.reference);
  }
  int status = EXIT_DONE;
  // A set whose only reference is its PAR2 set (other tools' pieces, a folder of files) has no
  // checksum file to miss.
  if (check.HasReference() || found.checksumFile.state != ChecksumFileState::NotFound ||
      check.standing != Par2Standing::Used) {
    // Also runs when there is no checksum file but the PAR2 set was not used, since then nothing
    // has vouched for the set.
    status = ReportVerification(check.reference, given, console);
  }
  // EXIT_DONE is 0 and EXIT_FAILED is 1, so the larger status is the worse: checksums that match
  // (0) with a damaged PAR2 file (1) give 1. The PAR2 report is an argument of the call, so its
  // lines are printed even when the reference has already failed.
  return std::max(status, ReportPar2Verification(found, check, console));
}

int RunPar2Repair(const SetOnDisk& found, const std::string& given, const Console& console) {
  BarSink progress(console.err, console.showProgress);
  const Par2SetRepair repair = RepairWithPar2(found, progress, NoStopSignal);
  progress.Finish(repair.outcome == Par2SetRepairOutcome::Repaired ||
                  repair.outcome == Par2SetRepairOutcome::NothingToRepair);
  // A status here means the report has already said everything, so the closing line below is left
  // out.
  if (const std::optional<int> status = ReportPar2Repair(found, repair, given, console)) {
    return *status;
  }
  PrintOut(console, Quote(found.par2Path) +
                        (repair.before.HasReference()
                             ? ": every file of the set verifies, by its checksum line and its MD5"
                             : ": every file of the PAR2 set verifies"));
  return EXIT_DONE;
}

// Uses a plain ProgressSink in place of a BarSink, so this repair draws no bar of its own before
// the join. No closing line is printed on success either.
std::optional<int> RepairWithPar2BeforeJoin(const SetOnDisk& found, const Console& console) {
  ProgressSink unreported;
  const Par2SetRepair repair = RepairWithPar2(found, unreported, NoStopSignal);
  // The caller passes no file name, so the set's first file stands in for it in messages, or the
  // reference's path when no set was found. front() needs a set that lists at least one file.
  const std::string given =
      found.lookup.set ? found.lookup.set->files.front().path : found.reference.path;
  return ReportPar2Repair(found, repair, given, console);
}

}  // namespace kelvora::cli
