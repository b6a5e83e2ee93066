// A set's integrity: finding and reading its checksum file, checking every file against it,
// repairing lost or damaged files from the recovery parts, and the split and the join that
// write and check these files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/checksum.h"
#include "engine/join.h"
#include "engine/split.h"

namespace kelvora {

enum class ChecksumFileState {
  Loaded,
  NotFound,  // no checksum file beside the set
  Foreign,   // a file of that name that this program did not write (another tool's sums)
  Damaged,   // not whole, or its lines do not describe the set whose name it carries
};

// A checksum file and the paths of the files it describes.
struct LoadedChecksums {
  ChecksumFileState state = ChecksumFileState::NotFound;
  std::string path;  // the checksum file
  SetChecksums checksums;
  std::vector<std::string> setPaths;       // head part first
  std::vector<std::string> recoveryPaths;  // .r01 ...
  std::string sourcePath;                  // the original file's name in the same folder
};

// The checksum file that belongs with `anyFile`: itself when its name ends in "sha256",
// else the one named after the set that a file of that name belongs to.
[[nodiscard]] std::string FindChecksumFile(const std::string& anyFile);

// Reads the checksum file at checksumPath and checks its names against the set's naming.
[[nodiscard]] LoadedChecksums LoadChecksums(const std::string& checksumPath);

enum class FileState { Good, Damaged, Missing };

struct CheckedFile {
  std::string path;
  FileState state = FileState::Missing;
};

struct SetVerification {
  std::vector<CheckedFile> setFiles;       // in order, head part first
  std::vector<CheckedFile> recoveryParts;  // in order
  CheckedFile source;  // the original file; Missing when it is not beside the set
  int lostCount = 0;   // files of the set and recovery parts missing or damaged
  [[nodiscard]] bool SetIsWhole() const { return lostCount == 0; }
  [[nodiscard]] bool Repairable() const {
    return lostCount <= static_cast<int>(recoveryParts.size());
  }
};

// Hashes every file the checksum file lists and compares.
[[nodiscard]] SetVerification VerifySet(const LoadedChecksums& loaded);

enum class RepairOutcome {
  NothingToRepair,  // every file of the set and every recovery part verifies
  Repaired,
  TooManyLost,     // more files lost than recovery parts: nothing changed
  RebuildFailed,   // a file could not be read or written (`path`): nothing changed
  RebuiltDiffers,  // a rebuilt file did not verify (`path`): nothing changed
  NotPutInPlace,   // a rebuilt file could not replace the lost one (`path`)
};

struct RepairResult {
  RepairOutcome outcome = RepairOutcome::NothingToRepair;
  std::vector<std::string> rebuilt;  // the files put in place
  int lostCount = 0;
  int recoveryCount = 0;
  std::string path;
};

// Rebuilds every missing or damaged file of `verification` from the others and puts each in
// place only once every rebuilt file verifies. Never touches a file that verifies.
[[nodiscard]] RepairResult RepairSet(const LoadedChecksums& loaded,
                                     const SetVerification& verification);

enum class IntegrityOutcome {
  Written,             // the set, its recovery parts and its checksum file
  SplitFailed,         // `split` says why
  SameFileTwice,       // two files of the set are one file (`path`)
  RecoveryNotWritten,  // a recovery part could not be written (`path`)
  ChecksumNotWritten,  // the checksum file could not be written (`path`)
};

struct IntegritySplitResult {
  IntegrityOutcome outcome = IntegrityOutcome::Written;
  SplitOutcome split = SplitOutcome::SplitDone;
  std::string path;
  int error = 0;  // the system's error number of a failed split, 0 when it gave none
  std::string checksumPath;
};

// SplitFile, then recoveryCount recovery parts, then the checksum file, each file hashed as it
// is written. The checksum file and the recovery parts count as files of the set for every
// safety rule.
[[nodiscard]] IntegritySplitResult SplitWithChecksums(
    const std::string& sourcePath, const std::string& headPartPath, std::uint32_t sourceSize,
    std::uint32_t partSize, std::int32_t partCount, int recoveryCount, ProgressSink& progress);

enum class JoinCheck {
  Verified,        // every part and the rebuilt file match the checksum file
  JoinFailed,      // the join itself failed: `join` says why
  PartDamaged,     // `path` differs from the checksum file
  RebuiltDiffers,  // every part matched but the rebuilt file did not (`path`)
};

struct VerifiedJoinResult {
  JoinCheck check = JoinCheck::Verified;
  JoinResult join;
  std::string path;
};

// Joins the set while hashing every part and the rebuilt file, and lets the join put the rebuilt
// file at outputPath only when all of them match. The checksum file and the recovery parts count
// as files of the set: the output may be none of them.
[[nodiscard]] VerifiedJoinResult JoinAndVerify(const std::string& headPath,
                                               const std::string& outputPath,
                                               const LoadedChecksums& loaded,
                                               ProgressSink& progress);

}  // namespace kelvora
