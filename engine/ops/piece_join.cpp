#include "engine/ops/piece_join.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "engine/copy/copy.h"
#include "engine/copy/lane_copy.h"
#include "engine/fs/file_io.h"
#include "engine/fs/set_files.h"

namespace kelvora {

namespace {

constexpr const char* STANDARD_OUTPUT_NAME = "standard output";

JoinResult Failure(JoinOutcome outcome, const std::string& path, int error) {
  JoinResult result;
  result.outcome = outcome;
  result.path = path;
  result.error = error;
  return result;
}

JoinResult Joined() {
  JoinResult result;
  result.outcome = JoinOutcome::Joined;
  return result;
}

// True when the open piece still has the size its range gives it.
bool KeptItsSize(const InputFile& piece, const PieceRange& range) {
  return piece.CurrentSize() == range.offset + range.length;
}

// The refusal of a piece that is not as long as its range gives it.
JoinResult SizeChanged(const PieceRange& range) {
  JoinResult result = Failure(JoinOutcome::PartChanged, range.path, 0);
  result.expectedSize = range.offset + range.length;
  return result;
}

// Opens a piece and checks its size, and its identity where the range has one; Joined when it is
// ready to be read from its range's start.
JoinResult OpenPiece(const PieceRange& range, InputFile& piece) {
  switch (piece.OpenInSet(range.path)) {
    case OpenForReading::Opened:
      break;
    case OpenForReading::NotOpened:
      return Failure(JoinOutcome::PartNotOpened, range.path, piece.Error());
    case OpenForReading::NotRegular:
      return Failure(JoinOutcome::PartNotOpened, range.path, 0);
  }
  if (piece.Size() != range.offset + range.length) {
    return SizeChanged(range);
  }
  if (range.identity && piece.Identity() != *range.identity) {
    return Failure(JoinOutcome::PartReplaced, range.path, 0);
  }
  return Joined();
}

// Checks that every piece opens, has its size, is a file of its own and is not the output, nor is
// the output one of `setFiles`; the failure told is that of the first piece that fails. A range
// with the identity its file had when measured (opened then) is judged by that and not opened
// again: the copy opens each piece and refuses one that is no longer that file.
JoinResult CheckPieces(const std::vector<PieceRange>& ranges,
                       const std::optional<FileIdentity>& output,
                       const std::vector<SetFile>& setFiles) {
  // Each identity with its range's index, in the ranges' order.
  std::vector<std::pair<FileIdentity, std::size_t>> found;
  found.reserve(ranges.size());
  JoinResult failure = Joined();
  std::size_t failed = ranges.size();
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const PieceRange& range = ranges[i];
    if (range.identity) {
      found.emplace_back(*range.identity, i);
      continue;
    }
    if (output && IdentifyFile(range.path) == *output) {
      failure = Failure(JoinOutcome::OutputIsInput, range.path, 0);
      failed = i;
      break;
    }
    InputFile piece;
    failure = OpenPiece(range, piece);
    if (failure.outcome != JoinOutcome::Joined) {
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
  std::size_t first = failed;
  JoinOutcome outcome = JoinOutcome::Joined;
  if (const std::optional<std::size_t> repeat = FirstRepeat(identities)) {
    first = found[*repeat].second;
    outcome = JoinOutcome::SetFilesShared;
  }
  const auto isOutput = [&output](const auto& entry) { return output && entry.first == *output; };
  if (const auto hit = std::find_if(found.begin(), found.end(), isOutput);
      hit != found.end() && hit->second <= first) {
    first = hit->second;
    outcome = JoinOutcome::OutputIsInput;
  }
  if (outcome != JoinOutcome::Joined) {
    return Failure(outcome, ranges[first].path, 0);
  }
  for (const SetFile& file : setFiles) {
    if (failure.outcome == JoinOutcome::Joined && output && file.identity == *output) {
      return Failure(JoinOutcome::OutputIsInput, file.path, 0);
    }
  }
  return failure;
}

// The pieces of a join whose bytes are tapped, copied in legs on two threads: one leg a piece's
// range. Each piece's tap is handed the bytes before its range (a head part's header) first.
class PieceLegs final : public LegFiles {
 public:
  PieceLegs(const std::vector<PieceRange>& ranges, OutputFile& output, JoinTaps& taps,
            ProgressSink& progress, std::uint64_t total)
      : m_ranges(ranges), m_output(output), m_taps(taps), m_progress(progress), m_total(total) {
    std::uint64_t done = 0;
    for (const PieceRange& range : ranges) {
      m_legs.push_back(CopyLeg{range.offset, range.length, range.length >= SMALL_PIECE_SIZE});
      m_doneBefore.push_back(done);
      done += range.length;
    }
    m_pieces.resize(ranges.size());
  }

  [[nodiscard]] const std::vector<CopyLeg>& Legs() const { return m_legs; }

  InputFile* OpenInput(std::size_t leg) override {
    const PieceRange& range = m_ranges[leg];
    m_pieces[leg] = std::make_unique<InputFile>();
    InputFile& piece = *m_pieces[leg];
    m_refusal = OpenPiece(range, piece);
    if (m_refusal.outcome == JoinOutcome::Joined && range.offset > 0) {
      // A head part's header: a few bytes.
      std::string& skipped = m_skipped[leg];
      skipped.resize(static_cast<std::size_t>(range.offset));
      int error = 0;
      if (piece.ReadSharedAt(0, skipped.data(), skipped.size(), error) != skipped.size()) {
        m_refusal = Failure(JoinOutcome::ReadFailed, range.path, 0);
      }
    }
    if (m_refusal.outcome != JoinOutcome::Joined) {
      m_refusals.emplace(leg, m_refusal);
      m_pieces[leg].reset();
      return nullptr;
    }
    return &piece;
  }
  bool ConfirmInput(std::size_t leg) override {
    // The piece must still be at its name, as when it is opened just before it is copied.
    const PieceRange& range = m_ranges[leg];
    const std::optional<FileIdentity> named = IdentifyFile(range.path);
    if (!named || *named != m_pieces[leg]->Identity()) {
      m_refusals.emplace(leg, named ? Failure(JoinOutcome::PartReplaced, range.path, 0)
                                    : Failure(JoinOutcome::PartNotOpened, range.path, ENOENT));
      return false;
    }
    return true;
  }
  BlockTap& InputTap(std::size_t leg) override {
    BlockTap& tap = m_taps.PartTap(static_cast<int>(leg));
    if (const auto skipped = m_skipped.find(leg); skipped != m_skipped.end()) {
      tap.Take(skipped->second.data(), skipped->second.size());
      m_skipped.erase(skipped);
    }
    return tap;
  }
  BlockTap& OutputTap(std::size_t /*leg*/) override { return m_taps.OutputTap(); }
  OutputFile* OpenOutput(std::size_t /*leg*/) override { return &m_output; }
  bool CloseLeg(std::size_t leg) override {
    // A piece must still be as long as it was when its copy began.
    if (!KeptItsSize(*m_pieces[leg], m_ranges[leg])) {
      m_refusals.emplace(leg, SizeChanged(m_ranges[leg]));
      return false;
    }
    m_pieces[leg].reset();
    return true;
  }
  CopyProgress ProgressOf(std::size_t leg) override {
    return CopyProgress{m_progress, m_doneBefore[leg], m_total, m_ranges[leg].path};
  }

  // How a copy that did not end with every leg copied ends the join.
  [[nodiscard]] JoinResult Stopped(const LegCopyResult& copy, const std::string& outputName) const {
    const std::string& path = m_ranges[copy.leg].path;
    switch (copy.outcome) {
      case LegCopyOutcome::Cancelled:
        return Failure(JoinOutcome::Cancelled, outputName, 0);
      case LegCopyOutcome::ReadFailed:
        // A piece that became shorter changed; one that kept its size could not be read.
        if (m_pieces[copy.leg] && !KeptItsSize(*m_pieces[copy.leg], m_ranges[copy.leg])) {
          return SizeChanged(m_ranges[copy.leg]);
        }
        return Failure(JoinOutcome::ReadFailed, path, copy.error);
      case LegCopyOutcome::Refused:
        return m_refusals.at(copy.leg);
      case LegCopyOutcome::Copied:
      case LegCopyOutcome::WriteFailed:
        break;
    }
    return Failure(JoinOutcome::WriteFailed, outputName, m_output.Error());
  }

 private:
  const std::vector<PieceRange>& m_ranges;
  OutputFile& m_output;
  JoinTaps& m_taps;
  ProgressSink& m_progress;
  std::uint64_t m_total;
  std::vector<CopyLeg> m_legs;
  std::vector<std::uint64_t> m_doneBefore;
  std::vector<std::unique_ptr<InputFile>> m_pieces;  // open from a leg's first run to its end
  std::map<std::size_t, std::string> m_skipped;      // read before the range, not yet tapped
  std::map<std::size_t, JoinResult> m_refusals;
  JoinResult m_refusal;
};

JoinResult CopyPieces(const std::vector<PieceRange>& ranges, OutputFile& output,
                      const std::string& outputName, ProgressSink& progress,
                      const KeepGoing& keepGoing, JoinTaps* taps) {
  std::uint64_t total = 0;
  for (const PieceRange& range : ranges) {
    total += range.length;
  }
  if (taps != nullptr) {
    // Tapped, the pieces are copied on two threads, each reading, hashing and writing its blocks.
    PieceLegs legs(ranges, output, *taps, progress, total);
    const LegCopyResult copied = CopyLegsInLanes(legs.Legs(), legs, keepGoing);
    if (copied.outcome != LegCopyOutcome::Copied) {
      return legs.Stopped(copied, outputName);
    }
    if (!taps->ApproveOutput()) {
      return Failure(JoinOutcome::Unverified, outputName, 0);
    }
    return Joined();
  }
  std::uint64_t done = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const PieceRange& range = ranges[i];
    InputFile piece;
    JoinResult result = OpenPiece(range, piece);
    if (result.outcome != JoinOutcome::Joined) {
      return result;
    }
    char skipped[SET_HEADER_SIZE];
    bool readFailed = false;
    for (std::uint64_t left = range.offset; left > 0;) {
      const std::size_t want =
          left < sizeof skipped ? static_cast<std::size_t>(left) : sizeof skipped;
      if (piece.Read(skipped, want, readFailed) != want) {
        return Failure(JoinOutcome::ReadFailed, range.path, piece.Error());
      }
      left -= want;
    }
    const CopyOutcome outcome =
        CopyBlocks(piece, output, range.length, CopyProgress{progress, done, total, range.path},
                   keepGoing, CopyOptions{16, range.length >= SMALL_PIECE_SIZE});
    if ((outcome == CopyOutcome::Copied || outcome == CopyOutcome::ReadFailed) &&
        !KeptItsSize(piece, range)) {
      result = SizeChanged(range);
    } else if (outcome == CopyOutcome::Cancelled) {
      result = Failure(JoinOutcome::Cancelled, outputName, 0);
    } else if (outcome == CopyOutcome::ReadFailed) {
      result = Failure(JoinOutcome::ReadFailed, range.path, piece.Error());
    } else if (outcome != CopyOutcome::Copied) {
      result = Failure(JoinOutcome::WriteFailed, outputName, output.Error());
    }
    if (result.outcome != JoinOutcome::Joined) {
      return result;
    }
    done += range.length;
  }
  return Joined();
}

}  // namespace

JoinResult JoinPiecesToFile(const std::vector<PieceRange>& ranges, const std::string& outputPath,
                            bool replace, ProgressSink& progress, const KeepGoing& keepGoing,
                            JoinTaps* taps, const std::vector<SetFile>& setFiles) {
  // The name itself: a link there is replaced, so the file it names is not what is written.
  const std::optional<FileIdentity> existing = IdentifyName(outputPath);
  JoinResult result = CheckPieces(ranges, existing, setFiles);
  if (result.outcome != JoinOutcome::Joined) {
    return result;
  }
  if (existing && !replace) {
    return Failure(JoinOutcome::OutputExists, outputPath, EEXIST);
  }
  ReplacementFile output;
  // A link at the output path is itself replaced: nothing is written through it.
  if (!output.Create(outputPath, replace ? Replacing::Allowed : Replacing::Refused,
                     AtLink::Replace)) {
    return Failure(output.Error() == EEXIST && !replace ? JoinOutcome::OutputExists
                                                        : JoinOutcome::OutputNotCreated,
                   outputPath, output.Error());
  }
  result = CopyPieces(ranges, output.File(), outputPath, progress, keepGoing, taps);
  if (result.outcome != JoinOutcome::Joined) {
    output.Discard();
    return result;
  }
  if (!output.Commit()) {
    // Another run may have put a file there since the check above.
    return Failure(
        output.Error() == EEXIST && !replace ? JoinOutcome::OutputExists : JoinOutcome::WriteFailed,
        outputPath, output.Error());
  }
  return result;
}

JoinResult JoinPiecesToStandardOutput(const std::vector<PieceRange>& ranges, ProgressSink& progress,
                                      const KeepGoing& keepGoing, JoinTaps* taps,
                                      const std::vector<SetFile>& setFiles) {
  OutputFile output;
  if (!output.OpenStandardOutput()) {
    return Failure(JoinOutcome::OutputNotCreated, STANDARD_OUTPUT_NAME, output.Error());
  }
  JoinResult result = CheckPieces(ranges, output.Identity(), setFiles);
  if (result.outcome != JoinOutcome::Joined) {
    return result;
  }
  result = CopyPieces(ranges, output, STANDARD_OUTPUT_NAME, progress, keepGoing, taps);
  if (result.outcome == JoinOutcome::Joined && !output.Close()) {
    result = Failure(JoinOutcome::WriteFailed, STANDARD_OUTPUT_NAME, output.Error());
  }
  return result;
}

}  // namespace kelvora
