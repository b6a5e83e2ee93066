// The split that also writes the set's recovery parts and checksum file.
#pragma once

#include <cstdint>
#include <string>

#include "engine/fs/file_io.h"
#include "engine/ops/split.h"

namespace kelvora {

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
  int error = 0;  // the system's error number of the failure, 0 when it gave none
  std::string checksumPath;
  bool wroteFiles = false;  // as SplitResult's
};

// SplitFile (of `opened` when given), then recoveryCount recovery parts, then the checksum file,
// each file hashed as it is written and created as `mode` allows, none of them the source. The
// checksum file and the recovery parts count as files of the set for every safety rule. The
// recovery parts' stripes are encoded from the source on a second thread while the split writes the
// set, and encoded again from the set's files when the two differ (a source that changed
// meanwhile). keepGoing is asked after each block of the split, before each stripe of the recovery
// parts, and once the set is written before the recovery parts are ended; a stop there removes the
// recovery parts and any checksum file of that name, which would no longer describe the set.
[[nodiscard]] IntegritySplitResult SplitWithChecksums(
    const std::string& sourcePath, const std::string& headPartPath, std::uint32_t sourceSize,
    std::uint32_t partSize, std::int32_t partCount, int recoveryCount, ProgressSink& progress,
    const KeepGoing& keepGoing = {}, CreateMode mode = CreateMode::Replace,
    InputFile* opened = nullptr);

}  // namespace kelvora
