#include "engine/partset.h"

#include <algorithm>
#include <memory>

#include "engine/copy.h"

namespace kelvora {

namespace {

// Blocks copied by one kernel copy; their callbacks follow once the run is written. The run
// costs no memory of this process, and a longer one saves calls (1,024,000 bytes).
constexpr std::uint64_t KERNEL_RUN_BLOCKS = 16;

// The path up to and including its first '.', or the whole path and a '.' when it has none.
std::string CutAfterFirstDot(const std::string& path) {
  const std::size_t dot = path.find('.');
  if (dot == std::string::npos) {
    return path + '.';
  }
  return path.substr(0, dot + 1);
}

char ToUpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Bytes that end the stored extension in a rebuilt name: the zero byte, a path separator and
// the control characters.
bool EndsExtension(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F || c == '/';
}

}  // namespace

std::uint32_t CountParts(std::uint32_t sourceSize, std::uint32_t partSize) {
  if (partSize == 0) {
    return 0;
  }
  const std::uint32_t streamSize = sourceSize + SET_HEADER_SIZE;
  return streamSize / partSize + (streamSize % partSize != 0 ? 1 : 0);
}

std::uint32_t LastPartSize(std::uint32_t sourceSize, std::uint32_t partSize) {
  const std::uint32_t rest = (sourceSize + SET_HEADER_SIZE) % partSize;
  return rest != 0 ? rest : partSize;
}

std::uint32_t CountProgressBlocks(std::uint32_t fileCount, std::uint32_t partSize) {
  if (partSize <= COPY_BLOCK_SIZE) {
    return fileCount;
  }
  const std::uint32_t blocksPerPart =
      partSize / COPY_BLOCK_SIZE + (partSize % COPY_BLOCK_SIZE != 0 ? 1 : 0);
  return fileCount * blocksPerPart;
}

std::string MakeHeadPartName(const std::string& sourcePath) {
  return CutAfterFirstDot(sourcePath) + "dlv";
}

StoredExtension MakeStoredExtension(const std::string& sourcePath) {
  StoredExtension extension{};
  const std::size_t dot = sourcePath.find('.');
  if (dot == std::string::npos) {
    return extension;
  }
  for (std::size_t i = 0; i < extension.size() && dot + 1 + i < sourcePath.size(); ++i) {
    extension[i] = sourcePath[dot + 1 + i];
  }
  return extension;
}

std::string MakeContinuationPartName(const std::string& basePath, int index) {
  // The tens character goes on past '9' in character-code order (':' for 100 to 109), wrapping
  // like the 8-bit counter it is.
  const auto tens = static_cast<char>(static_cast<unsigned char>('0' + index / 10));
  const auto units = static_cast<char>('0' + index % 10);
  std::string name = CutAfterFirstDot(basePath);
  name += 'd';
  name += tens;
  name += units;
  return name;
}

std::string MakeRebuiltFileName(const std::string& headPath,
                                const StoredExtension& storedExtension) {
  std::string name = headPath.substr(0, headPath.size() >= 3 ? headPath.size() - 3 : 0);
  for (const char c : storedExtension) {
    if (EndsExtension(c)) {
      break;
    }
    name += c;
  }
  return name;
}

bool HasHeadPartExtension(const std::string& path) {
  const std::size_t n = path.size();
  return n >= 3 && ToUpperAscii(path[n - 1]) == 'V' && ToUpperAscii(path[n - 2]) == 'L' &&
         ToUpperAscii(path[n - 3]) == 'D';
}

std::string MakeContinuationBase(const std::string& headPath, const std::string& rebuiltName) {
  const std::size_t dot = headPath.find('.');
  if (headPath.size() >= 3 && dot < headPath.size() - 3) {
    return rebuiltName;
  }
  return headPath;
}

namespace {

// The block copy proper: runs of whole blocks are copied inside the kernel where the two files
// allow it, the rest is read and written through one block's buffer.
CopyOutcome CopyInRuns(InputFile& source, OutputFile& target, std::uint64_t byteCount,
                       const std::function<void()>& onBlock) {
  const std::uint64_t blockTotal =
      byteCount / COPY_BLOCK_SIZE + (byteCount % COPY_BLOCK_SIZE != 0 ? 1 : 0);
  std::uint64_t done = 0;
  std::uint64_t blocksAnnounced = 0;
  const auto announceFinishedBlocks = [&] {
    const std::uint64_t finished = done == byteCount ? blockTotal : done / COPY_BLOCK_SIZE;
    while (blocksAnnounced < finished) {
      ++blocksAnnounced;
      onBlock();
    }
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
      announceFinishedBlocks();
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
    announceFinishedBlocks();
  }
  return CopyOutcome::Copied;
}

}  // namespace

CopyOutcome CopyBlocks(InputFile& source, OutputFile& target, std::uint64_t byteCount,
                       const std::function<void()>& onBlock) {
  if (byteCount == 0) {
    onBlock();
    return CopyOutcome::Copied;
  }
  target.Reserve(byteCount);
  const CopyOutcome outcome = CopyInRuns(source, target, byteCount, onBlock);
  if (outcome != CopyOutcome::Copied) {
    target.ReleaseReserve();
  }
  return outcome;
}

}  // namespace kelvora
