#include "engine/checksum_load.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "engine/file_io.h"
#include "engine/foreign_set.h"
#include "engine/partset.h"
#include "engine/set_names.h"

namespace kelvora {

namespace {

// A part set's checksum file is a few kilobytes and one of numbered pieces some 90 bytes a piece
// (a million pieces in 86 MiB); anything far larger is not one.
constexpr std::uint64_t MAX_CHECKSUM_FILE_SIZE = 96 * 1024 * 1024;
constexpr std::string_view CHECKSUM_SUFFIX = "sha256";

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::optional<std::string> ReadSmallFile(const std::string& path, bool& missing) {
  InputFile file;
  missing = file.Open(path) != OpenForReading::Opened;
  if (missing || file.Size() > MAX_CHECKSUM_FILE_SIZE) {
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(file.Size()), '\0');
  bool failed = false;
  if (file.Read(text.data(), text.size(), failed) != text.size()) {
    return std::nullopt;
  }
  return text;
}

// True when the names of `checksums` are those of the numbered pieces of its original file,
// beside a checksum file called checksumName.
bool NamesFollowThePieces(const SetChecksums& checksums, const std::string& checksumName) {
  const std::string& source = checksums.source.name;
  if (MakePieceChecksumFileName(source) != checksumName) {
    return false;
  }
  const PieceNaming naming = NumberedPieceNaming(source);
  for (std::size_t k = 0; k < checksums.setFiles.size(); ++k) {
    if (checksums.setFiles[k].name != PieceName(naming, k + 1)) {
      return false;
    }
  }
  for (std::size_t i = 0; i < checksums.recoveryParts.size(); ++i) {
    if (checksums.recoveryParts[i].name !=
        MakePieceRecoveryPartName(source, static_cast<int>(i + 1))) {
      return false;
    }
  }
  return true;
}

// True when the names of `checksums` are the names a split of its head part writes, beside a
// checksum file called checksumName.
bool NamesFollowTheSet(const SetChecksums& checksums, const std::string& checksumName) {
  if (checksums.numberedPieces) {
    return NamesFollowThePieces(checksums, checksumName);
  }
  const std::string& head = checksums.setFiles.front().name;
  if (!HasHeadPartExtension(head) || MakeChecksumFileName(head) != checksumName) {
    return false;
  }
  const SetNames names = NamesOfSet(head, static_cast<int>(checksums.setFiles.size()),
                                    static_cast<int>(checksums.recoveryParts.size()));
  const auto nameOf = [](const ChecksumLine& line) { return line.name; };
  std::vector<std::string> written;
  std::transform(checksums.setFiles.begin(), checksums.setFiles.end(),
                 std::back_inserter(written), nameOf);
  std::transform(checksums.recoveryParts.begin(), checksums.recoveryParts.end(),
                 std::back_inserter(written), nameOf);
  written.push_back(checksumName);
  if (written != names.All()) {
    return false;
  }
  const auto isSetName = [&](const ChecksumLine& line) {
    return line.name == checksums.source.name;
  };
  return checksums.source.name != checksumName &&
         std::none_of(checksums.setFiles.begin(), checksums.setFiles.end(), isSetName) &&
         std::none_of(checksums.recoveryParts.begin(), checksums.recoveryParts.end(), isSetName);
}

// True when the figures of `checksums` describe a set a split could have written: a part size
// from the smallest allowed to below the source's size, as many files as cut the source at that
// size (no more than a set has), and no more recovery parts than such a set carries.
bool FiguresAgree(const SetChecksums& checksums) {
  if (checksums.numberedPieces) {
    // Any size of piece; every piece but the last is whole.
    const std::uint64_t count =
        checksums.partSize == 0
            ? 0
            : std::max<std::uint64_t>(1, (checksums.sourceSize + checksums.partSize - 1) /
                                             checksums.partSize);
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
  bool missing = false;
  const std::optional<std::string> text = ReadSmallFile(checksumPath, missing);
  if (missing) {
    loaded.state = ChecksumFileState::NotFound;
    return loaded;
  }
  loaded.state = ChecksumFileState::Damaged;
  if (!text) {
    return loaded;
  }
  // A file of the set's name that is not whole is damaged, whatever is left of its heading;
  // only sums another tool wrote in their own format are another tool's.
  if (!HasChecksumFileHeading(*text)) {
    if (IsSha256sumText(*text)) {
      loaded.state = ChecksumFileState::Foreign;
    }
    return loaded;
  }
  std::optional<SetChecksums> parsed = ParseChecksumFile(*text);
  if (!parsed || !NamesFollowTheSet(*parsed, FileNameOf(checksumPath)) ||
      !FiguresAgree(*parsed)) {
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
  loaded.sourcePath = folder + loaded.checksums.source.name;
  return loaded;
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
