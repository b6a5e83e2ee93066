/*
 * Describes or joins the set that a given file belongs to, and turns each engine result into
 * messages and an exit status. RunInfo looks the set up and prints it; RunInfoOfEach calls it once
 * per path and buffers the reports so that blank lines fall only between them. RunJoin finds the
 * set, repairs it first when asked and needed, joins it and prints notices. The outcome travels in
 * one SetJoinResult, which ReportJoinFailure reads to choose the text and the status. A repair
 * before the join makes the SetOnDisk stale, so the set is then found again.
 */
#include "cli/commands.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_json.h"
#include "cli/integrity_commands.h"
#include "cli/piece_commands.h"
#include "cli/progress_bar.h"
#include "cli/report.h"
#include "cli/set_lookup.h"
#include "cli/signals.h"
#include "engine/format/partset.h"
#include "engine/format/set_names.h"
#include "engine/fs/file_io.h"
#include "engine/integrity/checksum.h"
#include "engine/ops/join_set.h"
#include "engine/ops/verify.h"
#include "engine/sets/set_on_disk.h"

namespace kelvora::cli {

namespace {

// Names each absent file on a line of its own, then gives the count, such as "2 of 8 files of the
// set are missing". It returns EXIT_FAILED every time, so a caller can return its result directly.
// The set must list at least one file, since the summary is built on the first.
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

// What a join was checked against: "'x.sha256'", or "the record of 'x.r01'".
std::string CheckedAgainstText(const SetJoinResult& result) {
  if (result.checkedAgainst == SetReference::Record) {
    return "the record of " + Quote(result.recordPath) + " (the checksum file " +
           Quote(result.checksumPath) + " is missing)";
  }
  return Quote(result.checksumPath);
}

// Picks one message for the outcome and returns the status to exit with. Cases that break end in
// EXIT_FAILED; those that return have a status of their own or, for missing parts, leave the text
// to ReportMissing. There is no default, so a compiler that warns about unhandled enumerators can
// point to an outcome added later.
int ReportJoinFailure(const SetJoinResult& result, const std::string& given,
                      const Console& console) {
  const bool toStandardOutput = result.outputPath.empty();
  const std::string& output = result.outputPath;
  // Bytes already sent to standard output cannot be taken back, so there the text speaks of
  // incomplete output; a named file is said not to have been written. The stop, the changed part
  // and the read and write failures below share this ending.
  const std::string written =
      toStandardOutput ? "the output is incomplete" : Quote(output) + " was not written";
  switch (result.outcome) {
    case JoinOutcome::Joined:
      return EXIT_DONE;
    case JoinOutcome::NotASet:
      PrintError(console.err, given, LookupReason(given, result.lookup));
      break;
    // This case and the next dereference lookup.set, so these outcomes must come with a set that
    // was found; NotASet passes on only the lookup and its reason.
    case JoinOutcome::PartsMissing:
      return ReportMissing(*result.lookup.set, console);
    case JoinOutcome::PartWrongSize:
      PrintError(console.err, result.path, WrongSizeReason(*result.lookup.set));
      break;
    case JoinOutcome::NoOutputName:
      // The command line can cure this by naming an output, so it counts as wrong usage, with the
      // usage status in place of EXIT_FAILED.
      PrintUsageError(console.err,
                      Quote(given) +
                          ": GNU split's pieces carry no file name; give the file to "
                          "write with --output",
                      "join");
      return EXIT_USAGE;
    case JoinOutcome::OutputIsDirectory:
      PrintError(console.err, output, "is a directory; give the file to write with --output");
      break;
    case JoinOutcome::OutputExists:
      PrintError(console.err, output, FORCE_HINT);
      break;
    case JoinOutcome::ChecksumFileDamaged:
      // checksumState splits this one outcome three ways: a link, a file that could not be read,
      // where error holds the system's reason, and content that was refused.
      PrintError(console.err, result.checksumPath,
                 result.checksumState == ChecksumFileState::Link
                     ? std::string("is a symbolic link: not read as the checksum file; nothing "
                                   "was written (--no-verify joins without checking)")
                 : result.checksumState == ChecksumFileState::Unreadable
                     ? "checksum file cannot be read: " + SystemReason(result.error) +
                           "; nothing was written (--no-verify joins without checking)"
                     : ChecksumFileRefusal(result.strayChecksumNames) +
                           "; nothing was written (--no-verify joins without checking)");
      break;
    case JoinOutcome::RecordNotUsed:
      PrintError(console.err, result.recordPath,
                 "its record cannot stand in for the missing checksum file " +
                     Quote(result.checksumPath) +
                     " (it describes another set, or is damaged): nothing to check the join "
                     "against; nothing was written (--no-verify joins without checking)");
      break;
    case JoinOutcome::PartIsLink:
      PrintError(console.err, result.path,
                 "is a symbolic link: nothing outside the set's folder is read as a part; "
                 "nothing was written (put the file itself there)");
      break;

    case JoinOutcome::PartDamaged:
      // The closing hint has three forms. repairable wins; with repairable false and
      // recoveryPartCount 2 the text says the recovery parts cannot rebuild it; with a count of 0
      // it says there are none.
      PrintError(console.err, result.path,
                 "damaged: differs from " + CheckedAgainstText(result) + "; " +
                     (toStandardOutput ? std::string("what went to standard output is not the "
                                                     "original")
                                       : Quote(output) + " not written") +
                     (result.repairable ? " (kelvora-cli repair can rebuild it from recovery parts)"
                      : result.recoveryPartCount > 0
                          ? " (its recovery parts cannot rebuild it)"
                          : " (the set has no recovery parts to rebuild it from)"));
      break;
    case JoinOutcome::RebuiltDiffers:
    case JoinOutcome::Unverified:
      PrintError(console.err, output,
                 "the joined file differs from " + CheckedAgainstText(result) + "; not written");
      break;
    case JoinOutcome::HeadNotOpened:
    case JoinOutcome::PartNotOpened:
      PrintError(console.err, result.path,
                 result.error != 0 ? "cannot open: " + SystemReason(result.error)
                                   : WhyNotReadable(result.path));
      break;
    case JoinOutcome::BadSignature:
      PrintError(console.err, result.path,
                 "not a head part: it does not start with the DlV header (damaged, or not "
                 "written by a split)");
      break;
    case JoinOutcome::PartChanged:
    case JoinOutcome::PartReplaced:
      PrintError(console.err, result.path,
                 "changed while it was read (another size, or another file); " + written);
      break;
    case JoinOutcome::OutputIsInput:
      if (toStandardOutput) {
        PrintError(console.err, "",
                   "standard output is " + Quote(result.path) +
                       ", a file of the set; nothing was written");
      } else {
        PrintError(console.err, output, "is a file of the set; choose another --output");
      }
      break;
    case JoinOutcome::SetFilesShared:
      PrintError(console.err, result.path,
                 "is the same file as another file of the set (a link); nothing was written");
      break;
    case JoinOutcome::OutputNotCreated:
      PrintError(console.err, toStandardOutput ? "standard output" : output,
                 "cannot create: " + SystemReason(result.error));
      break;
    case JoinOutcome::ReadFailed:
      PrintError(
          console.err, result.path,
          "could not be read in full (it may have changed, or the disk is damaged); " + written);
      break;
    case JoinOutcome::Cancelled:
      PrintError(console.err, "", StopReason() + "; " + written);
      // A stop has its own status, 128 plus the signal number, so a script can tell it from a
      // failure: Ctrl-C, signal 2, gives 130.
      return StoppedExitStatus();
    case JoinOutcome::WriteFailed:
      PrintError(console.err, toStandardOutput ? "" : output,
                 (toStandardOutput ? "standard output: write failed: " : "write failed: ") +
                     SystemReason(result.error) + "; " + written);
      break;
  }
  return EXIT_FAILED;
}

}  // namespace

// Shortens a list of paths to its first two names and its last, without folders. One path gives
// 'a', two give 'a', 'b', three give all three, and eight give 'a', 'b', an ellipsis and 'h'. The
// list must not be empty, because front is read before any size test.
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

// Prints the report before it judges the set, so an incomplete set is still described on the
// output and only then fails, with messages on the error stream.
int RunInfo(const Arguments& arguments, const Console& console) {
  // Any file of a set, its checksum file and recovery parts too, leads to the set.
  const SetLookup lookup = FindSetOnDisk(arguments.path).lookup;
  if (!lookup.set) {
    if (arguments.json) {
      std::fprintf(console.out, "%s\n", LookupFailureJson(arguments.path, lookup).c_str());
    }
    PrintError(console.err, arguments.path, LookupReason(arguments.path, lookup));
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

// True when a join of the set found may go ahead before any repair: its files are all there,
// of their sizes, none a link, and it is checked as it is copied into a file that is put in
// place only when it verifies. A damaged part then fails the join, and the repair follows.
bool JoinFirst(const SetOnDisk& found, const JoinOptions& options) {
  // Standard output is ruled out because a failed first join would already have sent bytes that a
  // second join could not replace. lookup.set is tested before it is dereferenced, and the &&
  // chain relies on that order.
  return !options.toStandardOutput && options.check && found.trust == SetReference::ChecksumFile &&
         found.links.empty() && found.lookup.set && found.lookup.set->missingCount == 0 &&
         !found.lookup.set->wrongSizedPart;
}

// Joins the set found, with its failure reported.
int JoinAndReport(const SetOnDisk& found, const Arguments& arguments, const JoinOptions& options,
                  const Console& console, BarSink& progress, SetJoinResult& result) {
  // When the lookup found no set, JoinSet gets the bare path and its result carries the outcome to
  // report. result is the caller's variable, which RunJoin goes on to read for its notices and
  // summary.
  result = found.lookup.set ? JoinFoundSet(found, options, progress, NoStopSignal)
                            : JoinSet(arguments.path, options, progress, NoStopSignal);
  progress.Finish(result.outcome == JoinOutcome::Joined);
  if (console.report != nullptr) {
    ReportJoin(*console.report, result);
  }
  if (result.outcome != JoinOutcome::Joined) {
    return ReportJoinFailure(result, arguments.path, console);
  }
  return EXIT_DONE;
}

// One report for each file given, in turn, a blank line between two reports; fails when any
// of them does.
int RunInfoOfEach(const Arguments& arguments, const Console& console) {
  int status = EXIT_DONE;
  bool reported = false;
  for (const std::string& path :
       arguments.paths.empty() ? std::vector<std::string>{arguments.path} : arguments.paths) {
    Arguments one = arguments;
    one.path = path;
    // The report is held back until it is known whether there is one to separate.
    char* text = nullptr;
    std::size_t size = 0;
    Console held = console;
    held.out = ::open_memstream(&text, &size);
    if (held.out == nullptr) {
      held.out = console.out;
    }
    // The larger status is kept, so a later file that succeeds (0) cannot hide an earlier one that
    // failed (1).
    status = std::max(status, RunInfo(one, held));
    if (held.out != console.out) {
      // text and size are dependable only once the stream is flushed or closed, so the close comes
      // before both are read; the buffer then belongs to this function until free.
      std::fclose(held.out);
      // An empty report leaves reported as it was: when the second of three files has no set, one
      // blank line separates the first report from the third. JSON reports get no separator.
      if (size != 0 && reported && !arguments.json) {
        std::fputc('\n', console.out);
      }
      std::fwrite(text, 1, size, console.out);
      reported = reported || size != 0;
      std::free(text);
    }
  }
  return status;
}

int RunJoin(const Arguments& arguments, const Console& console) {
  const FindOptions finding{.withPar2 = arguments.repair};
  SetOnDisk found = FindSetOnDisk(arguments.path, finding);
  JoinOptions options;
  options.replace = arguments.force;
  options.check = !arguments.noVerify;
  // A lone "-" selects standard output and leaves outputPath empty. outputPath is empty too when
  // --output is absent, so toStandardOutput is what tells the two apart.
  options.toStandardOutput = arguments.output == "-";
  if (!arguments.output.empty() && !options.toStandardOutput) {
    options.outputPath = arguments.output;
  }
  if (options.toStandardOutput && ::isatty(::fileno(console.out)) == 1) {
    PrintError(console.err, "",
               "standard output is a terminal; redirect it to a file or a pipe, or give "
               "--output FILE");
    return EXIT_FAILED;
  }

  BarSink progress(console.err, console.showProgress);
  InstallStopSignals();
  // Text still buffered by stdio would come out after bytes written straight to the same
  // descriptor, so it is flushed before the join starts.
  std::fflush(console.out);
  SetJoinResult result;
  // The exit status of a join that wrote its file: not 0 when the repair asked for left the set
  // short of what verify would pass.
  int joinedStatus = EXIT_DONE;
  if (arguments.repair) {
    // A whole set is joined as it is found: each of its files read once more, not hashed first.
    bool joined = false;
    if (JoinFirst(found, options)) {
      result = JoinFoundSet(found, options, progress, NoStopSignal);
      if (console.report != nullptr) {
        ReportJoin(*console.report, result);
      }
      joined = result.outcome == JoinOutcome::Joined;
      // Only damage found while checking leads on to a repair. Any other failure, such as
      // WriteFailed or Cancelled, is reported and ends the command here.
      if (!joined && result.outcome != JoinOutcome::PartDamaged &&
          result.outcome != JoinOutcome::RebuiltDiffers) {
        progress.Finish(false);
        return ReportJoinFailure(result, arguments.path, console);
      }
    }
    if (!joined) {
      // RepairFoundBeforeJoin returns nothing when the join may go ahead, even if it repaired
      // nothing, and a status when it has already printed why the command must stop.
      if (const std::optional<int> status = RepairFoundBeforeJoin(found, console)) {
        progress.Finish(false);
        return *status;
      }
      // The repair changed the set: it is found again, as it is now.
      found = FindSetOnDisk(arguments.path, finding);
      if (const int status = JoinAndReport(found, arguments, options, console, progress, result);
          status != EXIT_DONE) {
        return status;
      }
    } else {
      progress.Finish(true);
      // The parts verified as they were joined; the recovery parts are checked on their own, and
      // repaired when they need it.
      const LoadedChecksums& reference = found.reference;
      // JoinFirst let the join start only with found.trust at ChecksumFile, so the digests are
      // taken from the checksum file's lines, in line order, for the check against recoveryPaths.
      std::vector<Digest> digests;
      for (const ChecksumLine& line : reference.checksums.recoveryParts) {
        digests.push_back(line.digest);
      }
      const std::optional<std::vector<FileState>> states =
          CheckFiles(reference.recoveryPaths, digests, NoStopSignal);
      if (states && std::any_of(states->begin(), states->end(),
                                [](FileState state) { return state != FileState::Good; })) {
        // The joined file verified: a repair of the recovery parts that fails is reported, and
        // does not undo the join. The set's own recovery parts left damaged fail the command, as
        // verify would; parts of another split, which no repair takes for the set's, are told.
        const SetOnDisk now = FindSetOnDisk(arguments.path, finding);
        if (const std::optional<int> failed = RepairFoundBeforeJoin(now, console)) {
          if (now.RecoveryUsable()) {
            // The repair's own status is passed on, so a stop during it gives the signal's status
            // and not a plain failure.
            joinedStatus = *failed;
          }
          PrintError(console.err, result.outputPath,
                     now.RecoveryUsable()
                         ? "joined and verified; the set's recovery parts could not be repaired "
                           "(see above)"
                         : "joined and verified; the recovery parts beside the set are not its "
                           "own and were left as they are (see above)");
        }
      }
    }
  } else if (const int status = JoinAndReport(found, arguments, options, console, progress, result);
             status != EXIT_DONE) {
    return status;
  }
  // Control arrives here only after JoinOutcome::Joined. quiet holds back the summary further down
  // but not these notices, which go to the error stream.
  if (!result.replacedLink.empty()) {
    PrintError(console.err, result.replacedLink,
               "was a symbolic link" +
                   (result.replacedLinkTarget.empty() ? std::string()
                                                      : " to " + Quote(result.replacedLinkTarget)) +
                   "; the link itself was replaced by the joined file, and what it pointed to "
                   "was left as it was");
  }
  if (result.checkedAgainst == SetReference::Record) {
    PrintError(console.err, result.checksumPath,
               "missing; the join was checked against the record of " + Quote(result.recordPath));
  }
  if (!result.lookup.set->warning.empty()) {
    PrintError(console.err, "", "warning: " + result.lookup.set->warning);
  }
  if (!console.quiet) {
    std::vector<std::string> names;
    for (const SetFile& file : result.lookup.set->files) {
      names.push_back(file.path);
    }
    // With the file on standard output, the message goes with the other messages.
    std::FILE* stream = options.toStandardOutput ? console.err : console.out;
    const std::string size = SizeForPeople(result.size);
    const std::string target = options.toStandardOutput
                                   ? "standard output (" + size + ")"
                                   : Quote(FileNameOf(result.outputPath)) + " (" + size + ") in " +
                                         Quote(DirectoryOf(result.outputPath));
    std::fprintf(stream, "%s (%zu files) %s %s\n", NameRange(names).c_str(), names.size(), Arrow(),
                 target.c_str());
    if (result.rebuiltUnlisted) {
      std::fprintf(stream,
                   "%s: each file of the set matched its line; it has no line for the "
                   "rebuilt file itself to check it against\n",
                   Quote(result.checksumPath).c_str());
    }
  }
  return joinedStatus;
}

}  // namespace kelvora::cli
