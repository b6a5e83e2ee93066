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
#include "engine/keep_going.h"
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

// Hashes every file the checksum file lists and compares, asking keepGoing (from several threads)
// before each buffer it reads. Writes nothing.
[[nodiscard]] SetVerification VerifySet(const LoadedChecksums& loaded,
                                        const KeepGoing& keepGoing = {});

enum class RepairOutcome {
  NothingToRepair,  // every file of the set and every recovery part verifies
  Repaired,
  TooManyLost,     // more files lost than recovery parts: nothing changed
  RebuildFailed,   // a file could not be read or written (`path`): nothing changed
  RebuiltDiffers,  // a rebuilt file did not verify (`path`): nothing changed
  NotPutInPlace,   // a rebuilt file could not replace the lost one (`path`)
  Cancelled,       // stopped on request, or the verification was: nothing changed
};

struct RepairResult {
  RepairOutcome outcome = RepairOutcome::NothingToRepair;
  std::vector<std::string> rebuilt;  // the files put in place
  int lostCount = 0;
  int recoveryCount = 0;
  std::string path;
};

// Rebuilds every missing or damaged file of `verification` from the others and puts each in
// place only once every rebuilt file verifies. Never touches a file that verifies. Asks
// keepGoing before each stripe it rebuilds; a stop removes every rebuilt file, none having been
// put in place.
[[nodiscard]] RepairResult RepairSet(const LoadedChecksums& loaded,
                                     const SetVerification& verification,
                                     const KeepGoing& keepGoing = {});

// A set found from any of its files (or its checksum file), verified.
struct SetCheck {
  LoadedChecksums loaded;        // verification is empty unless its state is Loaded
  SetVerification verification;  // the states of its files
};

[[nodiscard]] SetCheck VerifySetOf(const std::string& anyFile, const KeepGoing& keepGoing = {});

// The same set, then repaired when it can be.
struct SetRepair : SetCheck {
  RepairResult repair;
};

[[nodiscard]] SetRepair RepairSetOf(const std::string& anyFile, const KeepGoing& keepGoing = {});

enum class IntegrityOutcome {
  Written,             // the set, its recovery parts and its checksum file
  SplitFailed,         // `split` says why
  SameFileTwice,       // two files of the set are one file (`path`)
  RecoveryNotWritten,  // a recovery part could not be written (`path`)
  ChecksumNotWritten,  // the checksum file could not be written (`path`)
  // Stopped while the recovery parts were written: the set is whole and signed (`path`: its
  // head part), with no recovery part and no checksum file beside it.
  Cancelled,
};

struct IntegritySplitResult {
  IntegrityOutcome outcome = IntegrityOutcome::Written;
  SplitOutcome split = SplitOutcome::SplitDone;
  std::string path;
  int error = 0;  // the system's error number of a failed split, 0 when it gave none
  std::string checksumPath;
};

// SplitFile, then recoveryCount recovery parts, then the checksum file, each file hashed as it
// is written and created as `mode` allows, none of them the source. The checksum file and the recovery parts count as files of the set for every
// safety rule. progress.CancelRequested is asked after each block of the split and before each
// stripe of the recovery parts; a stop there removes the recovery parts and any checksum file of
// that name, which would no longer describe the set.
[[nodiscard]] IntegritySplitResult SplitWithChecksums(
    const std::string& sourcePath, const std::string& headPartPath, std::uint32_t sourceSize,
    std::uint32_t partSize, std::int32_t partCount, int recoveryCount, ProgressSink& progress,
    CreateMode mode = CreateMode::Replace);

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

// Joins the set while hashing the head part and the rebuilt file, and lets the join put the
// rebuilt file at outputPath only when both match (together they cover every byte of every
// part); when they do not, the damaged part is found by hashing the parts. The checksum file and
// the recovery parts count as files of the set: the output may be none of them.
[[nodiscard]] VerifiedJoinResult JoinAndVerify(const std::string& headPath,
                                               const std::string& outputPath,
                                               const LoadedChecksums& loaded,
                                               ProgressSink& progress);

}  // namespace kelvora
