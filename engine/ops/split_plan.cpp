/*
 * Turns a split request into a checked plan, then carries that plan out. PlanSplit measures the
 * source, settles which layout the set gets and hands over to PlanPartSet or PlanPieces, which
 * return either a refusal with figures for a message or the finished plan. SplitSet then runs the
 * plan through SplitFiles and, when asked, adds par2 files to a split that is done. The plan
 * carries the source opened while planning, so the run reads the file that was measured; a size
 * measured beforehand leaves that source empty until the run.
 */
#include "engine/ops/split_plan.h"

#include <algorithm>

#include "engine/format/partset.h"
#include "engine/format/path_names.h"
#include "engine/format/piece_names.h"
#include "engine/format/set_names.h"
#include "engine/format/set_sizes.h"
#include "engine/ops/protect.h"
#include "engine/recovery/recovery_set.h"

namespace kelvora {

namespace {

// The figures are those known when the refusal was decided; ones left at 0 had not been worked out
// yet. No plan is stored in the result.
PlannedSplit Refuse(SplitRefusal refusal, std::uint64_t sourceSize = 0, std::uint64_t partSize = 0,
                    std::uint64_t fileCount = 0) {
  PlannedSplit planned;
  planned.refusal = refusal;
  planned.sourceSize = sourceSize;
  planned.partSize = partSize;
  planned.fileCount = fileCount;
  return planned;
}

// A part set's files are whole when its split ended with one of these.
bool SetIsWhole(SplitOutcome outcome) {
  // CancelledAfterSet counts as whole because the stop came after the head part was signed; plain
  // Cancelled does not, as it leaves the head part unsigned.
  return outcome == SplitOutcome::SplitDone || outcome == SplitOutcome::RecoveryNotWritten ||
         outcome == SplitOutcome::ChecksumNotWritten || outcome == SplitOutcome::CancelledAfterSet;
}

PlannedSplit PlanPartSet(SplitPlan plan, std::uint64_t partSize) {
  const SplitRequest& request = plan.request;
  const std::uint64_t size = plan.sourceSize;
  // A size measured beforehand skips this rule. If such a source is smaller than MIN_PART_SIZE, a
  // nonzero part size is still refused below, either as not below the source or as too small.
  if (!request.measuredSize && size < MIN_PART_SIZE) {
    return Refuse(SplitRefusal::SourceTooSmall, size);
  }
  // Tests the count that was asked for, before one is derived from the part size, so the refusal
  // names the caller's own number.
  if (request.partCount && *request.partCount > MAX_PARTS) {
    return Refuse(SplitRefusal::TooManyParts, size, 0, *request.partCount);
  }
  if (CheckPartSize(partSize, size) != PartSizeCheck::Accepted) {
    return Refuse(SplitRefusal::PartSizeNotBelowSource, size, partSize);
  }
  // Below the source, so within the format's 32 bits.
  const auto bytes = static_cast<std::uint32_t>(partSize);
  const auto count = static_cast<std::int32_t>(CountParts(static_cast<std::uint32_t>(size), bytes));
  // The first broken rule wins: a tiny part size that also gives too many parts is reported as too
  // small.
  switch (CheckSplitRequest(bytes, count, request.headPartPath)) {
    case SplitRequestCheck::Accepted:
      break;
    case SplitRequestCheck::PartSizeTooSmall:
      return Refuse(SplitRefusal::PartSizeTooSmall, size, bytes, static_cast<std::uint64_t>(count));
    case SplitRequestCheck::TooManyParts:
      return Refuse(SplitRefusal::TooManyParts, size, bytes, static_cast<std::uint64_t>(count));
    case SplitRequestCheck::BadHeadPartExtension:
      return Refuse(SplitRefusal::BadHeadPartExtension, size, bytes,
                    static_cast<std::uint64_t>(count));
  }
  plan.partSize = bytes;
  plan.fileCount = static_cast<std::uint64_t>(count);
  // Recovery parts are planned only along with checksums; without those, a recovery request is
  // passed over here and not refused.
  if (request.writeChecksums && request.recovery) {
    plan.recoveryCount = RecoveryPartsFor(*request.recovery, count);
    if (plan.recoveryCount > MaxRecoveryParts(count)) {
      PlannedSplit refused = Refuse(SplitRefusal::TooManyRecoveryParts, size, bytes,
                                    static_cast<std::uint64_t>(count));
      refused.recoveryLimit = MaxRecoveryParts(count);
      return refused;
    }
  }
  PlannedSplit planned;
  planned.sourceSize = size;
  planned.partSize = bytes;
  planned.fileCount = plan.fileCount;
  // The move comes last because `request` refers into `plan` and must not be read afterwards.
  planned.plan = std::move(plan);
  return planned;
}

PlannedSplit PlanPieces(SplitPlan plan, bool stream) {
  const SplitRequest& request = plan.request;
  const std::uint64_t size = plan.sourceSize;
  plan.layout = SetLayout::NumberedPieces;
  // Where lines are cut is not known before reading, so no byte size is planned. The file count is
  // known only when the rule fixes it; 0 stands for unknown, as it does for a stream.
  if (request.lines) {
    plan.partSize = 0;
    plan.fileCount = request.lines->rule == LineRule::LineParts ? request.lines->value : 0;
  } else {
    plan.partSize =
        request.partCount ? PieceSizeForCount(size, *request.partCount) : request.partSize;
    plan.fileCount = stream ? 0 : PieceCount(size, plan.partSize);
    // Tested on the derived size, so a large piece count that makes the pieces too small is
    // refused just like a small size given directly.
    if (plan.partSize < request.minimumPieceSize) {
      return Refuse(SplitRefusal::PartSizeTooSmall, size, plan.partSize, plan.fileCount);
    }
  }
  if (request.par2 && !request.filter.empty()) {
    return Refuse(SplitRefusal::Par2NeedsFiles, size, plan.partSize, plan.fileCount);
  }
  if (request.writeChecksums && request.recovery) {
    if (request.lines || !request.filter.empty()) {
      return Refuse(SplitRefusal::RecoveryNeedsFiles, size, plan.partSize, plan.fileCount);
    }
    // A percentage needs the number of files, which a stream does not give until it ends. A fixed
    // number of recovery parts is still accepted.
    if (stream && request.recovery->percent) {
      return Refuse(SplitRefusal::RecoveryShareOfStream);
    }
    // The count is capped while still 64 bits wide, so narrowing it to int cannot overflow.
    // RecoveryFits below gets the uncapped count, so a set with too many files is not hidden by
    // the cap.
    plan.recoveryCount = RecoveryPartsFor(
        *request.recovery,
        static_cast<int>(std::min<std::uint64_t>(plan.fileCount, MAX_RECOVERY_DATA_FILES)));
    if (!stream && !RecoveryFits(plan.fileCount, plan.recoveryCount, plan.partSize)) {
      return Refuse(SplitRefusal::RecoveryTooLarge, size, plan.partSize, plan.fileCount);
    }
  }
  PlannedSplit planned;
  planned.sourceSize = size;
  planned.partSize = plan.partSize;
  planned.fileCount = plan.fileCount;
  planned.plan = std::move(plan);
  return planned;
}

}  // namespace

// A plain request is already a number of parts; a percentage is rounded up, so a small share of a
// few files still gives one. For 25 files at 10 percent, (250 + 99) / 100 is 3; for 10 files at 5
// percent, 149 / 100 is 1. Zero files or zero percent gives 0. The product is taken in long long
// so that it cannot overflow int.
int RecoveryPartsFor(const RecoveryRequest& request, int fileCount) {
  if (!request.percent) {
    return request.value;
  }
  return static_cast<int>((static_cast<long long>(fileCount) * request.value + 99) / 100);
}

// The checks run from the source outward, and the first that fails decides the refusal.
// Combinations that contradict each other are refused before any size is worked out, so the later
// steps can rely on them: a stream, for instance, never reaches the sizing with a part count.
PlannedSplit PlanSplit(const SplitRequest& request) {
  SplitPlan plan;
  plan.request = request;
  const bool stream = request.streamFd >= 0;
  // A measured size is taken as given and nothing is opened here, so a source that has since
  // vanished shows up when the plan is run.
  if (request.measuredSize) {
    plan.sourceSize = *request.measuredSize;
  } else if (!stream) {
    plan.source = std::make_shared<InputFile>();
    switch (plan.source->Open(request.sourcePath)) {
      case OpenForReading::Opened:
        break;
      case OpenForReading::NotOpened: {
        PlannedSplit refused = Refuse(SplitRefusal::SourceNotOpened);
        refused.error = plan.source->Error();
        return refused;
      }
      case OpenForReading::NotRegular:
        return Refuse(SplitRefusal::SourceNotRegular);
    }
    plan.sourceSize = plan.source->Size();
  }
  if (stream && request.layout == LayoutRequest::PartSet) {
    return Refuse(SplitRefusal::StreamAsPartSet);
  }
  if (stream &&
      (request.partCount || (request.lines && request.lines->rule == LineRule::LineParts))) {
    return Refuse(SplitRefusal::CountOfStream);
  }
  // Line splits leave before the layout is chosen, since they can only be numbered pieces.
  if (request.lines) {
    if (request.partCount || request.layout == LayoutRequest::PartSet) {
      return Refuse(SplitRefusal::CountOfLines);
    }
    return PlanPieces(std::move(plan), stream);
  }
  if (!request.filter.empty()) {
    // What goes to a command is numbered pieces.
    if (request.layout == LayoutRequest::PartSet) {
      return Refuse(SplitRefusal::FilterAsPartSet);
    }
    // Changes the plan's copy of the request, which ChooseSetLayout reads below; the caller's
    // request stays as it was.
    plan.request.layout = LayoutRequest::Pieces;
  }
  const std::uint64_t size = plan.sourceSize;
  const std::uint64_t partSetSize =
      request.partCount ? PartSizeForCount(size, *request.partCount) : request.partSize;
  // A stream has no size to judge by, so the layout is chosen with the size marked unknown.
  const std::optional<std::uint64_t> known =
      stream ? std::nullopt : std::optional<std::uint64_t>(size);
  switch (ChooseSetLayout(plan.request.layout, known, partSetSize)) {
    case SetLayout::NumberedPieces:
      return PlanPieces(std::move(plan), stream);
    case SetLayout::TooLarge:
      return Refuse(SplitRefusal::SourceTooLarge, size);
    case SetLayout::PartSet:
    case SetLayout::TooManyParts:
      // Too many files is told by the request rules, in their order.
      break;
  }
  plan.layout = SetLayout::PartSet;
  return PlanPartSet(std::move(plan), partSetSize);
}

// The folder comes from the output path, or from the source when the output names none; the file
// name is always the source's. Output "out/x" with source "in/b.bin" gives "out/b.bin", and output
// "x" gives "in/b.bin".
std::string PiecesNameIn(const std::string& outputPath, const std::string& sourcePath) {
  const std::string folder = FolderOf(outputPath);
  return (folder.empty() ? FolderOf(sourcePath) : folder) + FileNameOf(sourcePath);
}

// Works from names and takes whatever file is found there, so the caller must decide beforehand
// that the set should go. The source is spared by identity, which also covers a name that is a
// hard link to it; without a source identity nothing is spared. Names with no file and files that
// could not be removed are left out of the returned list.
std::vector<std::string> RemoveSplitSet(const std::string& headPartPath, std::int32_t partCount,
                                        const std::optional<FileIdentity>& source) {
  std::vector<std::string> removed;
  for (const std::string& path : NamesOfSet(headPartPath, partCount, 0).DataFiles()) {
    const std::optional<FileIdentity> identity = IdentifyFile(path);
    if (identity && identity != source && RemoveFile(path)) {
      removed.push_back(path);
    }
  }
  return removed;
}

namespace {

// Takes the plan by reference because a source that was not opened while planning is opened into
// it here. The source's identity is taken first, so that neither the clean-up of a part set nor
// the writing of pieces touches the source.
SplitRun SplitFiles(SplitPlan& plan, ProgressSink& progress, const KeepGoing& keepGoing) {
  const SplitRequest& request = plan.request;
  SplitRun run;
  run.layout = plan.layout;
  std::optional<FileIdentity> sourceIdentity;
  if (plan.source) {
    sourceIdentity = plan.source->Identity();
  } else if (request.streamFd < 0) {
    sourceIdentity = IdentifyFile(request.sourcePath);
  }
  if (plan.layout == SetLayout::PartSet) {
    SplitOptions options;
    options.writeChecksums = request.writeChecksums;
    options.recoveryCount = plan.recoveryCount;
    options.replace = request.replace;
    const auto count = static_cast<std::int32_t>(plan.fileCount);
    run.set = SplitSet(request.sourcePath, request.headPartPath,
                       static_cast<std::uint32_t>(plan.sourceSize),
                       static_cast<std::uint32_t>(plan.partSize), count, options, progress,
                       keepGoing, plan.source.get());
    const bool stopped = run.set.outcome == SplitOutcome::Cancelled;
    // RemovedWhenStopped clears up after a cancel alone. Removed covers any ending that leaves the
    // set incomplete, but only if files were written: a split refused before that must not delete
    // files that were already at those names.
    const bool tidy = request.leftovers == SplitLeftovers::RemovedWhenStopped
                          ? stopped
                          : request.leftovers == SplitLeftovers::Removed && run.set.wroteFiles &&
                                !SetIsWhole(run.set.outcome);
    if (tidy) {
      run.removed = RemoveSplitSet(request.headPartPath, count, sourceIdentity);
    }
    return run;
  }

  const bool stream = request.streamFd >= 0;
  PieceSetOptions options;
  options.writeChecksums = request.writeChecksums;
  options.recoveryCount = plan.recoveryCount;
  options.replace = request.replace;
  options.lines = request.lines;
  options.filter = request.filter;
  // With a filter the bytes go to a command, so there are no piece files to clear up. The pieces
  // of a failed stream are marked and kept, while those of a file are removed.
  if (request.leftovers == SplitLeftovers::Removed && request.filter.empty()) {
    options.failed = stream ? FailedPieces::Marked : FailedPieces::Removed;
  }
  std::vector<FileIdentity> keep;
  if (sourceIdentity) {
    keep.push_back(*sourceIdentity);
  }
  // Just one of the two is filled, and `from` refers into it, so both must live until
  // SplitIntoPieces returns.
  std::optional<FilePieceSource> fromFile;
  std::optional<StreamPieceSource> fromStream;
  if (stream) {
    fromStream.emplace(request.streamFd, request.stopFd);
  } else {
    if (!plan.source) {
      // Measured when chosen: opened now; one that does not open gives no bytes.
      plan.source = std::make_shared<InputFile>();
      static_cast<void>(plan.source->Open(request.sourcePath));
    }
    fromFile.emplace(*plan.source);
  }
  PieceSource& from = stream ? static_cast<PieceSource&>(*fromStream) : *fromFile;
  // A line split has a planned size of 0, so the byte limit is lifted and options.lines decides
  // the cuts.
  const std::uint64_t pieceSize = request.lines ? UINT64_MAX : plan.partSize;
  run.pieces =
      SplitIntoPieces(from, request.piecesName, pieceSize, options, progress, keepGoing, keep);
  run.removed = run.pieces.pieces.removed;
  // As GNU split does, a stream that gave nothing leaves no file: its one empty piece and the
  // files that describe it go.
  run.emptyStream = stream && request.filter.empty() &&
                    run.pieces.outcome == PieceSetOutcome::Written &&
                    run.pieces.pieces.bytesWritten == 0;
  // The first piece's path is rebuilt from its number, with the folder put back because the naming
  // takes a bare file name. These removals are not added to run.removed; emptyStream tells the
  // caller instead.
  if (run.emptyStream) {
    const PieceNaming naming = NumberedPieceNaming(FileNameOf(request.piecesName));
    std::vector<std::string> written = run.pieces.recoveryPaths;
    written.push_back(FolderOf(request.piecesName) + PieceName(naming, 1).value_or(""));
    written.push_back(run.pieces.checksumPath);
    for (const std::string& path : written) {
      if (!path.empty()) {
        static_cast<void>(RemoveFile(path));
      }
    }
  }
  return run;
}

}  // namespace

SplitRun SplitSet(SplitPlan& plan, ProgressSink& progress, const KeepGoing& keepGoing) {
  SplitRun run = SplitFiles(plan, progress, keepGoing);
  const SplitRequest& request = plan.request;
  if (!request.par2 || !run.Done()) {
    return run;
  }
  const std::string first =
      plan.layout == SetLayout::PartSet ? request.headPartPath
      : run.pieces.pieces.pieceCount > 0
          ? FolderOf(request.piecesName) +
                PieceName(NumberedPieceNaming(FileNameOf(request.piecesName)), 1).value_or("")
          : std::string();
  const SetLookup lookup = FindSet(first);
  run.par2Ran = true;
  if (!lookup.set) {
    run.par2.outcome = par2::Par2CreateOutcome::NotOpened;
    run.par2.path = first;
    return run;
  }
  // The earlier par2 files go before new ones are made, and only when replacing was asked for.
  if (request.replace) {
    RemovePar2Set(Par2IndexOf(*lookup.set));
  }
  run.par2 = CreatePar2OfSet(*lookup.set, request.par2->amount, request.par2->blockSize, {},
                             progress, keepGoing);
  return run;
}

}  // namespace kelvora
