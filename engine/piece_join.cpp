/*
 * Joins byte ranges of several files, in order, into one output file or standard output. The range
 * builders turn a list of set files into ranges; a join then checks all of them against each other
 * and the output before the first byte is written, and copies them one after another. Each piece
 * is opened again for its copy and its size and identity compared there, since it may have changed
 * after the check. A file output takes its place only after every range is copied and the taps, if
 * given, approve.
 */
#include "engine/piece_join.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "engine/copy.h"
#include "engine/file_io.h"
#include "engine/set_files.h"

namespace kelvora {

namespace {

constexpr const char* STANDARD_OUTPUT_NAME = "standard output";

// Leaves expectedSize at its default; OpenPiece sets it afterwards for a wrong size. An error of 0
// means that no system error goes with the outcome.
PieceJoinResult Failure(PieceJoinOutcome outcome, const std::string& path, int error) {
  PieceJoinResult result;
  result.outcome = outcome;
  result.path = path;
  result.error = error;
  return result;
}

// Opens a piece and checks its size, and its identity where the range has one; Joined when it is
// ready to be read from its range's start.
PieceJoinResult OpenPiece(const PieceRange& range, InputFile& piece) {
  switch (piece.Open(range.path)) {
    case OpenForReading::Opened:
      break;
    case OpenForReading::NotOpened:
      return Failure(PieceJoinOutcome::PieceNotOpened, range.path, piece.Error());
    case OpenForReading::NotRegular:
      return Failure(PieceJoinOutcome::PieceNotOpened, range.path, 0);
  }
  // The range has to end exactly where the file does, so a piece that grew is refused as well as
  // one cut short. A range with offset 100 and length 900 needs a file of 1000 bytes.
  if (piece.Size() != range.offset + range.length) {
    PieceJoinResult result = Failure(PieceJoinOutcome::PieceSizeWrong, range.path, 0);
    result.expectedSize = range.offset + range.length;
    return result;
  }
  if (range.identity && piece.Identity() != *range.identity) {
    return Failure(PieceJoinOutcome::PieceReplaced, range.path, 0);
  }
  return PieceJoinResult{};
}

// Checks that every piece opens, has its size, is a file of its own and is not the output; the
// failure told is that of the first piece that fails. A range with the identity its file had when
// measured (opened then) is judged by that and not opened again: the copy opens each piece and
// refuses one that is no longer that file.
PieceJoinResult CheckPieces(const std::vector<PieceRange>& ranges,
                            const std::optional<FileIdentity>& output) {
  // Each identity with its range's index, in the ranges' order.
  std::vector<std::pair<FileIdentity, std::size_t>> found;
  found.reserve(ranges.size());
  PieceJoinResult failure;
  std::size_t failed = ranges.size();
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const PieceRange& range = ranges[i];
    if (range.identity) {
      found.emplace_back(*range.identity, i);
      continue;
    }
    // Compared before opening, so a piece that is the output is told as that even when it could
    // not be opened.
    if (output && IdentifyFile(range.path) == *output) {
      failure = Failure(PieceJoinOutcome::OutputIsInput, range.path, 0);
      failed = i;
      break;
    }
    InputFile piece;
    failure = OpenPiece(range, piece);
    if (failure.outcome != PieceJoinOutcome::Joined) {
      failed = i;
      break;
    }
    found.emplace_back(piece.Identity(), i);
  }
  // The first piece, before the one that failed to open, that is the output or repeats one
  // before it; the output is told first when both fall on one piece.
  std::vector<FileIdentity> identities;
  identities.reserve(found.size());
  for (const auto& entry : found) {
    identities.push_back(entry.first);
  }
  // Starts at the piece that failed, or one past the last when none did, and moves only to an
  // earlier piece. With pieces A, B, A and a fourth that does not open, first goes from 3 to 2 and
  // the outcome is PiecesShared.
  std::size_t first = failed;
  PieceJoinOutcome outcome = PieceJoinOutcome::Joined;
  if (const std::optional<std::size_t> repeat = FirstRepeat(identities)) {
    first = found[*repeat].second;
    outcome = PieceJoinOutcome::PiecesShared;
  }
  const auto isOutput = [&output](const auto& entry) { return output && entry.first == *output; };
  // The <= lets the output win a tie: if A in that example is also the output, the hit is at 0 and
  // OutputIsInput replaces PiecesShared.
  if (const auto hit = std::find_if(found.begin(), found.end(), isOutput);
      hit != found.end() && hit->second <= first) {
    first = hit->second;
    outcome = PieceJoinOutcome::OutputIsInput;
  }
  if (outcome != PieceJoinOutcome::Joined) {
    return Failure(outcome, ranges[first].path, 0);
  }
  // Either the failure that ended the loop or, when nothing failed, a result that says Joined.
  return failure;
}

// Stops at the first failure and leaves what was already written in output; discarding it is up to
// the caller.
PieceJoinResult CopyPieces(const std::vector<PieceRange>& ranges, OutputFile& output,
                           const std::string& outputName, ProgressSink& progress,
                           const KeepGoing& keepGoing, JoinTaps* taps) {
  if (taps != nullptr) {
    output.SetTap(&taps->OutputTap());
  }
  std::uint64_t total = 0;
  for (const PieceRange& range : ranges) {
    total += range.length;
  }
  std::uint64_t done = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const PieceRange& range = ranges[i];
    InputFile piece;
    PieceJoinResult result = OpenPiece(range, piece);
    if (result.outcome != PieceJoinOutcome::Joined) {
      return result;
    }
    if (taps != nullptr) {
      // Set before the first read, so the bytes skipped below are read with the tap in place.
      piece.SetTap(&taps->PartTap(static_cast<int>(i)));
    }
    char skipped[SET_HEADER_SIZE];
    bool readFailed = false;
    // Passes over the bytes before the range by reading them, at most SET_HEADER_SIZE at a time; a
    // range from PartSetRanges needs one round for its first piece and none for the others.
    for (std::uint64_t left = range.offset; left > 0;) {
      const std::size_t want =
          left < sizeof skipped ? static_cast<std::size_t>(left) : sizeof skipped;
      // A short read fails even when readFailed is not set: the file then ended inside bytes that
      // the size check had counted.
      if (piece.Read(skipped, want, readFailed) != want) {
        return Failure(PieceJoinOutcome::ReadFailed, range.path, 0);
      }
      left -= want;
    }
    const CopyOutcome outcome =
        CopyBlocks(piece, output, range.length, CopyProgress{progress, done, total, range.path},
                   keepGoing, CopyOptions{16, range.length >= SMALL_PIECE_SIZE});
    if (outcome == CopyOutcome::Cancelled) {
      result = Failure(PieceJoinOutcome::Cancelled, range.path, 0);
    } else if (outcome == CopyOutcome::ReadFailed) {
      result = Failure(PieceJoinOutcome::ReadFailed, range.path, 0);
    } else if (outcome != CopyOutcome::Copied) {
      // Told of the output, not of the piece being read, because the error number comes from
      // there.
      result = Failure(PieceJoinOutcome::WriteFailed, outputName, output.Error());
    }
    if (result.outcome != PieceJoinOutcome::Joined) {
      return result;
    }
    done += range.length;
  }
  // Asked once all ranges are copied and before JoinPiecesToFile commits, so a refusal there
  // discards the file. On standard output the bytes have already been written.
  if (taps != nullptr && !taps->ApproveOutput()) {
    return Failure(PieceJoinOutcome::Unverified, outputName, 0);
  }
  return PieceJoinResult{};
}

}  // namespace

