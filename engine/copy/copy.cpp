#include "engine/copy/copy.h"

#include <algorithm>
#include <memory>

#include "engine/format/partset.h"

namespace kelvora {

namespace {

// Reports the copy's block `block` (from 1) written, then asks whether to go on.
bool ReportBlock(const CopyProgress& progress, const KeepGoing& keepGoing, std::uint64_t block,
                 std::uint64_t byteCount) {
  const std::uint64_t copied = std::min(block * COPY_BLOCK_SIZE, byteCount);
  progress.sink.Moved(progress.doneBefore + copied, progress.total, progress.file);
  return GoOn(keepGoing);
}

// The block copy proper: runs of whole blocks are copied inside the kernel where the two files
// allow it, the rest is read and written through one block's buffer. With `leaveHoles`, the
// source's holes are skipped in both files instead of being read and written as zeros, in runs
// of the same length, so that the reports come as for data.
// `first` is the source's extent at the read position, already looked up.
CopyOutcome CopyInRuns(InputFile& source, OutputFile& target, std::uint64_t byteCount,
                       bool leaveHoles, InputFile::Extent first, std::uint64_t runBlocks,
                       const CopyProgress& progress, const KeepGoing& keepGoing) {
  const std::uint64_t blockTotal =
      byteCount / COPY_BLOCK_SIZE + (byteCount % COPY_BLOCK_SIZE != 0 ? 1 : 0);
  std::uint64_t done = 0;
  std::uint64_t blocksAnnounced = 0;
  // False when the caller asked to stop.
  const auto announceFinishedBlocks = [&] {
    const std::uint64_t finished = done == byteCount ? blockTotal : done / COPY_BLOCK_SIZE;
    while (blocksAnnounced < finished) {
      ++blocksAnnounced;
      if (!ReportBlock(progress, keepGoing, blocksAnnounced, byteCount)) {
        return false;
      }
    }
    return true;
  };

  bool kernelCopy = true;
  std::unique_ptr<char[]> buffer;
  // What is left of the source's current data run or hole; none looked up yet at 0.
  InputFile::Extent extent = leaveHoles ? first : InputFile::Extent{false, UINT64_MAX};
  while (done < byteCount) {
    if (extent.length == 0) {
      extent = source.ExtentAtReadPosition();
      if (extent.length == 0) {
        // At the source's end: reading says it ended early.
        extent = InputFile::Extent{false, UINT64_MAX};
      }
    }
    const std::uint64_t remaining = std::min(byteCount - done, extent.length);
    const std::uint64_t toRunEnd = runBlocks * COPY_BLOCK_SIZE - done % COPY_BLOCK_SIZE;
    if (extent.hole) {
      const std::uint64_t run = std::min(remaining, toRunEnd);
      if (!source.SkipHole(run)) {
        return CopyOutcome::ReadFailed;
      }
      if (!target.SkipHole(run)) {
        return CopyOutcome::WriteFailed;
      }
      done += run;
      extent.length -= run;
      // A hole that ends the copy ends the target too: it is given its length before the last
      // block is announced as written.
      if (done == byteCount && !target.ExtendToPosition()) {
        return CopyOutcome::WriteFailed;
      }
      if (!announceFinishedBlocks()) {
        return CopyOutcome::Cancelled;
      }
      continue;
    }
    if (kernelCopy) {
      const auto run = static_cast<std::size_t>(std::min(remaining, toRunEnd));
      const KernelCopyResult result = target.CopyFrom(source, run);
      done += result.copied;
      extent.length -= std::min<std::uint64_t>(extent.length, result.copied);
      if (!announceFinishedBlocks()) {
        return CopyOutcome::Cancelled;
      }
      switch (result.status) {
        case KernelCopyStatus::Copied:
          break;
        case KernelCopyStatus::Unavailable:
          kernelCopy = false;
          break;
      }
      continue;
    }
    if (!buffer) {
      buffer = std::make_unique_for_overwrite<char[]>(COPY_BLOCK_SIZE);
    }
    // The rest of the current block: after a kernel copy that stopped inside a block, only its
    // remainder; before a hole, only the data.
    const auto wanted =
        static_cast<std::size_t>(std::min(remaining, COPY_BLOCK_SIZE - done % COPY_BLOCK_SIZE));
    bool readFailed = false;
    const std::size_t got = source.Read(buffer.get(), wanted, readFailed);
    if (got > 0 && !target.Write(buffer.get(), got)) {
      return CopyOutcome::WriteFailed;
    }
    done += got;
    extent.length -= std::min<std::uint64_t>(extent.length, got);
    if (got < wanted) {
      return CopyOutcome::ReadFailed;
    }
    if (!announceFinishedBlocks()) {
      return CopyOutcome::Cancelled;
    }
  }
  return CopyOutcome::Copied;
}

}  // namespace

CopyOutcome CopyBlocks(InputFile& source, OutputFile& target, std::uint64_t byteCount,
                       const CopyProgress& progress, const KeepGoing& keepGoing,
                       const CopyOptions& options) {
  if (byteCount == 0) {
    return ReportBlock(progress, keepGoing, 1, 0) ? CopyOutcome::Copied : CopyOutcome::Cancelled;
  }
  // Holes are left where the source has them and the target reads back zeros where nothing is
  // written; space is set aside only for a source without holes, which would fill it.
  const bool leaveHoles = target.CanLeaveHoles();
  const InputFile::Extent first = source.ExtentAtReadPosition();
  const bool reserve =
      options.reserve && (!leaveHoles || (!first.hole && first.length >= byteCount));
  if (reserve) {
    target.Reserve(byteCount);
  }
  // Runs of the blocks of one kernel copy: their callbacks follow once the run is written. A run
  // costs no memory of this process, and a longer one saves calls.
  const CopyOutcome outcome =
      CopyInRuns(source, target, byteCount, leaveHoles, first,
                 std::max<std::uint64_t>(1, options.runBlocks), progress, keepGoing);
  if (outcome != CopyOutcome::Copied && options.reserve) {
    target.ReleaseReserve();
  }
  return outcome;
}

}  // namespace kelvora
