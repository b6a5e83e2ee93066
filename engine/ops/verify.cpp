/*
 * Decides whether each file of a set on disk is good, damaged or missing, against the record its
 * recovery parts carry or, without one, against the lines of its checksum file. Both ways begin
 * with whole-file hashes from CheckFiles; the record way then looks for the damaged blocks of the
 * files that failed, checks the recovery parts, and works out the worst stripe row, on which
 * Repairable() rests. Worker threads share atomics and otherwise write only to the slot of their
 * own index. A stop asked for through keepGoing ends as a Cancelled outcome, whose states must not
 * be used.
 */
#include "engine/ops/verify.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include "engine/fs/file_io.h"
#include "engine/recovery/recovery_set.h"

namespace kelvora {

namespace {

constexpr unsigned MAX_HASH_THREADS = 4;
constexpr std::size_t READ_BYTES = 1024 * 1024;

// Runs work(i) for every i below count on a few threads until one returns false; false then.
template <typename Work>
bool ForEachOnThreads(std::size_t count, const Work& work) {
  // Each index is handed out once by the atomic increment, so work(i) may write to slot i of a
  // vector without a lock, as long as nobody resizes that vector meanwhile.
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};
  const auto run = [&] {
    // A stop lets the items already begun finish but takes no new ones, so after a false return
    // some indexes may never have been run.
    for (std::size_t i = next++; i < count && !stopped; i = next++) {
      if (!work(i)) {
        stopped = true;
        return;
      }
    }
  };
  // hardware_concurrency() may return 0 when it cannot tell, hence the lower bound of 1. The
  // figure includes the calling thread: with 8 cores and a count of 2, threadCount is 4 but the
  // loop starts one thread, and the caller is the second.
  const unsigned threadCount =
      std::clamp(std::thread::hardware_concurrency(), 1U, MAX_HASH_THREADS);
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < threadCount && t < count; ++t) {
    threads.emplace_back(run);
  }
  run();
  // The threads use next, stopped and work by reference, so they must all have ended before this
  // function returns.
  for (std::thread& thread : threads) {
    thread.join();
  }
  return !stopped;
}

// What a recovery part carries after its shard: the record as found, then its footer; compared
// in place, so a large record is not copied once more.
class PartTail {
 public:
  // Keeps a reference to the record, not a copy: the string passed in must outlive this object.
  explicit PartTail(const std::string& record)
      : m_record(record), m_footer(RecoveryFooter(record.size())) {}
  [[nodiscard]] std::uint64_t Size() const { return m_record.size() + m_footer.size(); }
  // The offset must be below Size(); it is not checked here. With a record of 1000 bytes, offset
  // 999 is its last byte and offset 1000 the first of the footer.
  [[nodiscard]] char At(std::uint64_t offset) const {
    return offset < m_record.size() ? m_record[static_cast<std::size_t>(offset)]
                                    : m_footer[static_cast<std::size_t>(offset - m_record.size())];
  }

 private:
  const std::string& m_record;
  std::string m_footer;
};

// A recovery part checked against the record: its shard block by block, the record and footer it
// carries byte for byte, and the digest of the whole file.
struct RecoveryPartCheck {
  FileState state = FileState::Missing;
  std::vector<DamagedBlock> damagedBlocks;
  BlockRun lostBlocks;
  Digest digest{};
  bool cancelled = false;
};