// The first file loses its header and every file between it and the last is expected to have the
// first one's size; only the last counts with its own. Sizes 1000, 900, 300 give a second range of
// 1000 bytes, so OpenPiece reports the 900-byte file as PieceSizeWrong. The list is empty when
// there are no files or the first is shorter than a header, which also keeps the subtraction below
// from wrapping.
std::vector<PieceRange> PartSetRanges(const std::vector<SetFile>& files) {
  std::vector<PieceRange> ranges;
  if (files.empty() || files.front().size < SET_HEADER_SIZE) {
    return ranges;
  }
  const std::uint64_t headSize = files.front().size;
  ranges.push_back(PieceRange{files.front().path, SET_HEADER_SIZE, headSize - SET_HEADER_SIZE,
                              files.front().identity});
  for (std::size_t k = 1; k < files.size(); ++k) {
    const std::uint64_t length = k + 1 < files.size() ? headSize : files[k].size;
    ranges.push_back(PieceRange{files[k].path, 0, length, files[k].identity});
  }
  return ranges;
}

std::vector<PieceRange> WholeFileRanges(const std::vector<SetFile>& files) {
  std::vector<PieceRange> ranges;
  for (const SetFile& file : files) {
    ranges.push_back(PieceRange{file.path, 0, file.size, file.identity});
  }
  return ranges;
}

