#include "cli/commands.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/integrity_commands.h"
#include "cli/progress_bar.h"
#include "cli/report.h"
#include "cli/set_lookup.h"
#include "cli/signals.h"
#include "engine/file_io.h"
#include "engine/messages.h"
#include "engine/partset.h"
#include "engine/piece_join.h"
#include "engine/split.h"
#include "engine/verify.h"

namespace kelvora::cli {

namespace {

constexpr const char* SOURCE_TOO_LARGE_REASON =
    "too large: a set carries files of less than 4294967287 bytes (4 GiB less 9 bytes)";
constexpr const char* FORCE_HINT =
    "already exists; nothing was written (add --force to replace it)";

// Shows a checked join's progress positions (0 to 100) as bytes of the whole on the bar.
class BarSink final : public ProgressSink {
 public:
  BarSink(ProgressBar& bar, std::uint64_t total, std::string name)
      : m_bar(bar), m_total(total), m_name(std::move(name)) {}
  void SetPosition(int position) override {
    m_bar.Update(m_total / 100 * static_cast<std::uint64_t>(std::clamp(position, 0, 100)), m_name);
  }
  bool CancelRequested() override { return StopSignal() != 0; }

 private:
  ProgressBar& m_bar;
  std::uint64_t m_total;
  std::string m_name;
};

// Turns the split's progress positions into bytes and the name of the file being written.
class SplitProgress final : public ProgressSink {
 public:
  SplitProgress(ProgressBar& bar, const std::vector<std::string>& names, std::uint64_t total,
                std::uint64_t partSize)
      : m_bar(bar), m_names(names), m_total(total), m_partSize(partSize) {}

  void SetPosition(int position) override {
    const auto percent = static_cast<std::uint64_t>(std::clamp(position, 0, 100));
    const std::uint64_t done = m_total * percent / 100;
    const std::size_t index =
        std::min<std::size_t>(static_cast<std::size_t>(done / m_partSize), m_names.size() - 1);
    m_bar.Update(done, FileNameOf(m_names[index]));
  }

  // A stop asked for by a signal ends the split at its next block.
  bool CancelRequested() override { return StopSignal() != 0; }

