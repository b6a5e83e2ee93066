// Checking every file of a set against its checksum file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/copy/keep_going.h"
#include "engine/copy/progress.h"
#include "engine/integrity/block_checksums.h"
#include "engine/integrity/checksum_load.h"
#include "engine/sets/set_on_disk.h"

namespace kelvora {

enum class FileState { Good, Damaged, Missing };

struct CheckedFile {
  std::string path;
  FileState state = FileState::Missing;
  // When the recovery parts carry block checksums: the blocks of a damaged file that differ (of
  // a recovery part, of its shard), and as one run the blocks it lacks: every block of a missing
  // or unreadable one, those past the end of a short one. The list holds only blocks that are on
  // disk, so a record's figures alone never make it long.
  std::vector<DamagedBlock> damagedBlocks;
  BlockRun lostBlocks;
  // The damaged blocks listed and lost, with no list made.
  [[nodiscard]] std::uint64_t DamagedBlockCount() const {
    return damagedBlocks.size() + lostBlocks.Count();
  }
};

struct FoundRecord;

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

  // When the recovery parts describe the set (each carries its record): that record, the state
  // of the checksum file and whether it says what the record says, the digests of the recovery
  // parts as whole files (as found), and the most damaged blocks in one stripe row, recovery
  // parts' blocks included. Without a record the set is repaired file by file.
  std::shared_ptr<const FoundRecord> record;
  ChecksumFileState checksumFile = ChecksumFileState::Loaded;
  bool checksumFileAgrees = true;
  std::vector<Digest> recoveryDigests;
  int worstRow = 0;
  // What became of the record the recovery parts carry (SetOnDisk's decision); the recovery
  // parts serve a repair only when it is used or there is none.
  RecordStanding recordStanding = RecordStanding::NoRecord;

  [[nodiscard]] int RecoveryCount() const { return static_cast<int>(recoveryParts.size()); }
  [[nodiscard]] bool RecoveryUsable() const {
    return recordStanding == RecordStanding::NoRecord || recordStanding == RecordStanding::Used;
  }
  // The checksum file must be written again from the record that stands in for it: it is
  // missing, unreadable or damaged (a link there is never written through). A checksum file
  // that loads is the reference and is never written from the record.
  [[nodiscard]] bool ChecksumFileIsStale() const {
    return record && checksumFile != ChecksumFileState::Loaded;
  }
  [[nodiscard]] bool SetIsWhole() const {
    return lostCount == 0 && !ChecksumFileIsStale() && checksumFileAgrees;
  }
  // Any R lost or damaged files, and any R damaged blocks in each stripe row, can be rebuilt.
  [[nodiscard]] bool Repairable() const {
    if (!RecoveryUsable() || !checksumFileAgrees) {
      return false;
    }
    return record ? worstRow <= RecoveryCount() : lostCount <= RecoveryCount();
  }
};

// Hashes `paths` on a few threads; each entry is the file's state against `expected`. Nothing
// once keepGoing has asked to stop. What is read is added to `tally` when there is one.
[[nodiscard]] std::optional<std::vector<FileState>> CheckFiles(
    const std::vector<std::string>& paths, const std::vector<Digest>& expected,
    const KeepGoing& keepGoing, ReadTally* tally = nullptr);

// Hashes every file the checksum file lists and compares, asking keepGoing (from several threads)
// before each buffer it reads. When the set's recovery parts carry its record, the record is
// what the files are checked against, block by block. Writes nothing. The bytes hashed are added
// to `tally` when there is one.
[[nodiscard]] SetVerification VerifySet(const LoadedChecksums& loaded,
                                        const KeepGoing& keepGoing = {},
                                        ReadTally* tally = nullptr);

// Verifies the set `record` describes; `loaded` is its checksum file, in whatever state.
[[nodiscard]] SetVerification VerifyWithRecord(std::shared_ptr<const FoundRecord> record,
                                               const LoadedChecksums& loaded,
                                               const KeepGoing& keepGoing = {},
                                               ReadTally* tally = nullptr);

// A set found from any of its files (or its checksum file), verified. When the checksum file
// does not load but the recovery parts' record stands in for it, `loaded` is made from that
// record (and verification.checksumFile says what became of the file).
struct SetCheck {
  SetOnDisk found;               // the set as found, with its order of trust
  LoadedChecksums loaded;        // verification is empty unless its state is Loaded
  SetVerification verification;  // the states of its files
};

// Verifies the set found against its reference, telling `progress` the bytes hashed of all the
// files to hash. A file of the set that is a symbolic link is not read (it counts as missing).
[[nodiscard]] SetCheck VerifyFoundSet(const SetOnDisk& found, ProgressSink& progress,
                                      const KeepGoing& keepGoing);

[[nodiscard]] SetCheck VerifySetOf(const std::string& anyFile, const KeepGoing& keepGoing = {});

// The same, telling `progress` the bytes hashed of all the files to hash (after each buffer read
// on the caller's thread; a damaged file read again for its blocks is not counted).
[[nodiscard]] SetCheck VerifySetOf(const std::string& anyFile, ProgressSink& progress,
                                   const KeepGoing& keepGoing);

}  // namespace kelvora
