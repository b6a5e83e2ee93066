// The split command: the engine plans it, and this turns its refusals and outcomes into words.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_json.h"
#include "cli/commands.h"
#include "cli/par2_commands.h"
#include "cli/piece_commands.h"
#include "cli/progress_bar.h"
#include "cli/signals.h"
#include "engine/format/partset.h"
#include "engine/format/set_names.h"
#include "engine/ops/split_plan.h"

namespace kelvora::cli {

namespace {

// A source and 9 more bytes must fit in 32 bits: 4294967286, the largest size this text allows,
// plus 9 makes 4294967295. The rejoin command printed by RunSplit skips the same 9 bytes of the
// head part.
constexpr const char* SOURCE_TOO_LARGE_REASON =
    "too large: a set carries files of less than 4294967287 bytes (4 GiB less 9 bytes)";

constexpr const char* SET_INCOMPLETE = "the set is incomplete";

// Words a split that began but did not finish, by how far it came, and returns the exit status.
// Cases that break share EXIT_FAILED at the end; the two stopped by a signal return
// StoppedExitStatus(), so 143 for SIGTERM (128 + 15).
int ReportSplitFailure(const SplitResult& result, const std::vector<std::string>& removed,
                       const std::string& source, const std::string& head, const Console& console) {
  // An outcome may carry no path. The head part then stands for the set, which also gives
  // DirectoryOf a path to work on in the CancelledAfterSet case.
  const std::string& path = result.path.empty() ? head : result.path;
  // What a failure that had written files left: nothing, when they were removed.
  const std::string incomplete = result.wroteFiles ? RemovedText(removed) : SET_INCOMPLETE;
  switch (result.outcome) {
    case SplitOutcome::SplitDone:
      return EXIT_DONE;
    case SplitOutcome::OutputNotCreated:
      PrintError(console.err, path, CannotCreateReason(result.error));
      break;
    case SplitOutcome::PartNotCreated:
      PrintError(console.err, path, CannotCreateReason(result.error) + "; " + incomplete);
      break;
    case SplitOutcome::SourceNotOpened:
    case SplitOutcome::SourceNotRegular:
      PrintError(console.err, source, WhyNotReadable(source));
      break;
    case SplitOutcome::WouldOverwriteSource:
      PrintError(console.err, path, "is the source itself; choose another --output");
      break;
    case SplitOutcome::SetFilesShared:
      PrintError(console.err, path,
                 "is the same file as another name of the set (a link); choose another --output");
      break;
    case SplitOutcome::SourceTooLarge:
      PrintError(console.err, source, SOURCE_TOO_LARGE_REASON);
      break;
    case SplitOutcome::ReadFailed:
      PrintError(console.err, source, ReadFailedReason(result.error) + "; " + incomplete);
      break;
    case SplitOutcome::WriteFailed:
      PrintError(console.err, path, WriteFailedReason(result.error) + "; " + incomplete);
      break;
    // The path is empty because a signal concerns no single file. StopReason and StoppedExitStatus
    // both read the noted signal, so ClearStopSignal must not run before them: the status would
    // drop to 128.
    case SplitOutcome::Cancelled:
      PrintError(console.err, "", StopReason() + "; " + incomplete);
      return StoppedExitStatus();
    case SplitOutcome::OutputExists:
      PrintError(console.err, path, FORCE_HINT);
      break;
    // In this case and the two below, the set's own files are complete and only the extras are
    // lacking, so the text says so. The status is a failure all the same.
    case SplitOutcome::RecoveryNotWritten:
      PrintError(console.err, path,
                 RecoveryNotWrittenReason(result.error) +
                     "; the set is whole, without recovery parts or a checksum file");
      break;
    case SplitOutcome::ChecksumNotWritten:
      PrintError(console.err, path,
                 ChecksumNotWrittenReason(result.error) + "; the set is whole, without one");
      break;
    case SplitOutcome::CancelledAfterSet:
      PrintError(console.err, "",
                 StopReason() + "; the set in " + Quote(DirectoryOf(path)) +
                     " is whole but has no recovery parts and no checksum file");
      return StoppedExitStatus();
  }
  return EXIT_FAILED;
}

// Says why a planned split was refused; the exit status.
int ReportRefusal(const PlannedSplit& planned, const Arguments& arguments, const Console& console) {
  const std::string& source = arguments.path;
  // SizeRefusal words its texts from these figures. The too-large case below uses a fixed text
  // instead, as such a size need not fit the 32-bit field.
  const SplitFigures figures{static_cast<std::uint32_t>(planned.sourceSize), planned.partSize,
                             arguments.partCount};
  // Refusals that lie in the options go through here and return EXIT_USAGE; those that lie in the
  // source file return EXIT_FAILED.
  const auto usage = [&](const std::string& text) {
    PrintUsageError(console.err, text, "split");
    return EXIT_USAGE;
  };
  switch (planned.refusal) {
    case SplitRefusal::None:
      return EXIT_DONE;
    case SplitRefusal::SourceNotOpened:
      PrintError(console.err, source, WhyNotReadable(source));
      return EXIT_FAILED;
    case SplitRefusal::SourceNotRegular:
      PrintError(console.err, source,
                 WhyNotReadable(source) + "; only a regular file can be split");
      return EXIT_FAILED;
    case SplitRefusal::SourceTooLarge:
      PrintError(console.err, source, SOURCE_TOO_LARGE_REASON);
      return EXIT_FAILED;
    case SplitRefusal::SourceTooSmall:
      PrintError(console.err, source, SourceTooSmallReason(figures.sourceSize));
      return EXIT_FAILED;
    case SplitRefusal::StreamAsPartSet:
      return usage("-: cannot split standard input into a .dlv set: its size is not known");
    case SplitRefusal::CountOfStream:
      return usage(
          "--parts: the size of standard input is not known; give the pieces' size "
          "with --size");
    case SplitRefusal::CountOfLines:
      return usage("give --parts or --lines/--line-bytes, not both");
    case SplitRefusal::FilterAsPartSet:
      return usage("--dlv: --filter writes numbered pieces");
    case SplitRefusal::PartSizeNotBelowSource:
      return usage(SizeRefusal(PartSizeCheck::NotBelowSource, figures));
    case SplitRefusal::PartSizeTooSmall:
      return usage(SizeRefusal(SplitRequestCheck::PartSizeTooSmall, figures));
    case SplitRefusal::TooManyParts:
      return usage(SizeRefusal(SplitRequestCheck::TooManyParts, figures));
    // HeadPartRefusal works from the arguments themselves, so its text comes first; when it
    // returns an empty string, the general text is used.
    case SplitRefusal::BadHeadPartExtension: {
      const std::string refusal = HeadPartRefusal(arguments);
      return usage(!refusal.empty()
                       ? refusal
                       : SizeRefusal(SplitRequestCheck::BadHeadPartExtension, figures));
    }
    case SplitRefusal::TooManyRecoveryParts:
      return usage("--recovery: at most " + std::to_string(planned.recoveryLimit) +
                   " recovery parts for " + std::to_string(planned.fileCount) + " parts");
    case SplitRefusal::RecoveryShareOfStream:
      return usage(
          "--recovery: a share of the pieces needs their count, which a stream does not tell; "
          "give a number of recovery parts");
    case SplitRefusal::RecoveryNeedsFiles:
      return usage(
          "--recovery: recovery parts need pieces of one size, written to files; leave out "
          "--lines, --line-bytes, --parts l/N and --filter");
    case SplitRefusal::RecoveryTooLarge:
      return usage(
          "--recovery: recovery parts serve sets of up to 10000 pieces of less than "
          "4 GiB; this split makes " +
          std::to_string(planned.fileCount) + " pieces of " + HumanSize(planned.partSize));
    case SplitRefusal::Par2NeedsFiles:
      return usage("--par2: a PAR2 set protects files; pieces given to --filter are none");
  }
  // Each case above returns, so only a value outside the enumeration gets here.
  return EXIT_FAILED;
}

// What a split into a part set wrote, for its report.
WrittenSet WrittenPartSetOf(const SplitPlan& plan, const SetNames& names) {
  const auto partSize = static_cast<std::uint32_t>(plan.partSize);
  WrittenSet written{plan.request.sourcePath,
                     false,
                     {},
                     plan.sourceSize,
                     names.recoveryParts,
                     plan.request.writeChecksums ? names.checksumFile : std::string()};
  const std::vector<std::string> files = names.DataFiles();
  // With three files, indexes 0 and 1 get partSize and index 2 gets LastPartSize; a lone file gets
  // LastPartSize at once. This relies on DataFiles listing the files in set order.
  for (std::size_t i = 0; i < files.size(); ++i) {
    written.files.push_back(WrittenFile{
        files[i], i + 1 < files.size()
                      ? partSize
                      : LastPartSize(static_cast<std::uint32_t>(plan.sourceSize), partSize)});
  }
  return written;
}

}  // namespace

// Plans, writes, then reports. A refused plan ends in ReportRefusal and a failed write in
// ReportSplitFailure; a finished part set ends with the status that ReportPar2OfSplit returns.
int RunSplit(const Arguments& arguments, const Console& console) {
  const std::string& source = arguments.path;
  // Installed before the planning, so that an early signal is noted instead of ending the process;
  // SplitSet learns of it through NoStopSignal.
  InstallStopSignals();
  const SplitRequest request = SplitRequestOf(arguments);
  PlannedSplit planned = PlanSplit(request);
  if (!planned.plan) {
    return ReportRefusal(planned, arguments, console);
  }
  SplitPlan& plan = *planned.plan;
  // Numbered pieces leave before the head part check, as they have no head part whose name could
  // be refused.
  if (plan.layout == SetLayout::NumberedPieces) {
    return RunPlannedPieces(plan, arguments, console);
  }
  if (const std::string refusal = HeadPartRefusal(arguments); !refusal.empty()) {
    PrintUsageError(console.err, refusal, "split");
    return EXIT_USAGE;
  }
  const std::string& head = plan.request.headPartPath;
  BarSink progress(console.err, console.showProgress, console.Creations());
  const SplitRun run = SplitSet(plan, progress, NoStopSignal);
  const SplitResult& result = run.set;
  // The bar uses console.err, where ReportSplitFailure prints too, so it is finished before any
  // message.
  progress.Finish(result.outcome == SplitOutcome::SplitDone);
  if (result.outcome != SplitOutcome::SplitDone) {
    return ReportSplitFailure(result, run.removed, source, head, console);
  }
  const SetNames written =
      NamesOfSet(head, static_cast<std::int32_t>(plan.fileCount), plan.recoveryCount);
  if (plan.request.writeChecksums) {
    SaySidecarsCreated(console.Creations(), written.recoveryParts, written.checksumFile);
  }
  if (console.report != nullptr) {
    ReportSplit(*console.report, WrittenPartSetOf(plan, written));
  }
  if (!console.quiet) {
    const auto bytes = static_cast<std::uint32_t>(plan.partSize);
    const auto partCount = static_cast<std::int32_t>(plan.fileCount);
    const auto sourceSize = static_cast<std::uint32_t>(plan.sourceSize);
    const std::uint32_t last = LastPartSize(sourceSize, bytes);
    // Sizes too close to tell apart in binary units are given in bytes.
    const bool inBytes = last != bytes && HumanSize(last) == HumanSize(bytes);
    const auto sizeText = [&](std::uint64_t size) {
      return inBytes ? std::to_string(size) + " bytes" : HumanSize(size);
    };
    // If HumanSize writes both sizes alike, three files can give "3 files, 10485760 bytes each,
    // the last 10485759 bytes". When all sizes are equal, the clause about the last is left out.
    std::string sizes = std::to_string(partCount) + " files, " + sizeText(bytes) + " each";
    if (last != bytes) {
      sizes += ", the last " + sizeText(last);
    }
    const SetNames names = NamesOfSet(head, partCount, plan.recoveryCount);
    std::fprintf(console.out, "%s %s %s (%s) in %s\n", Quote(FileNameOf(source)).c_str(), Arrow(),
                 NameRange(names.DataFiles()).c_str(), sizes.c_str(),
                 Quote(DirectoryOf(head)).c_str());
    // Cuts three letters and keeps the dot: report.dlv gives "report.", which the pattern below
    // extends to report.d[0-9][0-9]. The head part's name must end in a three-letter extension for
    // this.
    const std::string stem = Quote(FileNameOf(head).substr(0, FileNameOf(head).size() - 3), true);
    // Builds a shell command that joins the set without this program. tail -c +10 starts at the
    // tenth byte of the head part, and cat adds the other parts whole, in the sorted order in
    // which the shell expands the pattern, d01 before d02. The pattern stays outside the quotes,
    // or the shell would take it literally.
    ReportSidecars(plan.request.writeChecksums ? names.checksumFile : "", names.recoveryParts,
                   "{ tail -c +10 " + Quote(FileNameOf(head), true) + "; cat " + stem +
                       "d[0-9][0-9]; } > " + Quote(FileNameOf(source), true),
                   console);
  }
  // Runs in quiet mode too, since its value is the exit status of the whole command.
  return ReportPar2OfSplit(run, console);
}

}  // namespace kelvora::cli
