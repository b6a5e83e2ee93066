// Adding recovery to a set that exists: its own recovery parts (NAME.r01 ...) or a PAR2 set
// (NAME.par2, NAME.volA+B.par2), after the set verifies against its checksum file when it has
// one, so that no damage is sealed in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/copy/keep_going.h"
#include "engine/copy/progress.h"
#include "engine/ops/split_plan.h"
#include "engine/ops/verify.h"
#include "engine/par2/par2.h"

namespace kelvora {

enum class ProtectKind {
  RecoveryParts,  // NAME.r01 ...: any N lost or damaged files, or scattered damaged blocks
  Par2,           // a PAR2 set any par2 client reads
};

struct ProtectOptions {
  ProtectKind kind = ProtectKind::RecoveryParts;
  // Recovery parts: a count, or a share of the set's files (rounded up). PAR2: a count of
  // recovery blocks, or a share of the input blocks (as par2cmdline rounds it).
  RecoveryRequest amount;
  std::uint64_t par2BlockSize = 0;  // 0: chosen as par2cmdline chooses it
  par2::Par2Tuning tuning;
};

enum class ProtectOutcome {
  Protected,
  NotASet,           // the file given is no file of a set (`check.found.lookup` says why)
  FilesMissing,      // files of the set are missing, or of a wrong size
  FileIsLink,        // a name of the set is a symbolic link (`path`)
  ChecksumUnusable,  // a checksum file is there but does not load (`check.loaded` says why)
  DoesNotVerify,     // the set does not verify against its reference (`check`)
  AlreadyProtected,  // recovery parts or a PAR2 set are already there (`path`)
  NoRecoveryNames,   // GNU split's pieces have no recovery parts' names: only PAR2
  BadAmount,         // no recovery at all, or more than the set can carry
  ReadFailed,        // a file of the set could not be read in full (`path`)
  RecoveryNotWritten,
  ChecksumNotWritten,
  Par2Failed,  // `par2` says why
  Cancelled,   // nothing was written
};

struct ProtectResult {
  ProtectOutcome outcome = ProtectOutcome::Protected;
  std::string path;
  int error = 0;
  SetCheck check;                    // the set as found, and verified when it has a reference
  std::vector<std::string> written;  // the recovery files written, then the checksum file
  int recoveryParts = 0;
  par2::Par2CreateResult par2;
};

// Writes the PAR2 set of `set`'s files at Par2IndexOf(set), with `amount` recovery blocks (a
// count, or a share of the input blocks) of `blockSize` bytes (0: as par2cmdline chooses).
[[nodiscard]] par2::Par2CreateResult CreatePar2OfSet(
    const FoundSet& set, const RecoveryRequest& amount, std::uint64_t blockSize,
    const par2::Par2Tuning& tuning, ProgressSink& progress, const KeepGoing& keepGoing);

// Removes the PAR2 index at indexPath and the volumes named after it (regular files only; a
// link there is left alone), as a split that replaces an earlier set does.
void RemovePar2Set(const std::string& indexPath);

// Protects the set `anyFile` belongs to as `options` asks. Recovery parts are written with their
// record and the checksum file written again with their lines (written anew, from one read of
// the set, where there was none); nothing changes when any step fails.
[[nodiscard]] ProtectResult ProtectSet(const std::string& anyFile, const ProtectOptions& options,
                                       ProgressSink& progress, const KeepGoing& keepGoing);

}  // namespace kelvora
