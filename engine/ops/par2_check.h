// Checking and repairing a set that a PAR2 set protects: against its reference (checksum file or
// record) first, then the PAR2 set's MD5s, which are used only where they agree with it.
#pragma once

#include <string>
#include <vector>

#include "engine/copy/keep_going.h"
#include "engine/copy/progress.h"
#include "engine/ops/repair.h"
#include "engine/par2/par2.h"
#include "engine/sets/set_on_disk.h"

namespace kelvora {

struct Par2SetCheck {
  SetCheck reference;           // found, and checked against its reference when it has one
  par2::Par2VerifyResult par2;  // when the PAR2 set is loaded
  Par2Standing standing = Par2Standing::NoPar2;  // the order of trust, once both have checked
  bool stopped = false;                          // keepGoing asked to stop: nothing to use

  [[nodiscard]] bool HasReference() const {
    return reference.loaded.state == ChecksumFileState::Loaded;
  }
  [[nodiscard]] bool ReferenceWhole() const {
    return !HasReference() || reference.verification.SetIsWhole();
  }
  [[nodiscard]] bool Par2Whole() const { return standing != Par2Standing::Used || par2.allGood; }
  // Something the files were checked against: the reference, the PAR2 set or both.
  [[nodiscard]] bool Checked() const {
    return !stopped && (HasReference() || standing == Par2Standing::Used);
  }
  // Every file matches its checksum line and its MD5, as far as each describes it.
  [[nodiscard]] bool Whole() const { return Checked() && ReferenceWhole() && Par2Whole(); }
};

// Checks the set `found` against its reference, then against its PAR2 set (found.par2), and
// judges the PAR2 set by the order of trust. Reads each file once for each, writes nothing.
[[nodiscard]] Par2SetCheck VerifyWithPar2(const SetOnDisk& found, ProgressSink& progress,
                                          const KeepGoing& keepGoing);

enum class Par2SetRepairOutcome {
  NothingToRepair,
  Repaired,         // every file matches its MD5 and its checksum line
  Par2Failed,       // the PAR2 repair failed (par2Repair says how); nothing it wrote is in place
  ReferenceFailed,  // the reference's own repair failed (reference.repair says how)
  NotRepairable,    // neither the PAR2 set nor the recovery parts can rebuild what is lost
  StillDamaged,     // both repairs ran, yet a file matches not both its MD5 and its line
  Cancelled,
};

struct Par2SetRepair {
  Par2SetRepairOutcome outcome = Par2SetRepairOutcome::NothingToRepair;
  Par2SetCheck before;
  bool par2Ran = false;
  par2::Par2RepairResult par2Repair;
  bool referenceRan = false;
  SetRepair reference;  // the reference's own repair, on the set as the PAR2 repair left it
  Par2SetCheck after;   // once anything was rebuilt
};

// Repairs the set `found`: lost or damaged files from the PAR2 set when it is used and can, then
// whatever the reference still finds lost (recovery parts, a stale checksum file) from the
// recovery parts. Repaired only when every file then matches both.
[[nodiscard]] Par2SetRepair RepairWithPar2(const SetOnDisk& found, ProgressSink& progress,
                                           const KeepGoing& keepGoing);

}  // namespace kelvora
