/*
 * Checks a set against its reference and then its PAR2 set, and repairs it in the opposite order:
 * PAR2 first, then the reference's own repair. RepairWithPar2 starts from the result of
 * VerifyWithPar2, which decides which of the two repairs can run. ApprovalOf ties them together by
 * holding each file PAR2 rebuilt to its checksum line. A cancel at any stage ends the work with
 * the results gathered so far.
 */
#include "engine/ops/par2_check.h"

#include <algorithm>
#include <map>
#include <set>

#include "engine/format/path_names.h"
#include "engine/integrity/digest.h"

namespace kelvora {

namespace {

// The names of the files the PAR2 set describes, in its folder.
std::set<std::string> Par2Names(const par2::Par2Set& set) {
  std::set<std::string> names;
  for (const par2::Par2File& file : set.files) {
    names.insert(file.name);
  }
  return names;
}

// Approves a file the PAR2 set rebuilt only when it also matches its line in the reference, where
// the reference lists it: a PAR2 set that agrees on the files at hand may still describe other
// bytes for those it rebuilds.
par2::Par2Approval ApprovalOf(const Par2SetCheck& check, const par2::Par2Set& set) {
  if (!check.HasReference()) {
    return {};
  }
  std::map<std::string, Digest> lines;
  const LoadedChecksums& loaded = check.reference.loaded;
  // Paths and checksum lines are paired by index, up to the shorter list. The key is the bare file
  // name, because that is how the lookup below finds a PAR2 file.
  for (std::size_t i = 0; i < loaded.setPaths.size() && i < loaded.checksums.setFiles.size(); ++i) {
    lines[FileNameOf(loaded.setPaths[i])] = loaded.checksums.setFiles[i].digest;
  }
  // `lines` is copied because the function is called after this frame is gone; `set` is held by
  // reference and must outlive it.
  return [lines, &set](std::size_t file, OutputFile& rebuilt) {
    const auto line = lines.find(set.files[file].name);
    if (line == lines.end()) {
      return true;
    }
    Sha256 hash;
    std::vector<char> buffer(std::size_t{1} << 20);
    for (std::uint64_t at = 0;;) {
      bool failed = false;
      const std::size_t got = rebuilt.ReadAt(at, buffer.data(), buffer.size(), failed);
      if (failed) {
        return false;
      }
      hash.Update(buffer.data(), got);
      at += got;
      // A short read marks the end, so a file of exactly 2 MiB takes a third, empty read, which
      // leaves the hash unchanged.
      if (got < buffer.size()) {
        break;
      }
    }
    return hash.Finish() == line->second;
  };
}

}  // namespace

Par2SetCheck VerifyWithPar2(const SetOnDisk& found, ProgressSink& progress,
                            const KeepGoing& keepGoing) {
  Par2SetCheck check;
  check.reference = VerifyFoundSet(found, progress, keepGoing);
  check.standing = found.par2Standing;
  if (check.HasReference() &&
      check.reference.verification.outcome == VerificationOutcome::Cancelled) {
    check.stopped = true;
    return check;
  }
  // The standing stays as the set was found with; it is judged anew only after both checks have
  // run.
  if (!found.par2 || found.par2Standing != Par2Standing::Used) {
    return check;
  }
  check.par2 = par2::VerifyPar2Set(*found.par2, progress, keepGoing);
  if (check.par2.outcome == par2::Par2VerifyOutcome::Cancelled) {
    check.stopped = true;
    return check;
  }
  if (check.HasReference()) {
    std::vector<std::string> checked;
    std::vector<std::string> whole;
    // `checked` takes every path and `whole` only the good ones, so the judgement can tell a
    // damaged file from one the reference does not list.
    for (const auto* group :
         {&check.reference.verification.setFiles, &check.reference.verification.recoveryParts}) {
      for (const CheckedFile& file : *group) {
        checked.push_back(file.path);
        if (file.state == FileState::Good) {
          whole.push_back(file.path);
        }
      }
    }
    check.standing = JudgePar2Set(found, checked, whole, check.par2);
  }
  return check;
}

Par2SetRepair RepairWithPar2(const SetOnDisk& found, ProgressSink& progress,
                             const KeepGoing& keepGoing) {
  Par2SetRepair repair;
  repair.before = VerifyWithPar2(found, progress, keepGoing);
  const Par2SetCheck& before = repair.before;
  if (before.stopped) {
    repair.outcome = Par2SetRepairOutcome::Cancelled;
    return repair;
  }
  // The outcome is still NothingToRepair here. A set with nothing to check it against is not Whole
  // and goes on to NotRepairable.
  if (before.Whole()) {
    return repair;
  }
  const bool referenceCanRepair =
      before.HasReference() && before.reference.verification.Repairable();
  if (!before.Par2Whole() && before.par2.repairable) {
    repair.par2Ran = true;
    repair.par2Repair = par2::RepairPar2Set(*found.par2, before.par2, progress, keepGoing, {},
                                            ApprovalOf(before, *found.par2));
    if (repair.par2Repair.outcome == par2::Par2RepairOutcome::Cancelled) {
      repair.outcome = Par2SetRepairOutcome::Cancelled;
      return repair;
    }
    // A failed PAR2 repair ends the work only when the recovery parts cannot step in.
    if (repair.par2Repair.outcome != par2::Par2RepairOutcome::Repaired && !referenceCanRepair) {
      repair.outcome = Par2SetRepairOutcome::Par2Failed;
      return repair;
    }
  } else if (!referenceCanRepair) {
    repair.outcome = Par2SetRepairOutcome::NotRepairable;
    return repair;
  }
  std::vector<std::string> rebuiltByReference;
  // Runs even when PAR2 repaired everything it describes, since the reference may cover files that
  // PAR2 does not, such as recovery parts. NothingToRepair is therefore as good a result as
  // Repaired below.
  if (before.HasReference()) {
    repair.referenceRan = true;
    // After a PAR2 repair the set is found and checked again, as it is now.
    repair.reference =
        repair.par2Ran ? RepairFoundSet(FindSetOnDisk(found.reference.path), progress, keepGoing)
                       : RepairCheckedSet(before.reference, progress, keepGoing);
    const RepairOutcome outcome = repair.reference.repair.outcome;
    if (outcome == RepairOutcome::Cancelled) {
      repair.outcome = Par2SetRepairOutcome::Cancelled;
      return repair;
    }
    if (outcome != RepairOutcome::Repaired && outcome != RepairOutcome::NothingToRepair) {
      repair.outcome = Par2SetRepairOutcome::ReferenceFailed;
      return repair;
    }
    rebuiltByReference = repair.reference.repair.rebuilt;
  }
  // A file the recovery parts rebuilt to match its checksum line is checked against its MD5 too.
  repair.after = before;
  if (before.standing == Par2Standing::Used) {
    const std::set<std::string> described = Par2Names(*found.par2);
    const bool touched = std::any_of(
        rebuiltByReference.begin(), rebuiltByReference.end(),
        [&](const std::string& path) { return described.count(FileNameOf(path)) != 0; });
    // The PAR2 check reads the files again unless its own repair succeeded and the reference
    // rebuilt none of the files it describes. If PAR2 rebuilt a.bin and the reference then rebuilt
    // only a recovery part that PAR2 does not list, that second read is skipped.
    if (touched || repair.par2Repair.outcome != par2::Par2RepairOutcome::Repaired) {
      repair.after.par2 = par2::VerifyPar2Set(*found.par2, progress, keepGoing);
      if (repair.after.par2.outcome == par2::Par2VerifyOutcome::Cancelled) {
        repair.outcome = Par2SetRepairOutcome::Cancelled;
        return repair;
      }
    } else {
      repair.after.par2.allGood = true;
    }
  }
  // The reference's own repair, where it ran, ended with every file matching its line.
  repair.outcome = repair.after.Par2Whole() ? Par2SetRepairOutcome::Repaired
                                            : Par2SetRepairOutcome::StillDamaged;
  return repair;
}

}  // namespace kelvora
