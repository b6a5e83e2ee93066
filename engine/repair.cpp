/*
 * Restores the missing and damaged files of a checksummed set from those that survive. RepairSetOf
 * verifies the set and, if its checksums were loaded, passes the findings to RepairSet, which
 * returns early when there is nothing to do or too much is lost. With a recovery record the work
 * goes to RepairWithRecord, which rebuilds row by row; otherwise RebuildShards rebuilds whole
 * files. Both ways write into replacement files beside the reading of the old ones, compare every
 * digest, and only then commit, so a failure before the first commit leaves the set's files as
 * they were.
 */
#include "engine/repair.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>
#include <memory>
#include <optional>

#include "engine/file_io.h"
#include "engine/path_names.h"
#include "engine/recovery.h"
#include "engine/recovery_set.h"
#include "engine/set_files.h"

namespace kelvora {

namespace {

// The bytes free for this user in the folder of `path`; nothing when the system cannot tell.
std::optional<std::uint64_t> FreeSpaceBeside(const std::string& path) {
  // The folder is asked about, since the file itself may be missing.
  const std::string folder = SplitDirectory(path).first;
  struct statvfs status {};
  if (::statvfs(folder.c_str(), &status) != 0) {
    return std::nullopt;
  }
  // f_bavail counts units of f_frsize: 1000 units of 4096 bytes are 4096000 bytes free. The count
  // is widened first so that the product is taken in 64 bits.
  return std::uint64_t{status.f_bavail} * status.f_frsize;
}

// Refuses a lost file that is a symbolic link (a repair writes nothing through a link, so
// nothing outside the set's folder) and a folder without room for the `needed` bytes of the
// rebuilt files; true when the rebuild may go on.
bool MayRebuild(const std::vector<const CheckedFile*>& files, std::uint64_t needed,
                RepairResult& result) {
  for (const CheckedFile* file : files) {
    if (file->state != FileState::Good && LookAtName(file->path, false) == NameKind::Link) {
      result.outcome = RepairOutcome::FileIsLink;
      result.path = file->path;
      return false;
    }
  }
  // Only the folder of the first file is measured, and `files` must not be empty. When the free
  // space is unknown the rebuild goes on, and a full disk then shows up as a failed write.
  if (const std::optional<std::uint64_t> free = FreeSpaceBeside(files.front()->path);
      free && *free < needed) {
    result.outcome = RepairOutcome::RebuildFailed;
    result.path = files.front()->path;
    result.error = ENOSPC;
    return false;
  }
  return true;
}

// Writes the checksum file of the set `record` describes in place of whatever stands at `path`.
bool WriteChecksumFileOfRecord(const std::string& path, const RecoveryRecord& record,
                               const std::vector<Digest>& recoveryDigests, int& error) {
  const std::string text = FormatChecksumFile(ChecksumsOfRecord(record, recoveryDigests));
  ReplacementFile file;
  // The steps run in this order and stop at the first that fails, whose error is then reported.
  // Without the commit the file at `path` is not replaced.
  if (!file.Create(path) || !file.File().Write(text.data(), text.size()) || !file.Commit()) {
    error = file.Error();
    return false;
  }
  return true;
}

// A file being rewritten from the record: which shard it is, its length, where it goes.
struct Rewrite {
  // The index into `files`, `lengths` and the stripes; recovery parts start at k.
  int shard = 0;
  std::uint64_t length = 0;
  std::unique_ptr<ReplacementFile> file;
  Sha256 hash;   // of the shard's bytes
  Sha256 whole;  // of a recovery part's whole file
};

// The repair of a set that can be repaired from the record its recovery parts carry; `result`
// holds the counts so far.
RepairResult RepairWithRecord(const LoadedChecksums& loaded, const SetVerification& verification,
                              ProgressSink& progress, const KeepGoing& keepGoing,
                              RepairResult result) {
  // The caller must have made sure that the verification holds a record.
  const FoundRecord& found = *verification.record;
  const RecoveryRecord& record = found.record;
  const auto k = static_cast<int>(record.dataCount);
  const auto r = static_cast<int>(record.recoveryCount);
  const std::optional<WideCode> code = WideCode::Create(k, r);
  if (!code) {
    result.outcome = RepairOutcome::RebuildFailed;
    result.path = found.path;
    return result;
  }
  const std::uint64_t shardBytes = WideShardBytes(record.shardSize);
  // Set files first, then recovery parts, so that a position in this list is the shard's number in
  // the code.
  std::vector<const CheckedFile*> files;
  std::vector<std::uint64_t> lengths;
  for (std::size_t i = 0; i < verification.setFiles.size(); ++i) {
    files.push_back(&verification.setFiles[i]);
    // The size comes from the record, because a damaged file on disk may be shorter or longer than
    // it was, or gone.
    lengths.push_back(record.files[i].size);
  }
  for (const CheckedFile& part : verification.recoveryParts) {
    files.push_back(&part);
    lengths.push_back(shardBytes);
  }
  // What follows the shard's bytes in a recovery part: the record as found and its footer. It is
  // the same for each rebuilt part, so it needs no rebuilding by the code.
  const std::string tail = found.bytes + RecoveryFooter(found.bytes.size());

  // The lost shards of each stripe row that has any.
  std::map<std::uint64_t, std::vector<int>> lostInRow;
  std::deque<Rewrite> rewrites;  // in place: a digest in progress does not move
  std::uint64_t needed = 0;
  for (std::size_t s = 0; s < files.size(); ++s) {
    if (files[s]->state == FileState::Good) {
      continue;
    }
    for (const DamagedBlock& block : files[s]->damagedBlocks) {
      // Damage at or past the shard's end, such as in the tail of a recovery part, costs no row a
      // shard. The file is still rewritten below, with its shard bytes copied.
      if (block.begin < lengths[s]) {
        // Shards are visited in rising order, so each row's list is sorted, and equal losses give
        // equal keys for `plans`.
        lostInRow[block.index].push_back(static_cast<int>(s));
      }
    }
    Rewrite& rewrite = rewrites.emplace_back();
    rewrite.shard = static_cast<int>(s);
    rewrite.length = lengths[s];
    // The old files stay in place until the commit, so room is needed for the full length of each
    // new one, with the tail for recovery parts.
    needed += lengths[s] + (static_cast<int>(s) >= k ? tail.size() : 0);
  }
  if (!MayRebuild(files, needed, result)) {
    return result;
  }

  AllowOpenFiles(files.size());
  std::vector<InputFile> readers(files.size());
  for (std::size_t s = 0; s < files.size(); ++s) {
    if (files[s]->state != FileState::Missing) {
      // A file that cannot be opened is no failure yet, as perhaps no row needs it. The reading
      // loop reports it when one does.
      static_cast<void>(readers[s].Open(files[s]->path));
    }
  }
  // The damaged files are already open for reading, as their good rows are copied into the
  // replacements.
  for (Rewrite& rewrite : rewrites) {
    const std::string& path = files[static_cast<std::size_t>(rewrite.shard)]->path;
    rewrite.file = std::make_unique<ReplacementFile>();
    if (!rewrite.file->Create(path)) {
      result.outcome = RepairOutcome::RebuildFailed;
      result.path = path;
      result.error = rewrite.file->Error();
      return result;
    }
  }

  const std::size_t stripeBytes = WideStripeBytes(files.size());
  const StripeBuffers buffers(files.size(), stripeBytes);
  if (!buffers.Allocated()) {
    result.outcome = RepairOutcome::RebuildFailed;
    result.path = files.front()->path;
    result.error = ENOMEM;
    return result;
  }
  const std::vector<unsigned char*>& stripes = buffers.Pointers();
  // One plan for each distinct set of lost shards: if rows 2 and 7 both lack shards 1 and 4, the
  // second reuses the first's plan. Map entries do not move, so a pointer to one stays valid while
  // others are added.
  std::map<std::vector<int>, WideRebuildPlan> plans;
  std::vector<bool> reads(files.size());
  // Rows are as long as the checksum blocks, so a damaged block's index is the number of the row
  // it spoils.
  const std::uint64_t rows = BlockCount(shardBytes);
  // Until they are committed, the replacements' destructors remove every rebuilt file.
  for (std::uint64_t row = 0; row < rows; ++row) {
    progress.Moved(std::min(row * CHECKSUM_BLOCK_BYTES, shardBytes), shardBytes, {});
    if (!GoOn(keepGoing)) {
      result.outcome = RepairOutcome::Cancelled;
      return result;
    }
    const WideRebuildPlan* plan = nullptr;
    if (const auto lost = lostInRow.find(row); lost != lostInRow.end()) {
      auto [entry, added] = plans.try_emplace(lost->second);
      // A new entry starts empty and is filled here. If that fails the function returns, so an
      // unfilled plan is never used by a later row.
      if (added && code->Plan(lost->second, entry->second) != WideCodeOutcome::Done) {
        result.outcome = RepairOutcome::TooManyLost;
        return result;
      }
      plan = &entry->second;
    }
    // This row's bytes of each rewritten file come from the file itself unless they are lost.
    std::fill(reads.begin(), reads.end(), false);
    for (std::size_t s = 0; s < files.size(); ++s) {
      // The survivors this row's plan needs. A row with no loss needs none of them for decoding.
      reads[s] = plan != nullptr && plan->Reads(static_cast<int>(s), k);
    }
    for (const Rewrite& rewrite : rewrites) {
      // Both lists must be sorted for the search. lostRecovery counts from the first recovery
      // shard: with k = 10, shard 12 is looked up as 2, while a data shard gives a negative number
      // that is not found there.
      const bool lost = plan != nullptr && (std::binary_search(plan->lostData.begin(),
                                                               plan->lostData.end(), rewrite.shard) ||
                                            std::binary_search(plan->lostRecovery.begin(),
                                                               plan->lostRecovery.end(),
                                                               rewrite.shard - k));
      // A rewritten file is read where its row is good, even if the plan has no use for it, since
      // those bytes must be copied. Where the row is lost it is not read, and Rebuild fills its
      // stripe.
      reads[static_cast<std::size_t>(rewrite.shard)] = !lost;
    }
    const std::uint64_t rowBegin = row * CHECKSUM_BLOCK_BYTES;
    // The last row ends with the shard and may be shorter than a block.
    const std::uint64_t rowEnd = std::min<std::uint64_t>(rowBegin + CHECKSUM_BLOCK_BYTES, shardBytes);
    for (std::uint64_t at = rowBegin; at < rowEnd; at += stripeBytes) {
      const auto bytes = static_cast<std::size_t>(std::min<std::uint64_t>(stripeBytes, rowEnd - at));
      for (std::size_t s = 0; s < files.size(); ++s) {
        if (!reads[s]) {
          continue;
        }
        // Past the recorded length there is nothing to read: a file of 5 bytes in a stripe of 6
        // gives 5 bytes and one zero.
        const auto wanted = static_cast<std::size_t>(
            std::min<std::uint64_t>(bytes, lengths[s] > at ? lengths[s] - at : 0));
        char* const into = reinterpret_cast<char*>(stripes[s]);
        bool failed = false;
        // Reading is by offset because a file may be skipped in some rows. A file that is not
        // open, or now ends too early, stops the repair, but only if bytes of it are wanted here.
        if (wanted > 0 &&
            (!readers[s].IsOpen() || readers[s].ReadAt(at, into, wanted, failed) != wanted)) {
          result.outcome = RepairOutcome::RebuildFailed;
          result.path = files[s]->path;
          result.error = readers[s].Error();
          return result;
        }
        // The buffers are reused, so what the last stripe left behind the data must be cleared,
        // also when nothing was read.
        std::fill(into + wanted, into + bytes, char{0});
      }
      if (plan != nullptr) {
        code->Rebuild(*plan, stripes, bytes);
      }
      // By now each rewritten shard's stripe is filled, either read or rebuilt. Rows and stripes
      // come in rising order, so plain appending puts each byte at its place, and `count` drops
      // the padding.
      for (Rewrite& rewrite : rewrites) {
        const auto s = static_cast<std::size_t>(rewrite.shard);
        const auto count = static_cast<std::size_t>(
            std::min<std::uint64_t>(bytes, rewrite.length > at ? rewrite.length - at : 0));
        const char* const from = reinterpret_cast<const char*>(stripes[s]);
        if (!rewrite.file->File().Write(from, count)) {
          result.outcome = RepairOutcome::RebuildFailed;
          result.path = files[s]->path;
          result.error = rewrite.file->Error();
          return result;
        }
        rewrite.hash.Update(from, count);
        // Only recovery parts need a second hash, as the tail is still to come in their files.
        if (rewrite.shard >= k) {
          rewrite.whole.Update(from, count);
        }
      }
    }
  }

  progress.Moved(shardBytes, shardBytes, {});

  // Each rebuilt file must be the file the record describes before any is put in place.
  std::vector<Digest> recoveryDigests = verification.recoveryDigests;
  for (Rewrite& rewrite : rewrites) {
    const auto s = static_cast<std::size_t>(rewrite.shard);
    const bool recoveryPart = rewrite.shard >= k;
    const Digest& expected = recoveryPart ? record.recoveryFiles[s - static_cast<std::size_t>(k)].sha256
                                          : record.files[s].sha256;
    // The record's digest of a recovery part covers the shard's bytes alone, so it is compared
    // before the tail is added. The comparison also catches a survivor that changed after it was
    // verified.
    if (rewrite.hash.Finish() != expected) {
      result.outcome = RepairOutcome::RebuiltDiffers;
      result.path = files[s]->path;
      return result;
    }
    if (recoveryPart) {
      if (!rewrite.file->File().Write(tail.data(), tail.size())) {
        result.outcome = RepairOutcome::RebuildFailed;
        result.path = files[s]->path;
        result.error = rewrite.file->Error();
        return result;
      }
      rewrite.whole.Update(tail.data(), tail.size());
      // The digest of the whole file, tail included, which is what the checksum file is given for
      // a part.
      recoveryDigests[s - static_cast<std::size_t>(k)] = rewrite.whole.Finish();
    }
  }
  for (Rewrite& rewrite : rewrites) {
    const std::string& target = files[static_cast<std::size_t>(rewrite.shard)]->path;
    // Files are put in place one at a time. If one fails, those before it stay in place and are
    // listed in `rebuilt`.
    if (!rewrite.file->Commit()) {
      result.outcome = RepairOutcome::NotPutInPlace;
      result.path = target;
      return result;
    }
    result.rebuilt.push_back(target);
  }
  // Written last, so that it describes recovery parts that are already in place. Its failure is
  // reported even though all the files were rebuilt.
  if (verification.ChecksumFileIsStale()) {
    if (!WriteChecksumFileOfRecord(loaded.path, record, recoveryDigests, result.error)) {
      result.outcome = RepairOutcome::NotPutInPlace;
      result.path = loaded.path;
      return result;
    }
    result.checksumFileWritten = true;
  }
  result.outcome = RepairOutcome::Repaired;
  return result;
}

}  // namespace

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
  // Set before the returns below, so that a refusal also carries the counts.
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
  // A record lets damage count by row: a file can be lost in one row and help to rebuild another.
  // Without one, the code below treats a damaged file as wholly lost.
  if (verification.record) {
    return RepairWithRecord(loaded, verification, progress, keepGoing, result);
  }

