/*
 * Turns the split command's arguments into an engine request, runs a planned split into numbered
 * pieces, and reports what came of it. SplitRequestOf fills the request, from which a plan is made
 * before RunPlannedPieces gets it and hands it to SplitSet. A failure then goes to
 * ReportPieceFailure, which picks the message and the exit status; a success prints the summary,
 * the sidecar files and the commands to check and rebuild. Standard input and --filter change many
 * steps, because a stream's size is not known beforehand and filtered pieces are not left on disk
 * to measure or rebuild. The PAR2 part of the split is reported last and gives the final status.
 */
#include "cli/piece_commands.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cli/command_json.h"
#include "cli/par2_commands.h"
#include "cli/progress_bar.h"
#include "cli/signals.h"
#include "engine/format/partset.h"
#include "engine/fs/file_io.h"
#include "engine/integrity/checksum.h"
#include "engine/ops/piece_set.h"
#include "engine/ops/split_plan.h"
#include "engine/recovery/recovery_set.h"
#include "engine/sets/foreign_set.h"
#include "engine/sets/set_listing.h"

namespace kelvora::cli {

namespace {

constexpr const char* WHY_PIECES =
    "written as numbered pieces: a .dlv set holds at most 100 files of less than 4 GiB in all";

// Goes by the trailing slash alone and does not look at the disk: "out/" is a folder, while "out"
// is taken as a file name even if a folder of that name exists.
bool NamesFolder(const std::string& output) {
  return !output.empty() && output.back() == '/';
}

// The original file's path the pieces are named after.
std::string PiecesNameOf(const Arguments& arguments) {
  // For the source a/big.iso, no --output gives a/big.iso, "out/" gives out/big.iso, and "out/x"
  // is used as it stands. The piece numbers are added to this name later.
  if (arguments.output.empty()) {
    return arguments.path;
  }
  if (NamesFolder(arguments.output)) {
    return arguments.output + FileNameOf(arguments.path);
  }
  return arguments.output;
}

// "what stopped: N pieces are whole, the source's first B bytes are in them".
std::string WhereItStopped(const PieceSplitResult& pieces) {
  return std::to_string(pieces.wholePieces) +
         (pieces.wholePieces == 1 ? " piece is" : " pieces are") +
         " whole; the pieces hold the first " + ExactSize(pieces.bytesWritten) + " of the source";
}

// Works in two stages: the first switch handles what went wrong around the pieces, and
// PiecesFailed leads on to the second, which looks at the piece writer's own outcome. `tidied` is
// the caller's word that the pieces of a failed split were removed; an incomplete mark takes
// precedence over it.
int ReportPieceFailure(const PieceSetResult& result, const std::vector<std::string>& removed,
                       bool tidied, const std::string& source, const Console& console) {
  const PieceSplitResult& pieces = result.pieces;
  // A file's pieces are removed; a stream's are kept, marked, and say what they hold.
  const std::string left = !result.incompleteMark.empty()
                               ? WhereItStopped(pieces) + "; they are kept for cat, and " +
                                     Quote(FileNameOf(result.incompleteMark)) +
                                     " marks them incomplete for join"
                           : tidied ? RemovedText(removed)
                                    : WhereItStopped(pieces);
  switch (result.outcome) {
    case PieceSetOutcome::Written:
      return EXIT_DONE;
    case PieceSetOutcome::PiecesFailed:
      break;
    // The pieces and their checksum file exist, yet the status is a failure because the recovery
    // that was asked for was not made.
    case PieceSetOutcome::RecoveryTooLarge:
      PrintError(console.err, result.path,
                 "--recovery: recovery parts serve sets of up to 10000 pieces of less than 4 GiB; "
                 "the " +
                     std::to_string(pieces.pieceCount) +
                     " pieces and their checksum file were written without them");
      return EXIT_FAILED;
    case PieceSetOutcome::RecoveryNotWritten:
      PrintError(console.err, result.path,
                 RecoveryNotWrittenReason(result.error) +
                     "; the pieces are whole, without recovery parts or a checksum file");
      return EXIT_FAILED;
    case PieceSetOutcome::ChecksumNotWritten:
      PrintError(console.err, result.path,
                 ChecksumNotWrittenReason(result.error) + "; the pieces are whole, without one");
      return EXIT_FAILED;
    case PieceSetOutcome::FilterFailed: {
      const CommandEnd& end = result.command;
      const std::string file = "FILE=" + Quote(pieces.path, true);
      // Must be tested first: if the shell did not start, there is no signal or exit status to
      // read, just the system's error.
      if (!end.started) {
        PrintError(console.err, "", file + ": cannot run sh: " + SystemReason(end.error));
        return EXIT_FAILED;
      }
      if (end.signal != 0) {
        PrintError(console.err, "",
                   file + ": the --filter command was ended by signal " +
                       std::to_string(end.signal) +
                       (end.signal == SIGPIPE ? " (SIGPIPE: it wrote to a pipe that closed)" : ""));
        // Follows the shell's convention for a command ended by a signal, so SIGPIPE, number 13,
        // gives 141.
        return 128 + end.signal;
      }
      // EPIPE means that a write to the command failed because it had closed its input, so it
      // ended before it took the whole piece.
      PrintError(console.err, "",
                 file + ": the --filter command exited with status " +
                     std::to_string(end.exitStatus) +
                     (pieces.error == EPIPE ? ", before it read its whole piece" : ""));
      // The command's own status is passed on, so a script sees the same number as if it had run
      // the command itself.
      return end.exitStatus;
    }
    // The stop came after the pieces were complete, unlike the Cancelled case of the second
    // switch, where the split itself was cut short.
    case PieceSetOutcome::Cancelled:
      PrintError(
          console.err, "",
          StopReason() + "; the pieces are whole, without recovery parts or a checksum file");
      return StoppedExitStatus();
  }
  switch (pieces.outcome) {
    case PieceSplitOutcome::Written:
      return EXIT_DONE;
    case PieceSplitOutcome::PieceExists:
      // `left` is not added here, because the hint already says that nothing was written.
      PrintError(console.err, pieces.path, FORCE_HINT);
      break;
    case PieceSplitOutcome::PieceNotCreated:
      // An error number of 0 marks the one refusal that does not come from the system. Since +
      // binds tighter than ?:, `left` follows the system's reason but not the text about the
      // source.
      PrintError(console.err, pieces.path,
                 pieces.error == 0 ? std::string("is the source itself; choose another --output")
                                   : CannotCreateReason(pieces.error) + "; " + left);
      break;
    case PieceSplitOutcome::ReadFailed:
      // Standard input is named within the reason and the path left empty, so the message does not
      // speak of a file called "-".
      PrintError(
          console.err, source == "-" ? std::string() : source,
          (source == "-" ? "standard input: " : "") + ReadFailedReason(pieces.error) + "; " + left);
      break;
    case PieceSplitOutcome::WriteFailed:
      PrintError(console.err, pieces.path, WriteFailedReason(pieces.error) + "; " + left);
      break;
    case PieceSplitOutcome::Cancelled:
      PrintError(console.err, "", StopReason() + "; " + left);
      return StoppedExitStatus();
  }
  return EXIT_FAILED;
}

}  // namespace

// Makes the same three choices as PiecesNameOf, but gives the name a head part's form when it is
// taken from the source. A full --output name is used unchanged, which is why HeadPartRefusal has
// to look at its ending.
std::string HeadPartPathOf(const Arguments& arguments) {
  if (arguments.output.empty()) {
    return MakeHeadPartName(arguments.path);
  }
  if (NamesFolder(arguments.output)) {
    return arguments.output + MakeHeadPartName(FileNameOf(arguments.path));
  }
  return arguments.output;
}

// An empty string means the name is accepted. With no --output, or with a folder, HeadPartPathOf
// makes the name itself, so there is nothing to refuse.
std::string HeadPartRefusal(const Arguments& arguments) {
  const std::string& output = arguments.output;
  if (output.empty() || NamesFolder(output) || HasHeadPartExtension(output)) {
    return "";
  }
  return "--output: " + Quote(output) +
         " does not end in dlv, as a head part's name must (report.dlv)";
}

// Fills both the head part's path and the pieces' name whatever the layout, so the request serves
// either kind of set. Options that were not given stay at 0 or unset.
SplitRequest SplitRequestOf(const Arguments& arguments) {
  SplitRequest request;
  const bool stream = arguments.path == "-";
  if (stream) {
    request.streamFd = STDIN_FILENO;
    // Reading from a pipe can block for as long as its writer is silent, so a stream's request
    // also carries the descriptor that tells of a stop.
    request.stopFd = StopNoticeDescriptor();
  } else {
    request.sourcePath = arguments.path;
  }
  request.partSize = arguments.partSize.value_or(0);
  if (arguments.partCount) {
    // The cast needs a count already known not to be negative, as a negative one would wrap to a
    // huge number.
    request.partCount = static_cast<std::uint64_t>(*arguments.partCount);
  }
  request.lines = arguments.lines;
  if (request.lines) {
    request.lines->separator = arguments.separator.value_or('\n');
  }
  request.layout = arguments.layout;
  request.headPartPath = HeadPartPathOf(arguments);
  request.piecesName = PiecesNameOf(arguments);
  request.writeChecksums = !arguments.noChecksum;
  // --recovery means different things by this choice: with --par2 it sets the amount of PAR2
  // recovery and request.recovery stays unset, and without it the same value asks for recovery
  // parts. So "--par2 --recovery 20%" passes 20 and the percent flag in the PAR2 request.
  if (arguments.par2) {
    request.par2 = Par2Request{};
    request.par2->blockSize = arguments.blockSize.value_or(0);
    if (arguments.recovery) {
      request.par2->amount =
          RecoveryRequest{arguments.recovery->value, arguments.recovery->percent};
    }
  } else if (arguments.recovery) {
    request.recovery = RecoveryRequest{arguments.recovery->value, arguments.recovery->percent};
  }
  request.replace = arguments.force;
  request.filter = arguments.filter;
  request.leftovers = SplitLeftovers::Removed;
  return request;
}

// Names the first and last file at most: one file gives (a.001), two give (a.001, a.002), and five
// give (a.001 … a.005), with "..." where the locale is not UTF-8.
std::string RemovedText(const std::vector<std::string>& removed) {
  if (removed.empty()) {
    return "nothing of it is left";
  }
  std::string names = Quote(FileNameOf(removed.front()));
  if (removed.size() > 1) {
    names += std::string(removed.size() > 2 ? " " + std::string(Ellipsis()) + " " : ", ") +
             Quote(FileNameOf(removed.back()));
  }
  return "removed what it wrote (" + names + ")";
}

std::string PieceRebuildCommand(const std::string& name, std::uint64_t pieceCount) {
  // One pattern per width of number: each matches only pieces (never .sha256, .r01 or
  // .incomplete), in order, and every one of them matches something.
  const std::string stem = Quote(FileNameOf(name), true);
  std::string command = "cat";
  // Finds the digits of the largest piece number, starting from the three that the shortest
  // numbers have. For 1200 pieces, 1200 > 999 makes it 4, and 9999 then ends the loop. The limit
  // of 20 is the digit count of the largest 64-bit number; it ends the loop once `last` can no
  // longer hold the next row of nines.
  std::uint64_t widest = 3;
  for (std::uint64_t last = 999; pieceCount > last && widest < 20; last = last * 10 + 9) {
    ++widest;
  }
  for (std::uint64_t width = 3; width <= widest; ++width) {
    // The name is in quotes, so special characters in it stay literal, while the digit patterns
    // stay outside them for the shell to expand. With 1200 pieces the three-digit pattern covers
    // 001 to 999 and the four-digit one then 1000 to 1200, which keeps cat in piece order.
    command += " " + stem + ".";
    for (std::uint64_t k = 0; k < width; ++k) {
      command += "[0-9]";
    }
  }
  return command + " > " + stem;
}

namespace {

// What a split into pieces wrote, for its report: each piece's size as planned, or as written
// when the pieces hold whole lines; none when they went to a command.
WrittenSet WrittenPiecesOf(const SplitPlan& plan, const PieceSetResult& result) {
  // Meant for a split that succeeded, since the bytes written are taken as the source's size.
  const std::string& name = plan.request.piecesName;
  WrittenSet written{plan.request.streamFd >= 0 ? std::string("-") : plan.request.sourcePath,
                     true,
                     {},
                     result.pieces.bytesWritten,
                     result.recoveryPaths,
                     result.checksumPath};
  const PieceNaming naming = NumberedPieceNaming(FileNameOf(name));
  const std::uint64_t count = result.pieces.pieceCount;
  // Numbers start at 1. With a count of 0 the body does not run, so count - 1 below cannot wrap
  // around.
  for (std::uint64_t number = 1; number <= count; ++number) {
    const std::string path = FolderOf(name) + PieceName(naming, number).value_or("");
    std::optional<std::uint64_t> size;
    // The filter is tested before whole lines, because pieces handed to a command leave no file
    // here to measure, even when they were cut by lines.
    if (!plan.request.filter.empty()) {
      size = std::nullopt;
    } else if (plan.request.lines) {
      // Pieces of whole lines differ in length, so each size is read from the file itself.
      size = MeasureSetFile(path).size;
    } else {
      // The last piece gets what remains: 250 bytes in parts of 100 make 100, 100 and 250 - 2 *
      // 100 = 50.
      size = number < count ? plan.partSize : written.sourceSize - (count - 1) * plan.partSize;
    }
    written.files.push_back(WrittenFile{path, size});
  }
  return written;
}

}  // namespace

int RunPlannedPieces(SplitPlan& plan, const Arguments& arguments, const Console& console) {
  const std::string& source = arguments.path;
  const bool stream = source == "-";
  const std::string& name = plan.request.piecesName;
  // A stream gets no bar, as its total is not known while it is read. The sink still receives the
  // stream for creation lines, which is nullptr unless --verbose was given.
  BarSink bar(console.err, console.showProgress && !stream, console.Creations());
  const SplitRun run = SplitSet(plan, bar, NoStopSignal);
  const PieceSetResult& result = run.pieces;
  // Handled before the outcome is looked at, so an empty input ends with success and is not taken
  // for a failed split.
  if (run.emptyStream) {
    if (console.report != nullptr) {
      ReportSplit(*console.report, WrittenSet{source, true, {}, 0, {}, {}});
      console.report->SetOutcome("empty");
    }
    if (!console.quiet) {
      std::fprintf(console.out, "standard input is empty: nothing was written\n");
    }
    return EXIT_DONE;
  }
  bar.Finish(result.outcome == PieceSetOutcome::Written);
  // Pieces count as tidied up just for a file source without a filter; a stream's pieces or a
  // command's output are described by how far they got.
  if (result.outcome != PieceSetOutcome::Written) {
    return ReportPieceFailure(result, run.removed, !stream && plan.request.filter.empty(), source,
                              console);
  }
  SaySidecarsCreated(console.Creations(), result.recoveryPaths, result.checksumPath);
  if (console.report != nullptr) {
    ReportSplit(*console.report, WrittenPiecesOf(plan, result));
  }
  // Quiet skips the summary but not the PAR2 result, which can still turn the status into a
  // failure.
  if (console.quiet) {
    return ReportPar2OfSplit(run, console);
  }
  const std::uint64_t pieceSize = plan.partSize;
  const PieceNaming naming = NumberedPieceNaming(FileNameOf(name));
  const std::uint64_t pieceCount = result.pieces.pieceCount;
  const std::uint64_t total = result.pieces.bytesWritten;
  std::string names = Quote(PieceName(naming, 1).value_or(""));
  if (pieceCount > 1) {
    names += std::string(pieceCount > 2 ? " " + std::string(Ellipsis()) + " " : ", ") +
             Quote(PieceName(naming, pieceCount).value_or(""));
  }
  // For 250 bytes in pieces of 100 this reads "3 pieces, 100 bytes each, the last 50 bytes". The
  // last size is left out when the total divides evenly. Pieces of whole lines have no common
  // size, so they get the total instead.
  std::string sizes = std::to_string(pieceCount) + (pieceCount == 1 ? " piece" : " pieces");
  if (plan.request.lines) {
    sizes += " of whole lines, " + HumanSize(total) + " in all";
  } else {
    const std::uint64_t last = total - (pieceCount - 1) * pieceSize;
    sizes += ", " + HumanSize(pieceSize) + " each";
    if (last != pieceSize && pieceCount > 1) {
      sizes += ", the last " + HumanSize(last);
    }
  }
  const std::string origin = stream ? std::string("standard input") : Quote(FileNameOf(source));
  const std::string where = plan.request.filter.empty() ? "in " + Quote(DirectoryOf(name))
                                                        : "to " + Quote(plan.request.filter, true);
  std::fprintf(console.out, "%s %s %s (%s) %s\n", origin.c_str(), Arrow(), names.c_str(),
               sizes.c_str(), where.c_str());
  // Explains the choice of pieces when the layout was left to the tool. The text speaks of size
  // limits, so it is left out for a stream, whole lines or a filter.
  if (arguments.layout == LayoutRequest::Fitting && !stream && !plan.request.lines &&
      plan.request.filter.empty()) {
    std::fprintf(console.out, "%s %s\n", Quote(FileNameOf(source)).c_str(), WHY_PIECES);
  }
  // An empty rebuild command tells ReportSidecars that there are no pieces on disk to check or
  // join.
  ReportSidecars(result.checksumPath, result.recoveryPaths,
                 plan.request.filter.empty() ? PieceRebuildCommand(name, pieceCount) : "", console);
  return ReportPar2OfSplit(run, console);
}

// Recovery parts are named on the checksum file's line, so they are listed when there is a
// checksum path. `rebuild` is printed as given and must already be quoted for the shell.
void ReportSidecars(const std::string& checksumPath, const std::vector<std::string>& recoveryPaths,
                    const std::string& rebuild, const Console& console) {
  if (!checksumPath.empty()) {
    std::string line = "checksum file " + Quote(FileNameOf(checksumPath));
    if (!recoveryPaths.empty()) {
      line += recoveryPaths.size() == 1 ? ", recovery part " : ", recovery parts ";
      line += Quote(FileNameOf(recoveryPaths.front()));
      if (recoveryPaths.size() > 1) {
        line += std::string(recoveryPaths.size() > 2 ? " " + std::string(Ellipsis()) + " " : ", ") +
                Quote(FileNameOf(recoveryPaths.back()));
      }
    }
    std::fprintf(console.out, "%s\n", line.c_str());
    // Pieces that went to a command are not there to be checked.
    if (!rebuild.empty()) {
      // --ignore-missing makes sha256sum pass over listed files that are not in the folder, which
      // would otherwise count as failures.
      std::fprintf(console.out, "check in that folder:   sha256sum -c --ignore-missing %s\n",
                   Quote(FileNameOf(checksumPath), true).c_str());
    }
  }
  // Stands outside the checksum block, so the rebuild command is shown for a split made without a
  // checksum file too.
  if (!rebuild.empty()) {
    std::fprintf(console.out, "rebuild in that folder: %s\n", rebuild.c_str());
  }
}

}  // namespace kelvora::cli
