// Checking every file of a set against its checksum file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/checksum_load.h"
#include "engine/keep_going.h"

namespace kelvora {

enum class FileState { Good, Damaged, Missing };

struct CheckedFile {
  std::string path;
  FileState state = FileState::Missing;
};

enum class VerificationOutcome {
  Checked,
  Cancelled,  // stopped on request before every file was hashed: the states are not to be used
};

struct SetVerification {
  VerificationOutcome outcome = VerificationOutcome::Checked;
  std::vector<CheckedFile> setFiles;       // in order, head part first
  std::vector<CheckedFile> recoveryParts;  // in order
  CheckedFile source;  // the original file; Missing when it is not beside the set
  int lostCount = 0;   // files of the set and recovery parts missing or damaged
  [[nodiscard]] bool SetIsWhole() const { return lostCount == 0; }
  [[nodiscard]] bool Repairable() const {
    return lostCount <= static_cast<int>(recoveryParts.size());
  }
};

// Hashes `paths` on a few threads; each entry is the file's state against `expected`. Nothing
// once keepGoing has asked to stop.
[[nodiscard]] std::optional<std::vector<FileState>> CheckFiles(
    const std::vector<std::string>& paths, const std::vector<Digest>& expected,
    const KeepGoing& keepGoing);

// Hashes every file the checksum file lists and compares, asking keepGoing (from several threads)
// before each buffer it reads. Writes nothing.
[[nodiscard]] SetVerification VerifySet(const LoadedChecksums& loaded,
                                        const KeepGoing& keepGoing = {});

// A set found from any of its files (or its checksum file), verified.
struct SetCheck {
  LoadedChecksums loaded;        // verification is empty unless its state is Loaded
  SetVerification verification;  // the states of its files
};

[[nodiscard]] SetCheck VerifySetOf(const std::string& anyFile, const KeepGoing& keepGoing = {});

}  // namespace kelvora