 private:
  ProgressBar& m_bar;
  const std::vector<std::string>& m_names;
  std::uint64_t m_total;
  std::uint64_t m_partSize;
};

// "a.dlv, a.d01 … a.d07" for the files of a set.
std::string NameRange(const std::vector<std::string>& paths) {
  std::string text = Quote(FileNameOf(paths.front()));
  if (paths.size() == 2) {
    text += ", " + Quote(FileNameOf(paths.back()));
  } else if (paths.size() > 2) {
    text += ", " + Quote(FileNameOf(paths[1])) +
            (paths.size() > 3 ? std::string(" ") + Ellipsis() + " " : ", ") +
            Quote(FileNameOf(paths.back()));
  }
  return text;
}

int ReportSplitFailure(const SplitResult& result, const std::string& source,
                       const std::string& head, const Console& console) {
  const std::string& path = result.path.empty() ? head : result.path;
  switch (result.outcome) {
    case SplitOutcome::SplitDone:
      return EXIT_DONE;
    case SplitOutcome::OutputNotCreated:
      PrintError(console.err, path, "cannot create: " + SystemReason(result.error));
      break;
    case SplitOutcome::PartNotCreated:
      PrintError(console.err, path,
                 "cannot create: " + SystemReason(result.error) + "; the set is incomplete");
      break;
    case SplitOutcome::SourceNotOpened:
    case SplitOutcome::SourceNotRegular:
      PrintError(console.err, source, WhyNotReadable(source));
      break;
    case SplitOutcome::WouldOverwriteSource:
      PrintError(console.err, source,
                 "a file of the set would write over it; choose another --output");
      break;
    case SplitOutcome::SetFilesShared:
      PrintError(console.err, path,
                 "is the same file as another name of the set (a link); choose another --output");
      break;
    case SplitOutcome::SourceTooLarge:
      PrintError(console.err, source, SOURCE_TOO_LARGE_REASON);
      break;
    case SplitOutcome::ReadFailed:
      PrintError(console.err, source,
                 "could not be read in full (it may have changed, or the disk is damaged); the "
                 "set is incomplete");
      break;
    case SplitOutcome::WriteFailed:
      PrintError(console.err, path,
                 "write failed: " + SystemReason(result.error) + "; the set is incomplete");
      break;
    case SplitOutcome::Cancelled:
      PrintError(console.err, "",
                 "stopped by signal " + std::to_string(StopSignal()) +
                     "; the set is incomplete and its head part is left unsigned");
      return StoppedExitStatus();
  }
  return EXIT_FAILED;
}

// Refuses a source that cannot be split; its size when it can.
std::optional<std::uint32_t> MeasureSource(const std::string& source, const Console& console) {
  const SourceProbe probe = ProbeSourceFile(source);
  switch (probe.outcome) {
    case SourceProbeOutcome::Measured:
      break;
    case SourceProbeOutcome::NotOpened:
    case SourceProbeOutcome::NotRegular:
      PrintError(console.err, source,
                 WhyNotReadable(source) + "; only a regular file can be split");
      return std::nullopt;
    case SourceProbeOutcome::TooLarge:
      PrintError(console.err, source, SOURCE_TOO_LARGE_REASON);
      return std::nullopt;
    case SourceProbeOutcome::TooSmall:
      PrintError(console.err, source, SourceTooSmallReason(probe.size));
      return std::nullopt;
  }
  return probe.size;
}

// Refuses a set that would replace a file, unless asked to; the source is never replaced.
bool CheckSetTargets(const std::vector<std::string>& names, const std::string& source, bool force,
                     const Console& console) {
  const std::optional<FileIdentity> sourceIdentity = IdentifyFile(source);
  for (const std::string& name : names) {
    const std::optional<FileIdentity> existing = IdentifyFile(name);
    if (existing && existing == sourceIdentity) {
      PrintError(console.err, name, "is the source itself; choose another --output");
      return false;
    }
    if (existing && !force) {
      PrintError(console.err, name, FORCE_HINT);
      return false;
    }
  }
  return true;
}

int ReportMissing(const FoundSet& set, const Console& console) {
  for (const SetFile& file : set.files) {
    if (!file.present) {
      // Something that is there but cannot be read is named for what it is.
      PrintError(console.err, file.path,
                 IdentifyFile(file.path) ? WhyNotReadable(file.path) : std::string("missing"));
    }
  }
  const std::string& first = set.files.front().path;
  PrintError(console.err, first,
             std::to_string(set.missingCount) + " of " + std::to_string(set.files.size()) +
                 " files of the set are missing; copy them beside " + Quote(FileNameOf(first)) +
                 " and run again");
  return EXIT_FAILED;
}

int ReportJoinFailure(const PieceJoinResult& result, const std::string& output,
                      bool toStandardOutput, const Console& console) {
  const std::string written =
      toStandardOutput ? "the output is incomplete" : Quote(output) + " was not written";
  switch (result.outcome) {
    case PieceJoinOutcome::Joined:
      return EXIT_DONE;
    case PieceJoinOutcome::PieceNotOpened:
      PrintError(console.err, result.path,
                 result.error != 0 ? "cannot open: " + SystemReason(result.error)
                                   : WhyNotReadable(result.path));
      break;
    case PieceJoinOutcome::PieceSizeWrong:
      PrintError(console.err, result.path, "changed size while it was read; " + written);
      break;
    case PieceJoinOutcome::OutputExists:
      PrintError(console.err, output, FORCE_HINT);
      break;
    case PieceJoinOutcome::OutputIsInput:
      if (toStandardOutput) {
        PrintError(console.err, "",
                   "standard output is " + Quote(result.path) +
                       ", a file of the set; nothing was written");
      } else {
        PrintError(console.err, output, "is a file of the set; choose another --output");
      }
      break;
    case PieceJoinOutcome::PiecesShared:
      PrintError(console.err, result.path,
                 "is the same file as another file of the set (a link); nothing was written");
      break;
    case PieceJoinOutcome::OutputNotCreated:
      PrintError(console.err, output, "cannot create: " + SystemReason(result.error));
      break;
    case PieceJoinOutcome::ReadFailed:
      PrintError(
          console.err, result.path,
          "could not be read in full (it may have changed, or the disk is damaged); " + written);
      break;
    case PieceJoinOutcome::Cancelled:
      PrintError(console.err, "",
                 "stopped by signal " + std::to_string(StopSignal()) + "; " + written);
      return StoppedExitStatus();
    case PieceJoinOutcome::WriteFailed:
      PrintError(console.err, toStandardOutput ? "" : output,
                 (toStandardOutput ? "standard output: write failed: " : "write failed: ") +
                     SystemReason(result.error) + "; " + written);
      break;
  }
  return EXIT_FAILED;
}

}  // namespace

int RunSplit(const Arguments& arguments, const Console& console) {
  const std::string& source = arguments.path;
  const std::optional<std::uint32_t> sourceSize = MeasureSource(source, console);
  if (!sourceSize) {
    return EXIT_FAILED;
  }
  std::uint64_t partSize = arguments.partSize.value_or(0);
  if (arguments.partCount) {
    if (*arguments.partCount > static_cast<int>(MAX_PARTS)) {
      PrintUsageError(
          console.err,
          SizeRefusal(SplitRequestCheck::TooManyParts, {*sourceSize, 0, arguments.partCount}),
          "split");
      return EXIT_USAGE;
    }
    // The smallest part size that gives that many files.
    const std::uint64_t stream = std::uint64_t{*sourceSize} + SET_HEADER_SIZE;
    const auto count = static_cast<std::uint64_t>(*arguments.partCount);
    partSize = (stream + count - 1) / count;
  }
  if (const PartSizeCheck check = CheckPartSize(partSize, *sourceSize);
      check != PartSizeCheck::Accepted) {
    PrintUsageError(console.err, SizeRefusal(check, {*sourceSize, partSize, arguments.partCount}),
                    "split");
    return EXIT_USAGE;
  }
  const auto bytes = static_cast<std::uint32_t>(partSize);
  const auto partCount = static_cast<std::int32_t>(CountParts(*sourceSize, bytes));
  const std::string head = arguments.output.empty() ? MakeHeadPartName(source) : arguments.output;
  const SplitRequestCheck check = CheckSplitRequest(bytes, partCount, head);
  if (check != SplitRequestCheck::Accepted) {
    PrintUsageError(console.err, SizeRefusal(check, {*sourceSize, bytes, arguments.partCount}),
                    "split");
    return EXIT_USAGE;
  }
  std::vector<std::string> names = {head};
  for (const ContinuationPart& part : ContinuationParts(head, partCount)) {
    names.push_back(part.path);
  }
  const int recoveryCount = arguments.recovery ? arguments.recovery->CountFor(partCount) : 0;
  if (recoveryCount > MaxRecoveryParts(partCount)) {
    PrintUsageError(console.err,
                    "--recovery: at most " + std::to_string(MaxRecoveryParts(partCount)) +
                        " recovery parts for " + std::to_string(partCount) + " parts",
                    "split");
    return EXIT_USAGE;
  }
  // The checksum file and the recovery parts are files of the set for the overwrite check.
  std::vector<std::string> targets = names;
  if (!arguments.noChecksum) {
    const std::vector<std::string> added = IntegrityFileNames(head, recoveryCount);
    targets.insert(targets.end(), added.begin(), added.end());
  }
  if (!CheckSetTargets(targets, source, arguments.force, console)) {
    return EXIT_FAILED;
  }

  ProgressBar bar(console.err, console.showProgress, *sourceSize);
  SplitProgress progress(bar, names, *sourceSize, bytes);
  InstallStopSignals();
  SplitResult result;
  if (arguments.noChecksum) {
    result = SplitFile(source, head, *sourceSize, bytes, partCount, progress);
  } else {
    const IntegritySplitResult written = SplitWithChecksums(source, head, *sourceSize, bytes,
                                                            partCount, recoveryCount, progress);
    if (written.outcome != IntegrityOutcome::Written &&
        written.outcome != IntegrityOutcome::SplitFailed) {
      bar.Finish(false);
      return ReportIntegrityFailure(written, console);
    }
    result = SplitResult{written.split, written.path, written.error};
  }
  bar.Finish(result.outcome == SplitOutcome::SplitDone);
  if (result.outcome != SplitOutcome::SplitDone) {
    return ReportSplitFailure(result, source, head, console);
  }
  if (!console.quiet) {
    const std::uint32_t last = LastPartSize(*sourceSize, bytes);
    // Sizes too close to tell apart in binary units are given in bytes.
    const bool inBytes = last != bytes && HumanSize(last) == HumanSize(bytes);
    const auto sizeText = [&](std::uint64_t size) {
      return inBytes ? std::to_string(size) + " bytes" : HumanSize(size);
    };
    std::string sizes = std::to_string(partCount) + " files, " + sizeText(bytes) + " each";
    if (last != bytes) {
      sizes += ", the last " + sizeText(last);
    }
    std::fprintf(console.out, "%s %s %s (%s) in %s\n", Quote(FileNameOf(source)).c_str(), Arrow(),
                 NameRange(names).c_str(), sizes.c_str(), Quote(DirectoryOf(head)).c_str());
  }
  return EXIT_DONE;
}

int RunInfo(const Arguments& arguments, const Console& console) {
  const SetLookup lookup = FindSet(arguments.path);
  if (!lookup.set) {
    if (arguments.json) {
      std::fprintf(console.out, "%s\n", LookupFailureJson(arguments.path, lookup).c_str());
    }
    PrintError(console.err, arguments.path, lookup.reason);
    return EXIT_FAILED;
  }
  const FoundSet& set = *lookup.set;
  const std::string report = arguments.json ? InfoJson(set) + "\n" : InfoText(set);
  std::fputs(report.c_str(), console.out);
  if (set.missingCount != 0) {
    return ReportMissing(set, console);
  }
  if (set.wrongSizedPart) {
    PrintError(console.err, set.wrongSizedPart->path, WrongSizeReason(set));
    return EXIT_FAILED;
  }
  return EXIT_DONE;
}

int RunJoin(const Arguments& arguments, const Console& console) {
  const JoinIntegrity integrity = PrepareJoin(arguments.path, arguments.repair, console);
  if (integrity.status) {
    return *integrity.status;
  }
  const SetLookup lookup = FindSet(arguments.path);
  if (!lookup.set) {
    PrintError(console.err, arguments.path, lookup.reason);
    return EXIT_FAILED;
  }
  const FoundSet& set = *lookup.set;
  if (set.missingCount != 0) {
    return ReportMissing(set, console);
  }
  if (set.wrongSizedPart) {
    PrintError(console.err, set.wrongSizedPart->path, WrongSizeReason(set));
    return EXIT_FAILED;
  }
  // The checksum file keeps the original file's name in full.
  const std::string output =
      !arguments.output.empty() ? arguments.output
      : integrity.Checks()      ? integrity.loaded.sourcePath
                                : set.rebuiltName.value_or("");
  if (output.empty()) {
    PrintUsageError(console.err,
                    Quote(arguments.path) +
                        ": GNU split's pieces carry no file name; give the file to "
                        "write with --output",
                    "join");
    return EXIT_USAGE;
  }
  const bool toStandardOutput = output == "-";
  std::error_code ignored;
  if (!toStandardOutput && std::filesystem::is_directory(output, ignored)) {
    PrintError(console.err, output, "is a directory; give the file to write with --output");
    return EXIT_FAILED;
  }
  if (toStandardOutput && ::isatty(::fileno(console.out)) == 1) {
    PrintError(console.err, "",
               "standard output is a terminal; redirect it to a file or a pipe, or give "
               "--output FILE");
    return EXIT_FAILED;
  }

  const std::vector<PieceRange> ranges = RangesOf(set);
  std::uint64_t total = 0;
  for (const PieceRange& range : ranges) {
    total += range.length;
  }
  ProgressBar bar(console.err, console.showProgress, total);
  // A stop asked for by a signal ends the join at its next block.
  InstallStopSignals();
  const PieceProgress progress = [&](std::uint64_t done, std::size_t index) {
    bar.Update(done, FileNameOf(ranges[index].path));
    return StopSignal() == 0;
  };
  std::fflush(console.out);
  // With a checksum file the join checks every part and the whole file before it puts the file
  // in place; on standard output nothing could be kept back, so that join goes unchecked.
  if (integrity.Checks() && !toStandardOutput) {
    std::error_code missing;
    if (!arguments.force && std::filesystem::exists(output, missing)) {
      PrintError(console.err, output, FORCE_HINT);
      return EXIT_FAILED;
    }
    BarSink sink(bar, total, FileNameOf(output));
    const std::optional<int> failed =
        RunVerifiedJoin(set.files.front().path, output, integrity, sink, console);
    if (failed) {
      bar.Finish(false);
      return *failed;
    }
  }
  const PieceJoinResult result = integrity.Checks() && !toStandardOutput
                                     ? PieceJoinResult{}
                                     : toStandardOutput
                                     ? JoinPiecesToStandardOutput(ranges, progress)
                                     : JoinPiecesToFile(ranges, output, arguments.force, progress);
  bar.Finish(result.outcome == PieceJoinOutcome::Joined);
  if (result.outcome != PieceJoinOutcome::Joined) {
    return ReportJoinFailure(result, output, toStandardOutput, console);
  }
  if (!set.warning.empty()) {
    PrintError(console.err, "", "warning: " + set.warning);
  }
  if (!console.quiet) {
    std::vector<std::string> names;
    for (const SetFile& file : set.files) {
      names.push_back(file.path);
    }
    // With the file on standard output, the message goes with the other messages.
    std::FILE* stream = toStandardOutput ? console.err : console.out;
    const std::string target = toStandardOutput
                                   ? "standard output (" + SizeForPeople(total) + ")"
                                   : Quote(FileNameOf(output)) + " (" + SizeForPeople(total) +
                                         ") in " + Quote(DirectoryOf(output));
    std::fprintf(stream, "%s (%zu files) %s %s\n", NameRange(names).c_str(), names.size(), Arrow(),
                 target.c_str());
  }
  return EXIT_DONE;
}

}  // namespace kelvora::cli
