#include "cli/piece_commands.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cli/progress_bar.h"
#include "cli/signals.h"
#include "engine/format/partset.h"
#include "engine/fs/file_io.h"
#include "engine/integrity/checksum.h"
#include "engine/ops/piece_set.h"
#include "engine/recovery/recovery_set.h"
#include "engine/sets/foreign_set.h"

namespace kelvora::cli {

namespace {

constexpr const char* WHY_PIECES =
    "written as numbered pieces: a .dlv set holds at most 100 files of less than 4 GiB in all";

bool NamesFolder(const std::string& output) {
  return !output.empty() && output.back() == '/';
}

// The original file's path the pieces are named after.
std::string PiecesNameOf(const Arguments& arguments) {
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

int ReportPieceFailure(const PieceSetResult& result, const std::string& source,
                       const Console& console) {
  const PieceSplitResult& pieces = result.pieces;
  switch (result.outcome) {
    case PieceSetOutcome::Written:
      return EXIT_DONE;
    case PieceSetOutcome::PiecesFailed:
      break;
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
    case PieceSetOutcome::Cancelled:
      PrintError(console.err, "",
                 "stopped by signal " + std::to_string(StopSignal()) +
                     "; the pieces are whole, without recovery parts or a checksum file");
      return StoppedExitStatus();
  }
  switch (pieces.outcome) {
    case PieceSplitOutcome::Written:
      return EXIT_DONE;
    case PieceSplitOutcome::PieceExists:
      PrintError(console.err, pieces.path, FORCE_HINT);
      break;
    case PieceSplitOutcome::PieceNotCreated:
      PrintError(console.err, pieces.path,
                 pieces.error == 0
                     ? std::string("is the source itself; choose another --output")
                     : CannotCreateReason(pieces.error) + "; " + WhereItStopped(pieces));
      break;
    case PieceSplitOutcome::ReadFailed:
      PrintError(console.err, source == "-" ? std::string() : source,
                 (source == "-" ? "standard input: " : "") + ReadFailedReason(pieces.error) + "; " +
                     WhereItStopped(pieces));
      break;
    case PieceSplitOutcome::WriteFailed:
      PrintError(console.err, pieces.path,
                 WriteFailedReason(pieces.error) + "; " + WhereItStopped(pieces));
      break;
    case PieceSplitOutcome::Cancelled:
      PrintError(
          console.err, "",
          "stopped by signal " + std::to_string(StopSignal()) + "; " + WhereItStopped(pieces));
      return StoppedExitStatus();
  }
  return EXIT_FAILED;
}

}  // namespace

std::string HeadPartPathOf(const Arguments& arguments) {
  if (arguments.output.empty()) {
    return MakeHeadPartName(arguments.path);
  }
  if (NamesFolder(arguments.output)) {
    return arguments.output + MakeHeadPartName(FileNameOf(arguments.path));
  }
  return arguments.output;
}

std::string HeadPartRefusal(const Arguments& arguments) {
  const std::string& output = arguments.output;
  if (output.empty() || NamesFolder(output) || HasHeadPartExtension(output)) {
    return "";
  }
  return "--output: " + Quote(output) +
         " does not end in dlv, as a head part's name must (report.dlv)";
}

std::optional<int> RunPieceSplit(const Arguments& arguments, const Console& console) {
  const std::string& source = arguments.path;
  const bool stream = source == "-";
  InputFile file;
  std::optional<std::uint64_t> sourceSize;
  if (!stream) {
    if (file.Open(source) != OpenForReading::Opened) {
      return std::nullopt;  // refused as a part set's source is
    }
    sourceSize = file.Size();
  }
  // --parts gives the pieces' size from the source's; a part set's parts carry its header too.
  const std::optional<int> count = arguments.partCount;
  const std::uint64_t partSetSize =
      count ? (sourceSize.value_or(0) + SET_HEADER_SIZE + static_cast<std::uint64_t>(*count) - 1) /
                  static_cast<std::uint64_t>(*count)
            : arguments.partSize.value_or(0);
  const SetLayout layout = ChooseSetLayout(arguments.layout, sourceSize, partSetSize);
  if (layout != SetLayout::NumberedPieces) {
    return std::nullopt;
  }
  const std::uint64_t pieceSize =
      count ? std::max<std::uint64_t>(1, (*sourceSize + static_cast<std::uint64_t>(*count) - 1) /
                                             static_cast<std::uint64_t>(*count))
            : *arguments.partSize;
  const std::uint64_t expectedPieces = sourceSize ? PieceCount(*sourceSize, pieceSize) : 0;
  const std::string name = PiecesNameOf(arguments);

  PieceSetOptions options;
  options.writeChecksums = !arguments.noChecksum;
  options.replace = arguments.force;
  if (arguments.recovery) {
    // For a stream the count of pieces is known at its end only; a share of it is refused.
    if (stream && arguments.recovery->percent) {
      PrintUsageError(console.err,
                      "--recovery: a share of the pieces needs their count, which a stream does "
                      "not tell; give a number of recovery parts",
                      "split");
      return EXIT_USAGE;
    }
    options.recoveryCount = arguments.recovery->CountFor(
        static_cast<int>(std::min<std::uint64_t>(expectedPieces, MAX_RECOVERY_DATA_FILES)));
    if (!stream && !RecoveryFits(expectedPieces, options.recoveryCount, pieceSize)) {
      PrintUsageError(console.err,
                      "--recovery: recovery parts serve sets of up to 10000 pieces of less than "
                      "4 GiB; this split makes " +
                          std::to_string(expectedPieces) + " pieces of " + HumanSize(pieceSize),
                      "split");
      return EXIT_USAGE;
    }
  }

  std::vector<FileIdentity> keep;
  if (!stream) {
    keep.push_back(file.Identity());
  }
  BarSink bar(console.err, console.showProgress && !stream);
  InstallStopSignals();
  FilePieceSource fromFile(file);
  StreamPieceSource fromStream(STDIN_FILENO);
  PieceSource& from = stream ? static_cast<PieceSource&>(fromStream) : fromFile;
  const PieceSetResult result =
      SplitIntoPieces(from, name, pieceSize, options, bar, NoStopSignal, keep);
  bar.Finish(result.outcome == PieceSetOutcome::Written);
  if (result.outcome != PieceSetOutcome::Written) {
    return ReportPieceFailure(result, source, console);
  }
  if (!console.quiet) {
    const PieceNaming naming = NumberedPieceNaming(FileNameOf(name));
    const std::uint64_t pieceCount = result.pieces.pieceCount;
    const std::uint64_t total = result.pieces.bytesWritten;
    const std::uint64_t last = total - (pieceCount - 1) * pieceSize;
    std::string names = Quote(PieceName(naming, 1).value_or(""));
    if (pieceCount > 1) {
      names += std::string(pieceCount > 2 ? " " + std::string(Ellipsis()) + " " : ", ") +
               Quote(PieceName(naming, pieceCount).value_or(""));
    }
    std::string sizes = std::to_string(pieceCount) + (pieceCount == 1 ? " piece, " : " pieces, ") +
                        HumanSize(pieceSize) + " each";
    if (last != pieceSize && pieceCount > 1) {
      sizes += ", the last " + HumanSize(last);
    }
    const std::string origin = stream ? std::string("standard input") : Quote(FileNameOf(source));
    std::fprintf(console.out, "%s %s %s (%s) in %s\n", origin.c_str(), Arrow(), names.c_str(),
                 sizes.c_str(), Quote(DirectoryOf(name)).c_str());
    if (arguments.layout == LayoutRequest::Fitting && !stream) {
      std::fprintf(console.out, "%s %s\n", Quote(FileNameOf(source)).c_str(), WHY_PIECES);
    }
  }
  return EXIT_DONE;
}

}  // namespace kelvora::cli
