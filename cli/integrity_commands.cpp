#include "cli/integrity_commands.h"

#include "cli/commands.h"
#include "cli/signals.h"
#include "engine/messages.h"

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

// Says why a checksum file cannot be used; false when it can.
bool ReportUnusable(const LoadedChecksums& loaded, const Console& console) {
  switch (loaded.state) {
    case ChecksumFileState::Loaded:
      return false;
    case ChecksumFileState::NotFound:
      PrintError(console, loaded.path, "no checksum file (split writes one unless --no-checksum)");
      return true;
    case ChecksumFileState::Foreign:
      PrintError(console, loaded.path, "not a checksum file written by kelvora-cli split");
      return true;
    case ChecksumFileState::Damaged:
      PrintError(console, loaded.path,
                 "damaged checksum file: its lines do not match its own digest or the set's "
                 "names; move it away to join without checking");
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

// Names each file that does not verify, on standard output.
void ListLostFiles(const SetVerification& verification, const Console& console) {
  for (const auto* group : {&verification.setFiles, &verification.recoveryParts}) {
    for (const CheckedFile& file : *group) {
      if (file.state != FileState::Good) {
        std::fprintf(console.out, "%s: %s\n", Quote(file.path).c_str(), StateText(file.state));
      }
    }
  }
}

std::string LossText(const SetVerification& verification) {
  const auto fileCount =
      static_cast<int>(verification.setFiles.size() + verification.recoveryParts.size());
  return std::to_string(verification.lostCount) + " of " + std::to_string(fileCount) +
         " files missing or damaged, " +
         Plural(static_cast<int>(verification.recoveryParts.size()), "recovery part",
                "recovery parts");
}

// "kelvora-cli: stopped by signal N; `left`"; the exit status that says so.
int ReportStopped(const Console& console, const std::string& left) {
  PrintError(console, "", "stopped by signal " + std::to_string(StopSignal()) + "; " + left);
  return StoppedExitStatus();
}

// Repairs the set when it must; the exit status when the caller must stop.
std::optional<int> Repair(const LoadedChecksums& loaded, const Console& console) {
  InstallStopSignals();
  const SetVerification verification = VerifySet(loaded, NoStopSignal);
  const RepairResult result = RepairSet(loaded, verification, NoStopSignal);
  switch (result.outcome) {
    case RepairOutcome::NothingToRepair:
      return std::nullopt;
    case RepairOutcome::Repaired:
      for (const std::string& path : result.rebuilt) {
        PrintOut(console, Quote(path) + ": rebuilt and verified");
      }
      return std::nullopt;
    case RepairOutcome::TooManyLost:
      ListLostFiles(verification, console);
      PrintError(console, loaded.path,
                 LossText(verification) + ": too many to repair; nothing changed");
      return EXIT_FAILED;
    case RepairOutcome::RebuildFailed:
      PrintError(console, result.path, "could not be read or written; nothing changed");
      return EXIT_FAILED;
    case RepairOutcome::RebuiltDiffers:
      PrintError(console, result.path, "rebuilt file does not verify; nothing changed");
      return EXIT_FAILED;
    case RepairOutcome::NotPutInPlace:
      PrintError(console, result.path, "could not be replaced by its rebuilt file");
      return EXIT_FAILED;
    case RepairOutcome::Cancelled:
      return ReportStopped(console, "nothing changed in the set");
  }
  return EXIT_FAILED;
}

}  // namespace

std::vector<std::string> IntegrityFileNames(const std::string& head, int recoveryCount) {
  std::vector<std::string> names = {MakeChecksumFileName(head)};
  for (int i = 1; i <= recoveryCount; ++i) {
    names.push_back(MakeRecoveryPartName(head, i));
  }
  return names;
}

int ReportIntegrityFailure(const IntegritySplitResult& result, const Console& console) {
  switch (result.outcome) {
    case IntegrityOutcome::Written:
      return EXIT_DONE;
    case IntegrityOutcome::SplitFailed:
      PrintError(console, result.path, SplitFailureReason(result.split, result.error));
      return EXIT_FAILED;
    case IntegrityOutcome::SameFileTwice:
      PrintError(console, result.path, "is the same file as another file of the set");
      return EXIT_FAILED;
    case IntegrityOutcome::RecoveryNotWritten:
      PrintError(console, result.path,
                 "recovery part could not be written; the set is whole but has no recovery "
                 "parts and no checksum file");
      return EXIT_FAILED;
    case IntegrityOutcome::ChecksumNotWritten:
      PrintError(console, result.path,
                 "checksum file could not be written; the set is whole but has none");
      return EXIT_FAILED;
    case IntegrityOutcome::Cancelled:
      return ReportStopped(console, "the set in " + Quote(DirectoryOf(result.path)) +
                                        " is whole but has no recovery parts and no checksum file");
  }
  return EXIT_FAILED;
}

int RunVerify(const std::string& file, const Console& console) {
  const LoadedChecksums loaded = LoadChecksums(FindChecksumFile(file));
  if (ReportUnusable(loaded, console)) {
    return EXIT_FAILED;
  }
  InstallStopSignals();
  const SetVerification verification = VerifySet(loaded, NoStopSignal);
  if (verification.outcome == VerificationOutcome::Cancelled) {
    return ReportStopped(console, "the set was not fully verified; nothing was written");
  }
  ListLostFiles(verification, console);
  const bool sourceDiffers = verification.source.state == FileState::Damaged;
  if (sourceDiffers) {
    std::fprintf(console.out, "%s: differs from the file that was split\n",
                 Quote(verification.source.path).c_str());
  }
  if (verification.SetIsWhole()) {
    PrintOut(console,
             Quote(loaded.path) + ": all " +
                 std::to_string(verification.setFiles.size() + verification.recoveryParts.size()) +
                 " files verified");
    return sourceDiffers ? EXIT_FAILED : EXIT_DONE;
  }
  std::fprintf(console.out, "%s: %s: %s\n", Quote(loaded.path).c_str(),
               LossText(verification).c_str(),
               verification.Repairable()
                   ? ("can be repaired: kelvora-cli repair " + Quote(loaded.path)).c_str()
                   : "too many to repair");
  return EXIT_FAILED;
}

int RunRepair(const std::string& file, const Console& console) {
  const LoadedChecksums loaded = LoadChecksums(FindChecksumFile(file));
  if (ReportUnusable(loaded, console)) {
    return EXIT_FAILED;
  }
  if (const std::optional<int> status = Repair(loaded, console)) {
    return *status;
  }
  PrintOut(console, Quote(loaded.path) + ": every file of the set verifies");
  return EXIT_DONE;
}

JoinIntegrity PrepareJoin(const std::string& headPath, bool repair, const Console& console) {
  JoinIntegrity integrity;
  integrity.loaded = LoadChecksums(FindChecksumFile(headPath));
  // Another tool's sums under the set's name check nothing here: the join goes on unchecked.
  if (integrity.loaded.state == ChecksumFileState::NotFound ||
      integrity.loaded.state == ChecksumFileState::Foreign) {
    return integrity;
  }
  if (ReportUnusable(integrity.loaded, console)) {
    integrity.status = EXIT_FAILED;
    return integrity;
  }
  if (repair) {
    integrity.status = Repair(integrity.loaded, console);
  }
  return integrity;
}

std::optional<int> RunVerifiedJoin(const std::string& headPath, const std::string& outputPath,
                                   const JoinIntegrity& integrity, ProgressSink& progress,
                                   const Console& console) {
  const VerifiedJoinResult result = JoinAndVerify(headPath, outputPath, integrity.loaded, progress);
  switch (result.check) {
    case JoinCheck::Verified:
      return std::nullopt;
    case JoinCheck::JoinFailed:
      PrintJoinFailure(console.err, result.join, outputPath, StopSignal());
      return result.join.outcome == JoinOutcome::Cancelled ? StoppedExitStatus() : EXIT_FAILED;
    case JoinCheck::PartDamaged:
      PrintError(console, result.path,
                 "damaged: differs from " + Quote(integrity.loaded.path) + "; " +
                     Quote(outputPath) +
                     " not written (kelvora-cli repair can rebuild it from recovery parts)");
      return EXIT_FAILED;
    case JoinCheck::RebuiltDiffers:
      PrintError(console, result.path,
                 "the joined file differs from " + Quote(integrity.loaded.path) + "; not written");
      return EXIT_FAILED;
  }
  return EXIT_FAILED;
}

}  // namespace kelvora::cli
