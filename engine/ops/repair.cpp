/*
 * Decides whether a checked set can be repaired and, when its recovery parts carry no record,
 * rebuilds each lost file whole; sets with a record go to RepairWithRecord. The entry points
 * narrow down to one path: find the set, verify it, refuse links, then RepairSet. There the
 * refusals come first, then the temporaries, the rebuild, the comparison of every digest, and only
 * then the commits. A stop or failure before the first commit therefore leaves the set's files as
 * they were.
 */
#include "engine/ops/repair.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

#include "engine/format/path_names.h"
#include "engine/fs/file_io.h"
#include "engine/fs/set_files.h"
#include "engine/ops/record_repair.h"
#include "engine/recovery/legacy/gf8_recovery.h"
#include "engine/recovery/recovery_set.h"

namespace kelvora {

namespace {

// The longest file name the folders a set lives in take.
constexpr std::size_t MAX_FILE_NAME_BYTES = 255;

// The bytes free for this user in the folder of `path`; nothing when the system cannot tell.
std::optional<std::uint64_t> FreeSpaceBeside(const std::string& path) {
  const std::string folder = SplitDirectory(path).first;
  struct statvfs status {};
  if (::statvfs(folder.c_str(), &status) != 0) {
    return std::nullopt;
  }
  // f_bavail counts units of f_frsize bytes, without the blocks reserved for privileged users:
  // 1000 units of 4096 bytes give 4096000. Widening first keeps the product in 64 bits.
  return std::uint64_t{status.f_bavail} * status.f_frsize;
}

}  // namespace

// `files` must not be empty, and the first one's folder stands for all of them in the space test.
// `result` is written only on a refusal.
bool MayRebuild(const std::vector<const CheckedFile*>& files, std::uint64_t needed,
                RepairResult& result) {
  for (const CheckedFile* file : files) {
    // Only names about to be replaced are looked at; a file that verifies is not written, so it
    // does not stop the rebuild here.
    if (file->state != FileState::Good && LookAtName(file->path, false) == NameKind::Link) {
      result.outcome = RepairOutcome::FileIsLink;
      result.path = file->path;
      return false;
    }
  }
  // When the free space is unknown the rebuild goes on, and a shortage then shows as a failed
  // write. Free space exactly equal to `needed` is enough.
  if (const std::optional<std::uint64_t> free = FreeSpaceBeside(files.front()->path);
      free && *free < needed) {
    result.outcome = RepairOutcome::RebuildFailed;
    result.path = files.front()->path;
    result.error = ENOSPC;
    return false;
  }
  return true;
}

RepairResult RepairSet(const LoadedChecksums& loaded, const SetVerification& verification,
                       const KeepGoing& keepGoing) {
  ProgressSink unreported;
  return RepairSet(loaded, verification, unreported, keepGoing);
}

RepairResult RepairSet(const LoadedChecksums& loaded, const SetVerification& verification,
                       ProgressSink& progress, const KeepGoing& keepGoing) {
  RepairResult result;
  // A file that was not hashed would count as missing and be rebuilt.
  if (verification.outcome == VerificationOutcome::Cancelled) {
    result.outcome = RepairOutcome::Cancelled;
    return result;
  }
  // The counts are filled in before the decisions below, so every later outcome carries them.
  result.lostCount = verification.lostCount;
  result.recoveryCount = verification.RecoveryCount();
  result.worstRow = verification.worstRow;
  if (verification.SetIsWhole()) {
    result.outcome = RepairOutcome::NothingToRepair;
    return result;
  }
  if (!verification.Repairable()) {
    result.outcome = RepairOutcome::TooManyLost;
    return result;
  }
  if (verification.ChecksumFileIsStale()) {
    // The checksum file is written again under the rules the set's files are: never through a
    // link, and only under a name the folder can take, checked before anything is rebuilt.
    if (IsSymbolicLink(loaded.path)) {
      result.outcome = RepairOutcome::FileIsLink;
      result.path = loaded.path;
      return result;
    }
    // A name of 255 bytes passes and one of 256 is refused.
    if (FileNameOf(loaded.path).size() > MAX_FILE_NAME_BYTES) {
      result.outcome = RepairOutcome::RebuildFailed;
      result.path = loaded.path;
      result.error = ENAMETOOLONG;
      return result;
    }
  }
  if (verification.record) {
    return RepairWithRecord(loaded, verification, progress, keepGoing, result);
  }

  const SetChecksums& checksums = loaded.checksums;
  // These three vectors share one index, data files first and recovery parts after them: with 4
  // data files, recovery part 0 is at index 4. RebuildShards is given the number of data files to
  // tell the two apart.
  std::vector<ShardFile> shards;
  std::vector<Digest> expected;
  std::vector<const CheckedFile*> files;
  for (std::size_t i = 0; i < verification.setFiles.size(); ++i) {
    shards.push_back(ShardFile{loaded.setPaths[i], SetFileLength(checksums, i)});
    expected.push_back(checksums.setFiles[i].digest);
    files.push_back(&verification.setFiles[i]);
  }
  for (std::size_t i = 0; i < verification.recoveryParts.size(); ++i) {
    shards.push_back(ShardFile{loaded.recoveryPaths[i], checksums.partSize});
    expected.push_back(checksums.recoveryParts[i].digest);
    files.push_back(&verification.recoveryParts[i]);
  }
  std::vector<int> lost;
  std::uint64_t needed = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i]->state != FileState::Good) {
      // Whole lengths are added because each rebuilt file is written beside the old one, which
      // keeps its space until the commit: lost files of 700 and 1000 bytes need 1700.
      needed += shards[i].length;
    }
  }
  if (!MayRebuild(files, needed, result)) {
    return result;
  }
  // `outputs` points into these objects, so each is allocated on its own; growing the vector then
  // moves only the owning pointers.
  std::vector<std::unique_ptr<ReplacementFile>> replacements;
  std::vector<OutputFile*> outputs;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i]->state == FileState::Good) {
      continue;
    }
    // `lost`, `replacements` and `outputs` grow together, and `lost` leads back to the shard
    // index. If shards 1 and 4 are lost, `lost` is {1, 4} and replacements[1] receives shard 4.
    lost.push_back(static_cast<int>(i));
    replacements.push_back(std::make_unique<ReplacementFile>());
    if (!replacements.back()->Create(files[i]->path, Replacing::Allowed, AtLink::Refuse)) {
      result.outcome = RepairOutcome::RebuildFailed;
      result.path = files[i]->path;
      result.error = replacements.back()->Error();
      return result;
    }
    outputs.push_back(&replacements.back()->File());
  }

  // Until they are committed, the replacements' destructors remove every rebuilt file.
  const RecoveryResult rebuilt =
      RebuildShards(shards, static_cast<int>(checksums.setFiles.size()), lost, outputs,
                    static_cast<std::uint32_t>(checksums.partSize), keepGoing);
  if (rebuilt.outcome == RecoveryOutcome::Cancelled) {
    result.outcome = RepairOutcome::Cancelled;
    return result;
  }
  if (rebuilt.outcome != RecoveryOutcome::Done) {
    result.outcome = RepairOutcome::RebuildFailed;
    result.path = rebuilt.path;
    return result;
  }
  // Every rebuilt file must be the file the checksum file describes before any is put in place.
  for (std::size_t i = 0; i < lost.size(); ++i) {
    // The rebuilt digests follow the order of `lost`, the expected ones that of the shards: with
    // `lost` {1, 4}, digests[1] is compared with expected[4].
    if (rebuilt.digests[i] != expected[static_cast<std::size_t>(lost[i])]) {
      result.outcome = RepairOutcome::RebuiltDiffers;
      result.path = files[static_cast<std::size_t>(lost[i])]->path;
      return result;
    }
  }
  for (std::size_t i = 0; i < lost.size(); ++i) {
    const std::string& target = files[static_cast<std::size_t>(lost[i])]->path;
    // A failure here can leave the set partly repaired: files committed earlier stay and are
    // listed in `rebuilt`, while the temporaries not yet committed are removed on return.
    if (!replacements[i]->Commit()) {
      result.outcome = RepairOutcome::NotPutInPlace;
      result.path = target;
      return result;
    }
    result.rebuilt.push_back(target);
  }
  result.outcome = RepairOutcome::Repaired;
  return result;
}