// Reads the part once and feeds every buffer to three checks: the block checksums for the shard,
// the byte comparison for the tail after it, and the digest for the whole file.
RecoveryPartCheck CheckRecoveryPart(const std::string& path, const RecordedFile& expected,
                                    const PartTail& tail, const KeepGoing& keepGoing,
                                    ReadTally* tally) {
  RecoveryPartCheck check;
  InputFile file;
  // Whatever keeps the part from being opened, its state stays Missing and its whole shard counts
  // as lost.
  if (file.OpenInSet(path) != OpenForReading::Opened) {
    check.lostBlocks = EveryBlockOf(expected.size);
    return check;
  }
  const auto buffer = std::make_unique_for_overwrite<char[]>(READ_BYTES);
  BlockChecksummer blocks;
  Sha256 whole;
  std::uint64_t at = 0;
  bool tailMatches = true;
  bool failed = false;
  for (;;) {
    if (!GoOn(keepGoing)) {
      check.cancelled = true;
      return check;
    }
    const std::size_t got = file.Read(buffer.get(), READ_BYTES, failed);
    if (failed || got == 0) {
      break;
    }
    whole.Update(buffer.get(), got);
    if (tally != nullptr) {
      tally->Add(got);
    }
    // How much of this buffer still belongs to the shard. For a shard of 1,500,000 bytes and full
    // buffers of 1,048,576, the first lies wholly in it; of the second, 451,424 bytes do and the
    // rest is compared with the tail from offset 0. Testing `at` first keeps the unsigned
    // subtraction from wrapping once the shard is behind.
    const std::size_t inShard =
        at < expected.size
            ? static_cast<std::size_t>(std::min<std::uint64_t>(got, expected.size - at))
            : 0;
    blocks.Update(reinterpret_cast<const unsigned char*>(buffer.get()), inShard);
    // The size is tested before At() is called, so bytes beyond the expected end count as a
    // mismatch instead of being looked up. After the first mismatch no more are compared.
    for (std::size_t i = inShard; i < got && tailMatches; ++i) {
      const std::uint64_t offset = at + i - expected.size;
      tailMatches = offset < tail.Size() && tail.At(offset) == buffer[i];
    }
    at += got;
  }
  // A file that ends inside the shard gives fewer bytes than expected.size; the comparison needs
  // the true figure to tell blocks that differ from blocks that are not there.
  const std::uint64_t shardRead = std::min(at, expected.size);
  // After a read error the whole shard is given up as lost, even the blocks read before it.
  if (failed) {
    check.lostBlocks = EveryBlockOf(expected.size);
  } else {
    BlockComparison compared =
        CompareBlocks(expected.blocks, expected.size, blocks.Finish(), shardRead);
    check.damagedBlocks = std::move(compared.damaged);
    check.lostBlocks = compared.lost;
  }
  check.digest = whole.Finish();
  // The total size is needed besides tailMatches: a part cut off inside its tail matches in every
  // byte it has. A part wrong only in its tail is Damaged with no blocks listed or lost, so it
  // adds to lostCount but not to worstRow.
  check.state = check.damagedBlocks.empty() && check.lostBlocks.Empty() && tailMatches && !failed &&
                        at == expected.size + tail.Size()
                    ? FileState::Good
                    : FileState::Damaged;
  return check;
}

// Counts each damaged block in its stripe row (there are `rows`); the most in one. The listed
// blocks are counted row by row, the runs of lost blocks by where they begin and end, so nothing
// is set aside per row the record claims.
int WorstRow(const SetVerification& verification, std::uint64_t rows) {
  std::map<std::uint64_t, int> listed;
  std::vector<std::uint64_t> firsts;
  std::vector<std::uint64_t> lasts;
  for (const auto* group : {&verification.setFiles, &verification.recoveryParts}) {
    for (const CheckedFile& file : *group) {
      for (const DamagedBlock& block : file.damagedBlocks) {
        if (block.index < rows) {
          ++listed[block.index];
        }
      }
      // `last` is one past the run's end. Clipping it to `rows` and skipping what is then empty
      // keeps runs beyond the last row out of the count.
      const std::uint64_t last = std::min(file.lostBlocks.last, rows);
      if (file.lostBlocks.first < last) {
        firsts.push_back(file.lostBlocks.first);
        lasts.push_back(last);
      }
    }
  }
  // Sorting the two lists apart loses which end belongs to which beginning, but only the counts
  // matter. For runs 0 to 5 and 3 to 8, ends excluded, row 4 has two begun and none ended, so 2;
  // row 5 has two begun and one ended, so 1.
  std::sort(firsts.begin(), firsts.end());
  std::sort(lasts.begin(), lasts.end());
  // The runs that hold `row`: begun at or before it, not ended at or before it.
  const auto runsAt = [&](std::uint64_t row) {
    const auto begun = std::upper_bound(firsts.begin(), firsts.end(), row) - firsts.begin();
    const auto ended = std::upper_bound(lasts.begin(), lasts.end(), row) - lasts.begin();
    return static_cast<int>(begun - ended);
  };
  // The most falls on a row with listed blocks or on one where a run begins.
  int worst = 0;
  for (const auto& [row, count] : listed) {
    worst = std::max(worst, count + runsAt(row));
  }
  // A row that has listed blocks too was already seen above; it comes to the same sum here, so
  // looking twice changes nothing.
  for (const std::uint64_t row : firsts) {
    const auto found = listed.find(row);
    worst = std::max(worst, runsAt(row) + (found != listed.end() ? found->second : 0));
  }
  return worst;
}

}  // namespace

