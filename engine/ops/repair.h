// Rebuilding the lost or damaged files of a set from its recovery parts.
#pragma once

#include <string>
#include <vector>

#include "engine/copy/keep_going.h"
#include "engine/ops/verify.h"

namespace kelvora {

enum class RepairOutcome {
  NothingToRepair,  // every file of the set and every recovery part verifies
  Repaired,
  TooManyLost,     // more files lost than recovery parts: nothing changed
  RebuildFailed,   // a file could not be read or written (`path`): nothing changed
  RebuiltDiffers,  // a rebuilt file did not verify (`path`): nothing changed
  NotPutInPlace,   // a rebuilt file could not replace the lost one (`path`)
  FileIsLink,      // a name of the set is a symbolic link (`path`): nothing changed
  Cancelled,       // stopped on request, or the verification was: nothing changed
};

struct RepairResult {
  RepairOutcome outcome = RepairOutcome::NothingToRepair;
  std::vector<std::string> rebuilt;  // the files put in place
  int lostCount = 0;
  int recoveryCount = 0;
  int worstRow = 0;  // with block checksums: the most damaged blocks in one stripe row
  bool checksumFileWritten = false;  // the checksum file was written again from the record
  std::string path;
  int error = 0;  // the system's error number of a RebuildFailed, 0 when it gave none
  // With the record: the rebuild plans made (one for each damage pattern the rows have, made
  // again when it was let go) and the most kept at once, which the rows do not raise.
  std::size_t plansMade = 0;
  std::size_t plansKeptMost = 0;
};

// Rebuilds every missing or damaged file of `verification` from the others and puts each in
// place only once every rebuilt file verifies. Never touches a file that verifies. When the
// recovery parts carry the set's record, only the damaged blocks are rebuilt (the rest of a
// damaged file is copied from it), any number of files may be damaged as long as no stripe row
// has more damaged blocks than there are recovery parts, and a missing or stale checksum file is
// written again. Asks
// keepGoing before each stripe it rebuilds; a stop removes every rebuilt file, none having been
// put in place.
[[nodiscard]] RepairResult RepairSet(const LoadedChecksums& loaded,
                                     const SetVerification& verification,
                                     const KeepGoing& keepGoing = {});

// The same, telling `progress` after each stripe row the bytes of each file the rows so far
// cover, of a file's whole (the sets whose recovery parts carry a record; the others are rebuilt
// without telling).
[[nodiscard]] RepairResult RepairSet(const LoadedChecksums& loaded,
                                     const SetVerification& verification, ProgressSink& progress,
                                     const KeepGoing& keepGoing);

// The same set, then repaired when it can be.
struct SetRepair : SetCheck {
  RepairResult repair;
};

[[nodiscard]] SetRepair RepairSetOf(const std::string& anyFile, const KeepGoing& keepGoing = {});

// Verifies the set found, then repairs it when it can be (as RepairSetOf).
[[nodiscard]] SetRepair RepairFoundSet(const SetOnDisk& found, ProgressSink& progress,
                                       const KeepGoing& keepGoing);

// Repairs a set already verified (as the window's repair offer verified it), hashing nothing
// again before the rebuild. Nothing is written while a name of the set is a symbolic link: the
// repair ends FileIsLink naming it.
[[nodiscard]] SetRepair RepairCheckedSet(const SetCheck& check, ProgressSink& progress,
                                         const KeepGoing& keepGoing);

// The same, telling `progress` how the verification goes (as VerifySetOf does), then the repair
// (as RepairSet does): two runs from 0 to their own totals.
[[nodiscard]] SetRepair RepairSetOf(const std::string& anyFile, ProgressSink& progress,
                                    const KeepGoing& keepGoing);

}  // namespace kelvora