PieceJoinResult JoinPiecesToFile(const std::vector<PieceRange>& ranges,
                                 const std::string& outputPath, bool replace,
                                 ProgressSink& progress, const KeepGoing& keepGoing,
                                 JoinTaps* taps) {
  // Taken before anything is created, so it identifies the file that stood at outputPath; without
  // one, no piece is compared with the output.
  const std::optional<FileIdentity> existing = IdentifyFile(outputPath);
  // Runs before the test for an existing output, so naming a piece as the output gives
  // OutputIsInput whether or not replace is set.
  PieceJoinResult result = CheckPieces(ranges, existing);
  if (result.outcome != PieceJoinOutcome::Joined) {
    return result;
  }
  if (existing && !replace) {
    return Failure(PieceJoinOutcome::OutputExists, outputPath, EEXIST);
  }
  ReplacementFile output;
  // The name may have been taken since existing was read, so EEXIST without replace is told as
  // OutputExists here too.
  if (!output.Create(outputPath, replace ? Replacing::Allowed : Replacing::Refused)) {
    return Failure(output.Error() == EEXIST && !replace ? PieceJoinOutcome::OutputExists
                                                         : PieceJoinOutcome::OutputNotCreated,
                   outputPath, output.Error());
  }
  result = CopyPieces(ranges, output.File(), outputPath, progress, keepGoing, taps);
  if (result.outcome != PieceJoinOutcome::Joined) {
    output.Discard();
    return result;
  }
  if (!output.Commit()) {
    // Another run may have put a file there since the check above.
    return Failure(output.Error() == EEXIST && !replace ? PieceJoinOutcome::OutputExists
                                                         : PieceJoinOutcome::WriteFailed,
                   outputPath, output.Error());
  }
  return result;
}

PieceJoinResult JoinPiecesToStandardOutput(const std::vector<PieceRange>& ranges,
                                           ProgressSink& progress, const KeepGoing& keepGoing,
                                 JoinTaps* taps) {
  // Opened before the pieces are checked because CheckPieces needs its identity, which shows
  // whether output is redirected to one of them.
  OutputFile output;
  if (!output.OpenStandardOutput()) {
    return Failure(PieceJoinOutcome::OutputNotCreated, STANDARD_OUTPUT_NAME, output.Error());
  }
  PieceJoinResult result = CheckPieces(ranges, output.Identity());
  if (result.outcome != PieceJoinOutcome::Joined) {
    return result;
  }
  result = CopyPieces(ranges, output, STANDARD_OUTPUT_NAME, progress, keepGoing, taps);
  // A write error may surface only at close, so the join counts as done only when Close succeeds.
  // After a failed copy the first failure is kept.
  if (result.outcome == PieceJoinOutcome::Joined && !output.Close()) {
    result = Failure(PieceJoinOutcome::WriteFailed, STANDARD_OUTPUT_NAME, output.Error());
  }
  return result;
}

}  // namespace kelvora