// paths[i] is judged by expected[i], so `expected` needs an entry for every path, in the same
// order; the states come back in that order.
std::optional<std::vector<FileState>> CheckFiles(const std::vector<std::string>& paths,
                                                 const std::vector<Digest>& expected,
                                                 const KeepGoing& keepGoing, ReadTally* tally) {
  const std::optional<std::vector<FileHash>> hashes = HashFiles(paths, keepGoing, tally);
  if (!hashes) {
    return std::nullopt;
  }
  std::vector<FileState> states;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const FileHash& hash = (*hashes)[i];
    // A file that is there but could not be hashed counts as Damaged, not Missing.
    states.push_back(hash.outcome == FileHashOutcome::Missing ? FileState::Missing
                     : hash.outcome == FileHashOutcome::Hashed && hash.digest == expected[i]
                         ? FileState::Good
                         : FileState::Damaged);
  }
  return states;
}

// `found` is taken by value so that the record and its bytes stay alive while the threads and
// `tail` refer to them.
SetVerification VerifyWithRecord(std::shared_ptr<const FoundRecord> found,
                                 const LoadedChecksums& loaded, const KeepGoing& keepGoing,
                                 ReadTally* tally) {
  SetVerification verification;
  const RecoveryRecord& record = found->record;
  std::vector<std::string> paths = DataPathsOf(*found);
  std::vector<Digest> expected;
  for (const RecordedFile& file : record.files) {
    expected.push_back(file.sha256);
  }
  // The source goes last in both lists, which is why back() is its state below. The entries before
  // it must pair one to one with record.files, since the states are taken by that index.
  paths.push_back(found->folder + record.sourceName);
  expected.push_back(record.sourceSha256);
  const std::optional<std::vector<FileState>> states =
      CheckFiles(paths, expected, keepGoing, tally);
  if (!states) {
    verification.outcome = VerificationOutcome::Cancelled;
    return verification;
  }
  for (std::size_t i = 0; i < record.files.size(); ++i) {
    verification.setFiles.push_back(CheckedFile{paths[i], (*states)[i], {}, {}});
  }
  // The source is only reported: its blocks are not looked for and it is not counted in lostCount.
  verification.source = CheckedFile{paths.back(), states->back(), {}, {}};

  // Damaged files are read again for their blocks; a missing one has lost all of them.
  const bool blocksFound = ForEachOnThreads(record.files.size(), [&](std::size_t i) {
    CheckedFile& file = verification.setFiles[i];
    const RecordedFile& recorded = record.files[i];
    if (file.state == FileState::Missing) {
      file.lostBlocks = EveryBlockOf(recorded.size);
    } else if (file.state == FileState::Damaged) {
      BlockComparison blocks =
          FindDamagedBlocks(file.path, recorded.blocks, recorded.size, keepGoing);
      if (blocks.outcome == BlockCheckOutcome::Cancelled) {
        return false;
      }
      // A damaged file whose blocks could not be checked on the second reading is treated like a
      // missing one: all its blocks are lost. Good files keep both lists empty.
      if (blocks.outcome == BlockCheckOutcome::Checked) {
        file.damagedBlocks = std::move(blocks.damaged);
        file.lostBlocks = blocks.lost;
      } else {
        file.lostBlocks = EveryBlockOf(recorded.size);
      }
    }
    return true;
  });

  // Every recovery part is expected to end in these same bytes, so one tail serves all the
  // threads, which only read it.
  const PartTail tail(found->bytes);
  const std::vector<std::string> recoveryPaths = RecoveryPathsOf(*found);
  std::vector<RecoveryPartCheck> parts(recoveryPaths.size());
  // When the block search was stopped the parts are not read at all; either stop ends as
  // Cancelled.
  const bool partsChecked =
      blocksFound && ForEachOnThreads(recoveryPaths.size(), [&](std::size_t j) {
        parts[j] =
            CheckRecoveryPart(recoveryPaths[j], record.recoveryFiles[j], tail, keepGoing, tally);
        return !parts[j].cancelled;
      });
  if (!partsChecked) {
    verification.outcome = VerificationOutcome::Cancelled;
    return verification;
  }
  for (std::size_t j = 0; j < parts.size(); ++j) {
    verification.recoveryParts.push_back(CheckedFile{
        recoveryPaths[j], parts[j].state, std::move(parts[j].damagedBlocks), parts[j].lostBlocks});
    verification.recoveryDigests.push_back(parts[j].digest);
  }
  for (const auto* group : {&verification.setFiles, &verification.recoveryParts}) {
    verification.lostCount +=
        static_cast<int>(std::count_if(group->begin(), group->end(), [](const CheckedFile& file) {
          return file.state != FileState::Good;
        }));
  }
  // Worked out only now because the blocks of the set's files and of the recovery parts count
  // together in a row.
  verification.worstRow = WorstRow(verification, BlockCount(WideShardBytes(record.shardSize)));

  verification.checksumFile = loaded.state;
  // For a checksum file that did not load there is nothing to compare: checksumFileAgrees keeps
  // its default of true, and ChecksumFileIsStale() reports the file instead.
  if (loaded.state == ChecksumFileState::Loaded) {
    const SetChecksums described = ChecksumsOfRecord(record, verification.recoveryDigests);
    const SetChecksums& listed = loaded.checksums;
    bool agrees = listed.setFiles == described.setFiles && listed.source == described.source &&
                  listed.recoveryParts.size() == described.recoveryParts.size();
    // A damaged part's digest, taken as found, would differ from a correct line, so digests are
    // compared only for good parts; otherwise damage would pass for disagreement and make
    // Repairable() false. The equal sizes tested above keep the index within both lists.
    for (std::size_t j = 0; agrees && j < described.recoveryParts.size(); ++j) {
      agrees = listed.recoveryParts[j].name == described.recoveryParts[j].name &&
               (verification.recoveryParts[j].state != FileState::Good ||
                listed.recoveryParts[j].digest == described.recoveryParts[j].digest);
    }
    verification.checksumFileAgrees = agrees;
  }
  verification.record = std::move(found);
  return verification;
}

