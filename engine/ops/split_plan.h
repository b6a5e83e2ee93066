// The split as both front ends ask for it, planned in one place: the source opened once and
// measured, the layout chosen (a part set or numbered pieces), the sizes and counts worked out,
// every rule of the request checked; then run. The front ends only turn a refusal into their
// text and run the plan.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ops/piece_set.h"
#include "engine/ops/split_set.h"
#include "engine/par2/par2.h"

namespace kelvora {

// --recovery as asked: a number of recovery parts, or a share of the set's files.
struct RecoveryRequest {
  int value = 0;
  bool percent = false;  // value is a percentage (0 to 100) of the files, rounded up
};

// --par2 as asked: a PAR2 set of the set's files, its recovery blocks a count or a share of the
// input blocks (par2cmdline's default share unless told), its block size chosen as par2cmdline
// chooses it unless given.
struct Par2Request {
  RecoveryRequest amount{static_cast<int>(par2::DEFAULT_REDUNDANCY_PERCENT), true};
  std::uint64_t blockSize = 0;
};

// The recovery parts a request comes to for a set of fileCount files.
[[nodiscard]] int RecoveryPartsFor(const RecoveryRequest& request, int fileCount);

// What is left of a split that failed or was stopped before its set was whole.
enum class SplitLeftovers {
  Kept,                // as it stood
  RemovedWhenStopped,  // a stopped part set's files are removed (the window's stop)
  Removed,             // a file's set is removed, a stream's pieces kept and marked incomplete
};

struct SplitRequest {
  std::string sourcePath;  // the file to split
  int streamFd = -1;       // or, at 0 or more, a stream to read to its end (standard input)
  // The source's size as measured when it was chosen (the window): the plan opens nothing and
  // the split opens the source, which may have gone meanwhile.
  std::optional<std::uint32_t> measuredSize;
  std::uint64_t partSize = 0;              // the size of every file but the last, or
  std::optional<std::uint64_t> partCount;  // the number of files
  std::optional<LineCut> lines;            // numbered pieces cut at line ends
  LayoutRequest layout = LayoutRequest::PartSet;
  std::string headPartPath;  // the head part of a part set
  std::string piecesName;    // the original file's path that numbered pieces are named after
  // Numbered pieces smaller than this are refused as a part set's are (PartSizeTooSmall).
  std::uint64_t minimumPieceSize = 0;
  bool writeChecksums = false;
  std::optional<RecoveryRequest> recovery;
  // A PAR2 set of the set's files (Par2IndexOf names it), written once the set is whole.
  std::optional<Par2Request> par2;
  bool replace = false;
  std::string filter;  // numbered pieces go to this command each instead of to files
  SplitLeftovers leftovers = SplitLeftovers::Kept;
  int stopFd = -1;  // a StopNotice's read end that a wait on a stream also waits for
};

// Why a split is refused before anything is written, in the order the rules are checked.
enum class SplitRefusal {
  None,
  SourceNotOpened,  // `error`
  SourceNotRegular,
  SourceTooLarge,          // a part set was insisted on and the source is beyond its sizes
  SourceTooSmall,          // a part set's source below MIN_PART_SIZE
  StreamAsPartSet,         // a stream cannot be a part set: its size is not known
  CountOfStream,           // a number of files needs the stream's size
  CountOfLines,            // pieces cut by lines are counted by LineParts, not by a number of files
  FilterAsPartSet,         // what goes to a command is numbered pieces, never a part set
  PartSizeNotBelowSource,  // a part set needs two files at least
  PartSizeTooSmall,        // request rule 1
  TooManyParts,            // request rule 2
  BadHeadPartExtension,    // request rule 3
  TooManyRecoveryParts,    // more than the part set can carry (`recoveryLimit`)
  RecoveryShareOfStream,   // a share of a count that a stream does not tell
  RecoveryNeedsFiles,      // recovery parts with pieces of several sizes or sent to a command
  RecoveryTooLarge,        // pieces too many or too large for recovery parts
  Par2NeedsFiles,          // a PAR2 set of pieces sent to a command
};

// A split ready to run.
struct SplitPlan {
  SplitRequest request;
  SetLayout layout = SetLayout::PartSet;  // PartSet or NumberedPieces
  std::shared_ptr<InputFile> source;      // opened by the plan; none for a stream or the window
  std::uint64_t sourceSize = 0;           // 0 for a stream
  std::uint64_t partSize = 0;             // a part set's part size, or the pieces' size
  std::uint64_t fileCount = 0;            // files of the set, or pieces when known before (else 0)
  int recoveryCount = 0;
};

// A plan, or why there is none, with the figures a refusal's message needs.
struct PlannedSplit {
  std::optional<SplitPlan> plan;
  SplitRefusal refusal = SplitRefusal::None;
  int error = 0;
  std::uint64_t sourceSize = 0;
  std::uint64_t partSize = 0;
  std::uint64_t fileCount = 0;
  int recoveryLimit = 0;  // TooManyRecoveryParts: the most the set carries
};

[[nodiscard]] PlannedSplit PlanSplit(const SplitRequest& request);

// True when numbered pieces hold what a part set was refused for: a source beyond its sizes, or
// a cut into more files than it counts.
[[nodiscard]] constexpr bool PiecesCanHold(SplitRefusal refusal) {
  return refusal == SplitRefusal::SourceTooLarge || refusal == SplitRefusal::TooManyParts;
}

// The path numbered pieces of `sourcePath` are named after when they are written in the folder
// of `outputPath` (a file's path there; the source's own folder when it names none): that folder
// and the source's file name.
[[nodiscard]] std::string PiecesNameIn(const std::string& outputPath,
                                       const std::string& sourcePath);

// How a planned split ended: the part set's result or the pieces', and what was removed.
struct SplitRun {
  SetLayout layout = SetLayout::PartSet;
  SplitResult set;
  PieceSetResult pieces;
  std::vector<std::string> removed;  // files the split wrote and removed once it failed
  bool emptyStream = false;          // the stream gave nothing: as with GNU split, no file is left
  // The PAR2 set asked for, once the set was whole; a failure leaves the set as it is.
  bool par2Ran = false;
  par2::Par2CreateResult par2;
  [[nodiscard]] bool Done() const {
    return layout == SetLayout::PartSet ? set.outcome == SplitOutcome::SplitDone
                                        : pieces.outcome == PieceSetOutcome::Written;
  }
};

// Runs the plan: SplitSet for a part set, SplitIntoPieces for numbered pieces, then the
// leftovers the request asks for, and the PAR2 set of a whole set.
[[nodiscard]] SplitRun SplitSet(SplitPlan& plan, ProgressSink& progress,
                                const KeepGoing& keepGoing = {});

// Removes the files at the names of a part set of partCount files that a split to
// headPartPath wrote (the head part and its continuation parts), never the source; the names
// removed.
std::vector<std::string> RemoveSplitSet(const std::string& headPartPath, std::int32_t partCount,
                                        const std::optional<FileIdentity>& source);

}  // namespace kelvora