  const SetChecksums& checksums = loaded.checksums;
  // `shards`, `expected` and `files` run in step, set files before recovery parts, so one index
  // serves all three.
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
      needed += shards[i].length;
    }
  }
  if (!MayRebuild(files, needed, result)) {
    return result;
  }
  // Held by pointer so that the files in `outputs` stay where they are while this list grows.
  std::vector<std::unique_ptr<ReplacementFile>> replacements;
  std::vector<OutputFile*> outputs;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i]->state == FileState::Good) {
      continue;
    }
    // `lost`, `replacements` and `outputs` grow together: entry i of each concerns the same file,
    // and `lost` is in rising order.
    lost.push_back(static_cast<int>(i));
    replacements.push_back(std::make_unique<ReplacementFile>());
    if (!replacements.back()->Create(files[i]->path)) {
      result.outcome = RepairOutcome::RebuildFailed;
      result.path = files[i]->path;
      result.error = replacements.back()->Error();
      return result;
    }
    outputs.push_back(&replacements.back()->File());
  }

  // Until they are committed, the replacements' destructors remove every rebuilt file.
  const RecoveryResult rebuilt = RebuildShards(shards, static_cast<int>(checksums.setFiles.size()),
                                               lost, outputs,
                                               static_cast<std::uint32_t>(checksums.partSize),
                                               keepGoing);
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
    // Digests come in the order of `lost`, so lost[i] leads to the expected one.
    if (rebuilt.digests[i] != expected[static_cast<std::size_t>(lost[i])]) {
      result.outcome = RepairOutcome::RebuiltDiffers;
      result.path = files[static_cast<std::size_t>(lost[i])]->path;
      return result;
    }
  }
  for (std::size_t i = 0; i < lost.size(); ++i) {
    const std::string& target = files[static_cast<std::size_t>(lost[i])]->path;
    // As above, a failed commit leaves the earlier files in place and names them in `rebuilt`.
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
  SetRepair repair;
  // Fills only the part inherited from SetCheck. The repair result keeps its defaults if the
  // checksums were not loaded.
  static_cast<SetCheck&>(repair) = VerifySetOf(anyFile, progress, keepGoing);
  if (repair.loaded.state == ChecksumFileState::Loaded) {
    repair.repair = RepairSet(repair.loaded, repair.verification, progress, keepGoing);
  }
  return repair;
}

}  // namespace kelvora