namespace {

// Hashes every file the checksum file lists and compares each with its line.
SetVerification VerifyAgainstLines(const LoadedChecksums& loaded, const KeepGoing& keepGoing,
                                   ReadTally* tally) {
  // Paths and digests are joined in the same order: set files, recovery parts, source. CheckFiles
  // pairs them by index.
  std::vector<std::string> paths = loaded.setPaths;
  paths.insert(paths.end(), loaded.recoveryPaths.begin(), loaded.recoveryPaths.end());
  paths.push_back(loaded.sourcePath);
  std::vector<Digest> expected;
  for (const ChecksumLine& line : loaded.checksums.setFiles) {
    expected.push_back(line.digest);
  }
  for (const ChecksumLine& line : loaded.checksums.recoveryParts) {
    expected.push_back(line.digest);
  }
  expected.push_back(loaded.checksums.source.digest);
  const std::optional<std::vector<FileState>> checked =
      CheckFiles(paths, expected, keepGoing, tally);
  SetVerification verification;
  if (!checked) {
    verification.outcome = VerificationOutcome::Cancelled;
    return verification;
  }
  const std::vector<FileState>& states = *checked;
  // Stops before the last entry, the source, so it never adds to lostCount. With 3 set files and 2
  // recovery parts, indexes 0 to 2 are set files, 3 and 4 recovery parts, and 5 the source.
  for (std::size_t i = 0; i + 1 < paths.size(); ++i) {
    auto& group = i < loaded.setPaths.size() ? verification.setFiles : verification.recoveryParts;
    group.push_back(CheckedFile{paths[i], states[i], {}, {}});
    if (states[i] != FileState::Good) {
      ++verification.lostCount;
    }
  }
  verification.source = CheckedFile{paths.back(), states.back(), {}, {}};
  return verification;
}

}  // namespace

