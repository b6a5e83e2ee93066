#include "engine/copy.h"

#include <algorithm>
#include <memory>

#include "engine/partset.h"

namespace kelvora {

namespace {

// Blocks copied by one kernel copy; their callbacks follow once the run is written. The run
// costs no memory of this process, and a longer one saves calls (1,024,000 bytes).
constexpr std::uint64_t KERNEL_RUN_BLOCKS = 16;

// The block copy proper: runs of whole blocks are copied inside the kernel where the two files
// allow it, the rest is read and written through one block's buffer.
CopyOutcome CopyInRuns(InputFile& source, OutputFile& target, std::uint64_t byteCount,
                       const std::function<bool()>& onBlock) {
  const std::uint64_t blockTotal =
      byteCount / COPY_BLOCK_SIZE + (byteCount % COPY_BLOCK_SIZE != 0 ? 1 : 0);
  std::uint64_t done = 0;
  std::uint64_t blocksAnnounced = 0;
  // False when onBlock asked to stop.
  const auto announceFinishedBlocks = [&] {
    const std::uint64_t finished = done == byteCount ? blockTotal : done / COPY_BLOCK_SIZE;
    while (blocksAnnounced < finished) {
      ++blocksAnnounced;
      if (!onBlock()) {
        return false;
      }
    }
    return true;
  };

  bool kernelCopy = true;
  std::unique_ptr<char[]> buffer;
  while (done < byteCount) {
    const std::uint64_t remaining = byteCount - done;
    if (kernelCopy) {
      const auto run = static_cast<std::size_t>(
          std::min(remaining, KERNEL_RUN_BLOCKS * COPY_BLOCK_SIZE - done % COPY_BLOCK_SIZE));
      const KernelCopyResult result = target.CopyFrom(source, run);
      done += result.copied;
      if (!announceFinishedBlocks()) {
        return CopyOutcome::Cancelled;
      }
      switch (result.status) {
        case KernelCopyStatus::Copied:
          break;
        case KernelCopyStatus::Unavailable:
          kernelCopy = false;
          break;
        case KernelCopyStatus::ReadFailed:
          return CopyOutcome::ReadFailed;
        case KernelCopyStatus::WriteFailed:
          return CopyOutcome::WriteFailed;
      }
      continue;
    }
    if (!buffer) {
      buffer = std::make_unique_for_overwrite<char[]>(COPY_BLOCK_SIZE);
    }
    // The rest of the current block: after a kernel copy that stopped inside a block, only its
    // remainder.
    const auto wanted =
        static_cast<std::size_t>(std::min(remaining, COPY_BLOCK_SIZE - done % COPY_BLOCK_SIZE));
    bool readFailed = false;
    const std::size_t got = source.Read(buffer.get(), wanted, readFailed);
    if (got > 0 && !target.Write(buffer.get(), got)) {
      return CopyOutcome::WriteFailed;
    }
    done += got;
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
                       const std::function<bool()>& onBlock) {
  if (byteCount == 0) {
    return onBlock() ? CopyOutcome::Copied : CopyOutcome::Cancelled;
  }
  target.Reserve(byteCount);
  const CopyOutcome outcome = CopyInRuns(source, target, byteCount, onBlock);
  if (outcome != CopyOutcome::Copied) {
    target.ReleaseReserve();
  }
  return outcome;
}

}  // namespace kelvora