SetRepair RepairSetOf(const std::string& anyFile, const KeepGoing& keepGoing) {
  ProgressSink unreported;
  return RepairSetOf(anyFile, unreported, keepGoing);
}

SetRepair RepairSetOf(const std::string& anyFile, ProgressSink& progress,
                      const KeepGoing& keepGoing) {
  return RepairFoundSet(FindSetOnDisk(anyFile), progress, keepGoing);
}

SetRepair RepairFoundSet(const SetOnDisk& found, ProgressSink& progress,
                         const KeepGoing& keepGoing) {
  return RepairCheckedSet(VerifyFoundSet(found, progress, keepGoing), progress, keepGoing);
}

SetRepair RepairCheckedSet(const SetCheck& check, ProgressSink& progress,
                           const KeepGoing& keepGoing) {
  SetRepair repair;
  // Copies the check into the base part of the result, so the caller gets the verification along
  // with the repair. The references below are to this copy.
  static_cast<SetCheck&>(repair) = check;
  // The repair part keeps its default outcome here, NothingToRepair, so a caller must look at
  // loaded.state before reading it.
  if (repair.loaded.state != ChecksumFileState::Loaded) {
    return repair;
  }
  const SetVerification& verification = repair.verification;
  // A whole set or a cancelled verification passes by this test even with links, and RepairSet
  // then reports NothingToRepair or Cancelled. Otherwise the first link found is the one named.
  if (verification.outcome == VerificationOutcome::Checked && !verification.SetIsWhole() &&
      !repair.found.links.empty()) {
    repair.repair.outcome = RepairOutcome::FileIsLink;
    repair.repair.path = repair.found.links.front();
    repair.repair.lostCount = verification.lostCount;
    repair.repair.recoveryCount = verification.RecoveryCount();
    return repair;
  }
  repair.repair = RepairSet(repair.loaded, verification, progress, keepGoing);
  return repair;
}

}  // namespace kelvora
