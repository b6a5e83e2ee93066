// Finding and reading the checksum file that belongs with a set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/fs/file_io.h"
#include "engine/integrity/checksum.h"

namespace kelvora {

enum class ChecksumFileState {
  Loaded,
  NotFound,    // no checksum file beside the set
  Unreadable,  // a file of that name that cannot be opened for reading (`error` says why)
  Link,        // a symbolic link at that name: not followed, so not read

  // A file of that name that cannot be read whole as the checksum file of the set that name
  // belongs to: a line that is not one, a name that is not the set's or is there twice, a gap.
  Damaged,
};

// A checksum file and the paths of the files it describes.
struct LoadedChecksums {
  ChecksumFileState state = ChecksumFileState::NotFound;
  std::string path;  // the checksum file
  SetChecksums checksums;
  std::vector<std::string> setPaths;       // head part first
  std::vector<std::string> recoveryPaths;  // .r01 ...
  // The original file's name in the same folder; empty when the file has no line for it.
  std::string sourcePath;
  int error = 0;  // the system's error number when Unreadable
  // For a Damaged file whose lines can be read: the names among them that are no file of the set.
  std::vector<std::string> strayNames;
  std::optional<FileIdentity> identity;  // of the checksum file as opened, when it opened
};

// The checksum file that belongs with `anyFile`: itself when its name ends in "sha256",
// else the one named after the set that a file of that name belongs to.
[[nodiscard]] std::string FindChecksumFile(const std::string& anyFile);

// Reads the checksum file at checksumPath (opened once; a symbolic link there is not followed)
// and checks its names against the set's naming. The sizes a file of plain lines does not record
// are read from the set's files.
[[nodiscard]] LoadedChecksums LoadChecksums(const std::string& checksumPath);

// True when the figures of `checksums` describe a set a split could have written: a part size
// from the smallest allowed to below the source's size, as many files as cut the source at that
// size, and no more recovery parts than such a set carries.
[[nodiscard]] bool ChecksumFiguresAgree(const SetChecksums& checksums);

// The length of data in file `index` of the set the checksums describe.
[[nodiscard]] std::uint64_t SetFileLength(const SetChecksums& checksums, std::size_t index);

}  // namespace kelvora
