#include "engine/checksum_load.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "engine/file_io.h"
#include "engine/partset.h"
#include "engine/set_names.h"

namespace kelvora {

namespace {

// A checksum file is a few kilobytes; anything far larger is not one.
constexpr std::uint64_t MAX_CHECKSUM_FILE_SIZE = 4 * 1024 * 1024;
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

// True when the names of `checksums` are the names a split of its head part writes, beside a
// checksum file called checksumName.
bool NamesFollowTheSet(const SetChecksums& checksums, const std::string& checksumName) {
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
  if (checksums.partSize < MIN_PART_SIZE || checksums.sourceSize > MAX_SOURCE_SIZE ||
      checksums.partSize >= checksums.sourceSize) {
    return false;
  }
  const std::uint32_t count =
      CountParts(static_cast<std::uint32_t>(checksums.sourceSize), checksums.partSize);
  return count <= MAX_PARTS && count == checksums.setFiles.size() &&
         checksums.recoveryParts.size() <=
             static_cast<std::size_t>(MaxRecoveryParts(static_cast<int>(count)));
}

}  // namespace

std::string FindChecksumFile(const std::string& anyFile) {
  return EndsWith(anyFile, CHECKSUM_SUFFIX) ? anyFile : MakeChecksumFileName(anyFile);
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
  const auto sourceSize = static_cast<std::uint32_t>(checksums.sourceSize);
  return index + 1 == checksums.setFiles.size() ? LastPartSize(sourceSize, checksums.partSize)
                                                : checksums.partSize;
}

}  // namespace kelvora