SetVerification VerifySet(const LoadedChecksums& loaded, const KeepGoing& keepGoing,
                          ReadTally* tally) {
  // The recovery parts' record is used only where the set's decision takes it.
  const SetOnDisk found = FindSetOnDisk(loaded.path);
  // A record found under any other order of trust is passed over here, and the files are held to
  // the lines of `loaded`.
  if (found.record && found.trust == SetReference::ChecksumFile) {
    SetVerification verification = VerifyWithRecord(found.record, loaded, keepGoing, tally);
    verification.recordStanding = found.recordStanding;
    return verification;
  }
  SetVerification verification = VerifyAgainstLines(loaded, keepGoing, tally);
  verification.recordStanding = found.recordStanding;
  return verification;
}

namespace {

// The bytes of the files at `paths` that are there.
std::uint64_t SizeOfFiles(const std::vector<std::string>& paths) {
  // Serves as the total for progress: a path that is missing or not a regular file adds nothing.
  std::uint64_t total = 0;
  for (const std::string& path : paths) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
      total += static_cast<std::uint64_t>(status.st_size);
    }
  }
  return total;
}

}  // namespace

SetCheck VerifySetOf(const std::string& anyFile, const KeepGoing& keepGoing) {
  ProgressSink unreported;
  return VerifySetOf(anyFile, unreported, keepGoing);
}

SetCheck VerifySetOf(const std::string& anyFile, ProgressSink& progress,
                     const KeepGoing& keepGoing) {
  return VerifyFoundSet(FindSetOnDisk(anyFile), progress, keepGoing);
}

SetCheck VerifyFoundSet(const SetOnDisk& found, ProgressSink& progress,
                        const KeepGoing& keepGoing) {
  SetCheck check;
  check.found = found;
  check.loaded = found.reference;
  // The verification then keeps its defaults, a Checked outcome with nothing lost, for which
  // SetIsWhole() is true. Callers must look at the state of `loaded` first.
  if (!found.HasReference()) {
    // Nothing to verify against: `loaded` tells what became of the checksum file.
    check.loaded = found.checksumFile;
    check.loaded.path = found.reference.path;
    return check;
  }
  ReadTally tally;
  if (found.record) {
    std::vector<std::string> paths = DataPathsOf(*found.record);
    const std::vector<std::string> recoveryPaths = RecoveryPathsOf(*found.record);
    paths.insert(paths.end(), recoveryPaths.begin(), recoveryPaths.end());
    paths.push_back(found.record->folder + found.record->record.sourceName);
    // Each file is counted once in the total. The second reading of damaged files goes without the
    // tally, so it cannot push progress past that total.
    const KeepGoing reporting = ReportingProgress(progress, tally, SizeOfFiles(paths), keepGoing);
    check.verification = VerifyWithRecord(found.record, found.checksumFile, reporting, &tally);
    if (found.trust == SetReference::Record &&
        check.verification.outcome == VerificationOutcome::Checked) {
      check.loaded =
          LoadedFromRecord(*found.record, found.reference.path, check.verification.recoveryDigests);
    }
  } else {
    std::vector<std::string> paths = check.loaded.setPaths;
    paths.insert(paths.end(), check.loaded.recoveryPaths.begin(), check.loaded.recoveryPaths.end());
    paths.push_back(check.loaded.sourcePath);
    const KeepGoing reporting = ReportingProgress(progress, tally, SizeOfFiles(paths), keepGoing);
    check.verification = VerifyAgainstLines(check.loaded, reporting, &tally);
  }
  // Set here for both branches, since neither verification function fills it in; left at NoRecord,
  // it would let RecoveryUsable() accept parts whose record was turned down.
  check.verification.recordStanding = found.recordStanding;
  return check;
}

}  // namespace kelvora
