#include "engine/checksum_load.h"

#include <string_view>

#include "engine/file_io.h"
#include "engine/partset.h"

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
  for (std::size_t k = 1; k < checksums.setFiles.size(); ++k) {
    if (checksums.setFiles[k].name != MakeContinuationPartName(head, static_cast<int>(k))) {
      return false;
    }
  }
  for (std::size_t i = 0; i < checksums.recoveryParts.size(); ++i) {
    if (checksums.recoveryParts[i].name != MakeRecoveryPartName(head, static_cast<int>(i + 1))) {
      return false;
    }
  }
  const auto isSetName = [&](const ChecksumLine& line) {
    return line.name == checksums.source.name;
  };
  return checksums.source.name != checksumName &&
         std::none_of(checksums.setFiles.begin(), checksums.setFiles.end(), isSetName) &&
         std::none_of(checksums.recoveryParts.begin(), checksums.recoveryParts.end(), isSetName);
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
  if (!HasChecksumFileHeading(*text)) {
    loaded.state = ChecksumFileState::Foreign;
    return loaded;
  }
  std::optional<SetChecksums> parsed = ParseChecksumFile(*text);
  if (!parsed || !NamesFollowTheSet(*parsed, FileNameOf(checksumPath)) || parsed->partSize == 0 ||
      parsed->sourceSize > MAX_SOURCE_SIZE ||
      CountParts(static_cast<std::uint32_t>(parsed->sourceSize), parsed->partSize) !=
          parsed->setFiles.size()) {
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
