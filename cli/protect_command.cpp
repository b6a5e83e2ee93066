// The protect command: recovery parts or a PAR2 set added to a set that verifies.
#include <cstdio>
#include <string>

#include "cli/command_table.h"
#include "cli/integrity_commands.h"
#include "cli/par2_commands.h"
#include "cli/progress_bar.h"
#include "cli/set_lookup.h"
#include "cli/signals.h"
#include "engine/ops/protect.h"

namespace kelvora::cli {

namespace {

// Quiet silences these lines only; failures go through PrintError and still appear.
void PrintOut(const Console& console, const std::string& text) {
  if (!console.quiet) {
    std::fprintf(console.out, "%s\n", text.c_str());
  }
}

// Several texts are phrases that follow the path PrintError is given, as in "is not a name a PAR2
// set can hold". Created and Cancelled have no words of their own and get the general text at the
// end.
std::string Par2CreateFailureText(const par2::Par2CreateResult& result) {
  switch (result.outcome) {
    case par2::Par2CreateOutcome::BadName:
      return "is not a name a PAR2 set can hold";
    case par2::Par2CreateOutcome::NoFiles:
      return "no file to protect";
    case par2::Par2CreateOutcome::NotOpened:
    case par2::Par2CreateOutcome::NotRegular:
      return WhyNotReadable(result.path);
    case par2::Par2CreateOutcome::BadSliceSize:
      return "--block-size: a PAR2 block is a multiple of 4 bytes, and no more blocks than a "
             "PAR2 set holds (32768)";
    case par2::Par2CreateOutcome::TooManySlices:
      return "more than 32768 blocks: give a larger --block-size";
    case par2::Par2CreateOutcome::TooManyRecovery:
      return "--recovery: more than 65535 recovery blocks";
    case par2::Par2CreateOutcome::ReadFailed:
      return "could not be read in full, or changed while it was read";
    case par2::Par2CreateOutcome::NotCreated:
      return CannotCreateReason(result.error);
    case par2::Par2CreateOutcome::WriteFailed:
      return WriteFailedReason(result.error);
    case par2::Par2CreateOutcome::OutOfMemory:
      return "not enough memory";
    case par2::Par2CreateOutcome::Exists:
      return FORCE_HINT;
    case par2::Par2CreateOutcome::Created:
    case par2::Par2CreateOutcome::Cancelled:
      break;
  }
  return "could not be written";
}

// "x.par2 and 3 volumes (x.vol0+1.par2 ... x.vol3+4.par2): 10 recovery blocks of 4 KiB for
// 200 blocks; ...": what a new PAR2 set holds and the commands that repair with it.
std::string Par2WrittenText(const par2::Par2CreateResult& result) {
  // The index file is taken from the end of the written list and the volumes from before it, so
  // the order of that list matters here. An empty list gives an empty name and no volumes.
  const std::string index = result.written.empty() ? std::string() : result.written.back();
  const std::size_t volumes = result.written.empty() ? 0 : result.written.size() - 1;
  std::string text = Quote(index);
  if (volumes > 0) {
    text += " and " + std::to_string(volumes) + (volumes == 1 ? " volume (" : " volumes (") +
            Quote(FileNameOf(result.written.front()));
    // Two volumes are joined by a comma, three or more by an ellipsis between the first and the
    // last. With three volumes and an index, the last volume is written[2].
    if (volumes > 1) {
      text += std::string(volumes > 2 ? " " + std::string(Ellipsis()) + " " : ", ") +
              Quote(FileNameOf(result.written[volumes - 1]));
    }
    text += ")";
  }
  // The par2 command gets the bare file name and kelvora-cli the path as it was written. The count
  // at the end equals the recovery blocks, since each of them can stand in for one lost input
  // block.
  return text + ": " + std::to_string(result.recoverySlices) + " recovery blocks of " +
         HumanSize(result.sliceSize) + " for " + std::to_string(result.inputSlices) +
         " blocks; par2 repair " + Quote(FileNameOf(index)) + " or kelvora-cli repair " +
         Quote(index) + " rebuilds up to " + std::to_string(result.recoverySlices) + " lost blocks";
}

// Why protect wrote nothing, before "; nothing was written".
std::string ProtectFailureText(const ProtectResult& result) {
  // The texts follow result.path in the message, so they start in the middle of a sentence.
  // ChecksumUnusable and Cancelled never get here from ReportProtectFailure, which deals with both
  // before it asks for a text.
  switch (result.outcome) {
    case ProtectOutcome::NotASet:
      return LookupReason(result.path, result.check.found.lookup);
    case ProtectOutcome::FilesMissing:
      return "the set is incomplete or holds a file of the wrong size (kelvora-cli info shows "
             "which)";
    case ProtectOutcome::FileIsLink:
      return "is a symbolic link: never read nor written through as a file of the set";
    case ProtectOutcome::DoesNotVerify:
      return "the set does not verify: recovery made now would seal the damage in; repair it "
             "first";
    case ProtectOutcome::AlreadyProtected:
      return "is already there: the set has this kind of recovery (remove it to make it again)";
    case ProtectOutcome::NoRecoveryNames:
      return "GNU split's pieces have no names for recovery parts: protect them with --par2";
    case ProtectOutcome::BadAmount:
      return "--recovery: no recovery asked for, or more recovery parts than a set of its files "
             "can carry";
    case ProtectOutcome::ReadFailed:
      return ReadFailedReason(result.error);
    case ProtectOutcome::RecoveryNotWritten:
      return RecoveryNotWrittenReason(result.error);
    case ProtectOutcome::ChecksumNotWritten:
      return ChecksumNotWrittenReason(result.error);
    case ProtectOutcome::Par2Failed:
      // The PAR2 writer's own outcome says more than "failed", so its text is passed on.
      return Par2CreateFailureText(result.par2);
    case ProtectOutcome::Protected:
    case ProtectOutcome::ChecksumUnusable:
    case ProtectOutcome::Cancelled:
      break;
  }
  return "could not be protected";
}

// Says why protect wrote nothing; the exit status.
int ReportProtectFailure(const ProtectResult& result, const std::string& given,
                         const Console& console) {
  // Handled first because a stop is no fault of a file: the message names no path, and the exit
  // status tells of the signal rather than of a failure.
  if (result.outcome == ProtectOutcome::Cancelled) {
    PrintError(console.err, "",
               "stopped by signal " + std::to_string(StopSignal()) + "; nothing was written");
    return StoppedExitStatus();
  }
  // A checksum file that does not load, or a set that does not verify, is told as verify tells it.
  if (result.outcome == ProtectOutcome::ChecksumUnusable ||
      result.outcome == ProtectOutcome::DoesNotVerify) {
    // The status is dropped on purpose: whatever verification would return, protect ends with
    // EXIT_FAILED.
    static_cast<void>(ReportVerification(result.check, given, console));
  }
  // An unusable checksum file has been told in full by the verification report. A set that does
  // not verify gets both that report and this line, which says why no recovery was made.
  if (result.outcome != ProtectOutcome::ChecksumUnusable) {
    PrintError(console.err, result.path, ProtectFailureText(result) + "; nothing was written");
  }
  return EXIT_FAILED;
}

}  // namespace

namespace {

// Runs while the command line is parsed, so a bad size ends as a usage error before any file is
// touched. 4096 is accepted; 4098 is refused, as it leaves 2 when divided by 4. Zero is refused
// too, which leaves 0 free to mean "not given" in RunProtect.
void ReadBlockSize(Arguments& arguments, const std::string& text) {
  const std::optional<std::uint64_t> bytes = ParsePartSize(text);
  if (!bytes || *bytes == 0 || *bytes % 4 != 0) {
    throw BadValue("--block-size: " + Quote(text, true) +
                   " is not a PAR2 block size (a size as for --size, a multiple of 4 bytes)");
  }
  arguments.blockSize = bytes;
}

}  // namespace

// Adds the PAR2 options to a command's parser. The callback keeps a reference to `arguments` and
// runs at parse time, after this function has returned, so that object must outlive the parsing.
void AddPar2Options(CLI::App& parser, Arguments& arguments, const std::string& par2Help) {
  // Kept in a variable because --block-size is tied to it below: needs() makes the parser refuse a
  // block size given without --par2.
  CLI::Option* par2 = parser.add_flag("--par2", arguments.par2, par2Help + RECOVERY_CHOICE);
  parser
      .add_option_function<std::string>(
          "--block-size", [&](const std::string& text) { ReadBlockSize(arguments, text); },
          "With --par2: the PAR2 block size (default: chosen as par2cmdline chooses it, for "
          "about 2000 blocks)")
      ->type_name("SIZE")
      ->needs(par2);
}

void AddProtectOptions(CLI::App& parser, Arguments& arguments) {
  parser
      .add_option("FILE", arguments.path,
                  "Any file of the set: a .dlv set, numbered pieces (7-Zip volumes too) or GNU "
                  "split's pieces")
      ->required();
  // One option serves both kinds of recovery. What N counts, parts or blocks, is settled only in
  // RunProtect by the kind chosen, so the order of --recovery and --par2 on the command line does
  // not matter.
  parser
      .add_option_function<std::string>(
          "--recovery", [&](const std::string& text) { ReadRecovery(arguments, text); },
          "N recovery parts, or N% of the set's files (default 5%); with --par2, N recovery "
          "blocks, or N% of the input blocks")
      ->type_name("N");
  AddPar2Options(parser, arguments, "");
}

// Adds recovery to an existing set and reports it. ProtectSet does the work; this function turns
// the arguments into its options, shows progress, and picks the report that fits the outcome.
int RunProtect(const Arguments& arguments, const Console& console) {
  // Comes before the work starts, so that a signal during ProtectSet is noticed through
  // NoStopSignal and reported as a stop.
  InstallStopSignals();
  ProtectOptions options;
  options.kind = arguments.par2 ? ProtectKind::Par2 : ProtectKind::RecoveryParts;
  // Unless told, the share par2cmdline gives: 5%.
  options.amount = arguments.recovery
                       ? RecoveryRequest{arguments.recovery->value, arguments.recovery->percent}
                       : RecoveryRequest{static_cast<int>(par2::DEFAULT_REDUNDANCY_PERCENT), true};
  // 0 stands for no size given; it cannot be a user's value, since ReadBlockSize refuses it.
  options.par2BlockSize = arguments.blockSize.value_or(0);
  BarSink progress(console.err, console.showProgress);
  const ProtectResult result = ProtectSet(arguments.path, options, progress, NoStopSignal);
  // Ends the bar's line before any report is printed, so that messages start on a line of their
  // own. The bar is drawn full only on success.
  progress.Finish(result.outcome == ProtectOutcome::Protected);
  if (result.outcome != ProtectOutcome::Protected) {
    return ReportProtectFailure(result, arguments.path, console);
  }
  if (arguments.par2) {
    PrintOut(console, Par2WrittenText(result.par2));
  } else {
    for (const std::string& path : result.written) {
      PrintOut(console, Quote(path) + ": written");
    }
    // The checksum file is taken to be the last path written, so the list must not be empty here.
    // It is also the file the suggested repair command is given.
    const std::string& checksum = result.written.back();
    // The same number appears twice because each recovery part can replace one lost file: 3 parts
    // rebuild any 3 files.
    PrintOut(console, Quote(checksum) + ": " + std::to_string(result.recoveryParts) +
                          (result.recoveryParts == 1 ? " recovery part" : " recovery parts") +
                          "; kelvora-cli repair " + Quote(checksum) + " rebuilds any " +
                          std::to_string(result.recoveryParts) + " lost or damaged files");
  }
  return EXIT_DONE;
}

// Reports the PAR2 set made along with a split. When none was asked to run, that counts as done. A
// failure gives EXIT_FAILED although the split itself succeeded, so the message says that the set
// is written.
int ReportPar2OfSplit(const SplitRun& run, const Console& console) {
  if (!run.par2Ran) {
    return EXIT_DONE;
  }
  if (run.par2.outcome != par2::Par2CreateOutcome::Created) {
    PrintError(console.err, run.par2.path,
               Par2CreateFailureText(run.par2) + "; the set is written, its PAR2 set is not");
    return EXIT_FAILED;
  }
  PrintOut(console, Par2WrittenText(run.par2));
  return EXIT_DONE;
}

}  // namespace kelvora::cli
