#include "engine/integrity/checksum_load.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "engine/format/partset.h"
#include "engine/format/path_names.h"
#include "engine/format/piece_names.h"
#include "engine/fs/file_io.h"
#include "engine/integrity/checksum_names.h"

namespace kelvora {

namespace {

// A part set's checksum file is a few kilobytes and one of numbered pieces some 90 bytes a piece
// (a million pieces in 86 MiB); anything far larger is not one.
constexpr std::uint64_t MAX_CHECKSUM_FILE_SIZE = 96 * 1024 * 1024;
constexpr std::string_view CHECKSUM_SUFFIX = "sha256";

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::optional<std::string> ReadSmallFile(const std::string& path, LoadedChecksums& loaded) {
  InputFile file;
  if (file.OpenInSet(path) != OpenForReading::Opened) {
    loaded.error = file.Error();
    loaded.state = IsSymbolicLink(path)     ? ChecksumFileState::Link
                   : loaded.error == ENOENT ? ChecksumFileState::NotFound
                   : loaded.error != 0      ? ChecksumFileState::Unreadable
                                            : ChecksumFileState::Damaged;  // not a regular file
    return std::nullopt;
  }
  loaded.identity = file.Identity();
  // A file of the set's name that cannot be read whole is damaged: none of it is used.
  loaded.state = ChecksumFileState::Damaged;
  if (file.Size() > MAX_CHECKSUM_FILE_SIZE) {
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(file.Size()), '\0');
  bool failed = false;
  if (file.Read(text.data(), text.size(), failed) != text.size()) {
    return std::nullopt;
  }
  return text;
}

// True when the figures of `checksums` describe a set a split could have written: a part size
// from the smallest allowed to below the source's size, as many files as cut the source at that
// size (no more than a set has), and no more recovery parts than such a set carries.
bool FiguresAgree(const SetChecksums& checksums) {
  if (checksums.numberedPieces) {
    // Any size of piece; every piece but the last is whole.
    const std::uint64_t count = PieceCount(checksums.sourceSize, checksums.partSize);
    return count == checksums.setFiles.size() &&
           checksums.recoveryParts.size() <=
               static_cast<std::size_t>(MaxRecoveryParts(static_cast<int>(
                   std::min<std::uint64_t>(count, static_cast<std::uint64_t>(INT32_MAX)))));
  }
  if (checksums.partSize < MIN_PART_SIZE || checksums.sourceSize > MAX_SOURCE_SIZE ||
      checksums.partSize >= checksums.sourceSize) {
    return false;
  }
  const std::uint32_t count = CountParts(static_cast<std::uint32_t>(checksums.sourceSize),
                                         static_cast<std::uint32_t>(checksums.partSize));
  return count <= MAX_PARTS && count == checksums.setFiles.size() &&
         checksums.recoveryParts.size() <=
             static_cast<std::size_t>(MaxRecoveryParts(static_cast<int>(count)));
}

// The size of the regular file at `path`, read through links as the join reads the set.
std::optional<std::uint64_t> SizeOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(status.st_size);
}

// The part size and source size of a set whose checksum file records neither, from its files:
// the size most of the files before the last have (else the smallest recovery part's, a part
// long), and the last file's (else a whole part). A file the digests call damaged may give a
// wrong figure; whatever is rebuilt from them is checked against its digest before it is used.
void DeriveFigures(LoadedChecksums& loaded) {
  SetChecksums& checksums = loaded.checksums;
  const std::size_t count = loaded.setPaths.size();
  std::map<std::uint64_t, std::size_t> sizes;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (const std::optional<std::uint64_t> size = SizeOf(loaded.setPaths[i])) {
      ++sizes[*size];
    }
  }
  std::uint64_t partSize = 0;
  std::size_t most = 0;
  for (const auto& [size, files] : sizes) {
    if (files > most) {
      partSize = size;
      most = files;
    }
  }
  if (most == 0) {
    for (const std::string& path : loaded.recoveryPaths) {
      if (const std::optional<std::uint64_t> size = SizeOf(path);
          size && (partSize == 0 || *size < partSize)) {
        partSize = *size;
      }
    }
  }
  const std::optional<std::uint64_t> last = SizeOf(loaded.setPaths.back());
  if (!checksums.numberedPieces) {
    partSize = std::min<std::uint64_t>(partSize, UINT32_MAX);  // the format's sizes are 32-bit
  }
  if (count == 1 && last) {
    partSize = *last;  // one piece: it holds the whole source
  }
  std::uint64_t sourceSize = 0;
  if (__builtin_mul_overflow(partSize, count - 1, &sourceSize) ||
      __builtin_add_overflow(sourceSize, last.value_or(partSize), &sourceSize)) {
    partSize = 0;
    sourceSize = 0;
  }
  checksums.partSize = partSize;
  checksums.sourceSize = checksums.numberedPieces
                             ? sourceSize
                             : sourceSize - std::min<std::uint64_t>(sourceSize, SET_HEADER_SIZE);
}

}  // namespace

std::string FindChecksumFile(const std::string& anyFile) {
  if (EndsWith(anyFile, CHECKSUM_SUFFIX)) {
    return anyFile;
  }
  if (HasNumberedPieceName(anyFile)) {
    // NAME.EXT.001 -> NAME.EXT.sha256
    return MakePieceChecksumFileName(anyFile.substr(0, anyFile.rfind('.')));
  }
  return MakeChecksumFileName(anyFile);
}

LoadedChecksums LoadChecksums(const std::string& checksumPath) {
  LoadedChecksums loaded;
  loaded.path = checksumPath;
  const std::optional<std::string> text = ReadSmallFile(checksumPath, loaded);
  if (!text) {
    return loaded;
  }
  std::optional<SetChecksums> parsed = ParseChecksumFile(*text, FileNameOf(checksumPath));
  if (!parsed || (parsed->figuresRecorded && !FiguresAgree(*parsed))) {
    if (const std::optional<std::vector<ChecksumLine>> lines = ReadChecksumLines(*text)) {
      loaded.strayNames = StrayChecksumNames(*lines, FileNameOf(checksumPath));
    }
    return loaded;
  }
  loaded.state = ChecksumFileState::Loaded;
  loaded.checksums = std::move(*parsed);
  const std::string folder = FolderOf(checksumPath);
  for (const ChecksumLine& line : loaded.checksums.setFiles) {
    loaded.setPaths.push_back(folder + line.name);
  }
  for (const ChecksumLine& line : loaded.checksums.recoveryParts) {
    loaded.recoveryPaths.push_back(folder + line.name);
  }
  if (loaded.checksums.sourceListed) {
    loaded.sourcePath = folder + loaded.checksums.source.name;
  }
  if (!loaded.checksums.figuresRecorded) {
    DeriveFigures(loaded);
  }
  return loaded;
}

bool ChecksumFiguresAgree(const SetChecksums& checksums) {
  return FiguresAgree(checksums);
}

std::uint64_t SetFileLength(const SetChecksums& checksums, std::size_t index) {
  if (checksums.numberedPieces) {
    return index + 1 == checksums.setFiles.size()
               ? checksums.sourceSize - index * checksums.partSize
               : checksums.partSize;
  }
  const auto partSize = static_cast<std::uint32_t>(checksums.partSize);
  const auto sourceSize = static_cast<std::uint32_t>(checksums.sourceSize);
  return index + 1 == checksums.setFiles.size() ? LastPartSize(sourceSize, partSize) : partSize;
}

}  // namespace kelvora
