/*
 * Checks every plainly named regular file of a set against its recorded MD5, one file per work
 * item on a team of threads, and records a state and a list of damaged slices for each.
 * VerifyPar2Set then looks in the folder for whole copies and for single slices of what is damaged
 * or missing, and compares the slices still lacking with the recovery slices at hand. The order
 * matters: each search reads the states the step before it set, and a cancelled first step ends
 * the run because its reports are incomplete.
 */
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <set>

#include "engine/fs/file_io.h"
#include "engine/fs/set_files.h"
#include "engine/par2/file_packet.h"
#include "engine/par2/par2.h"
#include "engine/par2/slice_search.h"
#include "engine/par2/workers.h"

namespace kelvora::par2 {

namespace {

constexpr std::size_t CHUNK = std::size_t{1} << 20;

// Checks one slice as its bytes pass: MD5 and CRC-32, the last slice padded with zeros.
struct SliceHasher {
  Md5 md5;
  std::uint32_t crc = 0;
  // How much of the current slice is hashed. Matches pads by sliceSize minus this, so it must not
  // pass sliceSize.
  std::uint64_t bytes = 0;
  void Add(const char* data, std::size_t count) {
    md5.Update(data, count);
    crc = Crc32(crc, data, count);
    bytes += count;
  }
  // Ends the slice: with a slice size of 1000 and 300 bytes added, 700 zeros follow before both
  // checksums are compared. The same hasher then takes the next slice, hence the resets.
  [[nodiscard]] bool Matches(const SliceCheck& check, std::uint64_t sliceSize) {
    md5.UpdateZeros(sliceSize - bytes);
    crc = Crc32Zeros(crc, sliceSize - bytes);
    const bool matches = md5.Finish() == check.md5 && crc == check.crc;
    crc = 0;
    bytes = 0;
    return matches;
  }
};

void ReadFileChecks(const Par2Set& set, const Par2File& file, InputFile& in, bool bySlice,
                    std::vector<char>& buffer, ReadTally& tally,
                    std::atomic<std::int64_t>& zeroBudget, const KeepGoing& keepGoing,
                    bool& stopped, Par2FileReport& report);

// Reads the file at `path` whole and compares it with `file`, its slices one by one.
Par2FileReport CheckFile(const Par2Set& set, const Par2File& file, const std::string& path,
                         std::vector<char>& buffer, ReadTally& tally,
                         std::atomic<std::int64_t>& zeroBudget, const KeepGoing& keepGoing,
                         bool& stopped) {
  Par2FileReport report;
  InputFile in;
  switch (in.OpenInSet(path)) {
    case OpenForReading::Opened:
      break;
    case OpenForReading::NotRegular:
      report.state = Par2FileState::NotRegular;
      return report;
    case OpenForReading::NotOpened:
      // A file that vanished since its name was looked at is Missing and may still be rebuilt; any
      // other failure makes the set unrepairable.
      report.state = in.Error() == ENOENT ? Par2FileState::Missing : Par2FileState::Unreadable;
      return report;
  }
  // Taken once: both reads run to this size, so a file that shrinks meanwhile gives a short read
  // and becomes Unreadable.
  report.size = in.Size();
  // A file whose whole MD5 checks is good, whatever its slices' checksums say: they are
  // hashed, in a second read, only for a file found damaged.
  ReadFileChecks(set, file, in, false, buffer, tally, zeroBudget, keepGoing, stopped, report);
  if (!stopped && report.state == Par2FileState::Damaged && file.recoverable &&
      file.hasSliceChecks) {
    ReadFileChecks(set, file, in, true, buffer, tally, zeroBudget, keepGoing, stopped, report);
  }
  return report;
}

// One read of the whole file: its MD5 and, with `bySlice`, each slice's checksums.
void ReadFileChecks(const Par2Set& set, const Par2File& file, InputFile& in, bool bySlice,
                    std::vector<char>& buffer, ReadTally& tally,
                    std::atomic<std::int64_t>& zeroBudget, const KeepGoing& keepGoing,
                    bool& stopped, Par2FileReport& report) {
  // The first read of a damaged file listed all its slices; the second starts the list afresh.
  report.damagedSlices.clear();
  Md5 whole;
  SliceHasher slice;
  // A slice counts as intact only when it was checked and not found damaged, so one that the file
  // ends before stays on the damaged list.
  std::vector<bool> damaged(file.sliceCount, false);
  std::vector<bool> checked(file.sliceCount, false);
  std::uint64_t at = 0;
  while (at < report.size) {
    if (!GoOn(keepGoing)) {
      stopped = true;
      return;
    }
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, report.size - at));
    bool failed = false;
    const std::size_t got = in.ReadAt(at, buffer.data(), want, failed);
    tally.Add(got);
    if (got != want) {
      report.state = Par2FileState::Unreadable;
      return;
    }
    whole.Update(buffer.data(), got);
    // The slices this chunk covers, as far as the described length goes.
    std::size_t used = 0;
    // Cuts the chunk at slice borders. With slices of 700000 bytes, the first chunk of 1048576
    // gives 700000 to slice 0 and 348576 to slice 1, which gets its other 351424 from the next
    // chunk. Bytes past the described length belong to no slice.
    while (bySlice && used < got && at + used < file.length) {
      const std::uint64_t sliceIndex = (at + used) / set.sliceSize;
      const std::uint64_t sliceStart = sliceIndex * set.sliceSize;
      const std::uint64_t sliceEnd = sliceStart + std::min(set.sliceSize, file.length - sliceStart);
      const std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(got - used, sliceEnd - (at + used)));
      slice.Add(buffer.data() + used, take);
      used += take;
      if (at + used == sliceEnd) {
        // The zeros a short last slice is hashed with cost time, not memory; past the load's
        // budget such a slice is taken as damaged unless the whole file proves good.
        const std::uint64_t padding = set.sliceSize - (sliceEnd - sliceStart);
        // fetch_sub returns the budget as it was before this slice, so threads sharing it test and
        // charge in one step.
        if (zeroBudget.fetch_sub(static_cast<std::int64_t>(std::min<std::uint64_t>(
                padding, INT64_MAX / 2))) > static_cast<std::int64_t>(padding)) {
          checked[sliceIndex] = true;
          damaged[sliceIndex] = !slice.Matches(file.slices[sliceIndex], set.sliceSize);
        } else {
          // Matches, which would have reset the hasher, was not called; without this the next
          // slice would be hashed on top of this one.
          slice = SliceHasher{};
        }
      }
    }
    at += got;
  }
  // A file with extra bytes at its end fails on size alone, and can be Damaged with no damaged
  // slice listed.
  if (report.size == file.length && whole.Finish() == file.md5) {
    report.state = Par2FileState::Good;
    return;
  }
  report.state = Par2FileState::Damaged;
  for (std::uint32_t k = 0; k < file.sliceCount; ++k) {
    // Without slice checks, or beyond the file's end, a slice cannot be taken as intact.
    if (!checked[k] || damaged[k]) {
      report.damagedSlices.push_back(k);
    }
  }
}

// The states in which a file may be written under its own name. Any other state except Good and
// FoundElsewhere makes the whole set unrepairable.
bool NeedsWriting(Par2FileState state) {
  return state == Par2FileState::Damaged || state == Par2FileState::Missing;
}

// Looks among the folder's other regular files for whole copies of the files not found good.
void FindCopies(const Par2Set& set, Par2VerifyResult& result, Workers& workers, ReadTally& tally) {
  // Keyed by length so that a candidate's size alone rules out most reading; several files may
  // share a length.
  std::multimap<std::uint64_t, std::size_t> wanted;  // by length
  std::set<std::string> known(set.par2Files.begin(), set.par2Files.end());
  for (std::size_t i = 0; i < set.files.size(); ++i) {
    known.insert(set.files[i].name);
    // Empty files are not searched for: there is no content to take from a copy.
    if (NeedsWriting(result.files[i].state) && set.files[i].length > 0) {
      wanted.emplace(set.files[i].length, i);
    }
  }
  if (wanted.empty()) {
    return;
  }
  std::vector<std::string> candidates;
  for (const std::string& name : ListDirectory(set.folder.empty() ? "." : set.folder)) {
    if (known.count(name) == 0 && LookAtName(set.folder + name, false) == NameKind::RegularFile) {
      candidates.push_back(name);
    }
  }
  std::mutex mutex;
  workers.ForEach(candidates.size(), [&](std::size_t c, unsigned) {
    InputFile in;
    if (in.OpenInSet(set.folder + candidates[c]) != OpenForReading::Opened) {
      return;
    }
    const auto [first, last] = wanted.equal_range(in.Size());
    if (first == last) {
      return;
    }
    std::vector<char> buffer(CHUNK);
    bool failed = false;
    const std::size_t head =
        static_cast<std::size_t>(std::min<std::uint64_t>(in.Size(), FIRST_BYTES));
    if (in.ReadAt(0, buffer.data(), head, failed) != head) {
      return;
    }
    // The head's MD5 turns away files that merely have the right length before they are read
    // whole.
    const Md5Digest first16k = Md5Of(buffer.data(), head);
    if (std::none_of(first, last, [&](const auto& entry) {
          return set.files[entry.second].md5First16k == first16k;
        })) {
      return;
    }
    Md5 whole;
    for (std::uint64_t at = 0; at < in.Size();) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, in.Size() - at));
      if (in.ReadAt(at, buffer.data(), want, failed) != want) {
        return;
      }
      tally.Add(want);
      whole.Update(buffer.data(), want);
      at += want;
    }
    const Md5Digest md5 = whole.Finish();
    std::lock_guard<std::mutex> lock(mutex);
    for (auto entry = first; entry != last; ++entry) {
      Par2FileReport& report = result.files[entry->second];
      // One copy serves one file. If two missing files have the same content and one copy exists,
      // the first becomes FoundElsewhere and the second stays Missing.
      if (set.files[entry->second].md5 == md5 && report.foundAs.empty()) {
        report.state = Par2FileState::FoundElsewhere;
        report.foundAs = candidates[c];
        report.damagedSlices.clear();
        break;
      }
    }
  });
}

}  // namespace

Par2VerifyResult VerifyPar2Set(const Par2Set& set, ProgressSink& sink, const KeepGoing& keepGoing) {
  Par2VerifyResult result;
  // Sized before any thread starts: report i belongs to set.files[i], and in the first pass a
  // thread writes only its own item's report, so no lock is needed.
  result.files.resize(set.files.size());
  std::vector<std::size_t> toRead;
  std::uint64_t total = 0;
  std::uint64_t present = 0;
  for (std::size_t i = 0; i < set.files.size(); ++i) {
    const Par2File& file = set.files[i];
    Par2FileReport& report = result.files[i];
    if (file.nameVerdict != NameVerdict::Plain) {
      report.state = Par2FileState::NameRefused;
      continue;
    }
    switch (LookAtName(set.folder + file.name, false)) {
      case NameKind::Nothing:
        report.state = Par2FileState::Missing;
        break;
      case NameKind::Link:
        report.state = Par2FileState::Link;
        break;
      case NameKind::Directory:
      case NameKind::Other:
        report.state = Par2FileState::NotRegular;
        break;
      case NameKind::RegularFile:
        toRead.push_back(i);
        if (const auto measure = MeasureFile(set.folder + file.name)) {
          // The bytes on disk set the zero budget below; the progress total counts a file no
          // further than its described length.
          present += measure->size;
          total += std::min(measure->size, file.length);
        }
        break;
    }
  }
  // Longest first, so that no long file is left for the end. For lengths 4, 4 and 8 on two
  // threads, shortest first takes 12 units of time and longest first takes 8.
  std::sort(toRead.begin(), toRead.end(), [&](std::size_t a, std::size_t b) {
    return set.files[a].length > set.files[b].length;
  });
  // No more threads than files to read, the copies looked for elsewhere being few.
  Workers workers(static_cast<unsigned>(std::clamp<std::size_t>(toRead.size(), 1, UsableCores())));
  ReadTally tally;
  const KeepGoing reporting = ReportingProgress(sink, tally, total, keepGoing);
  std::vector<std::vector<char>> buffers(workers.Count());
  std::atomic<bool> stopped{false};
  // 1 GiB plus eight times the bytes present, shared by all files: 100 MiB on disk allows 1 GiB
  // and 800 MiB of zeros. The cap of 2^56 keeps the sum within a signed 64-bit number.
  std::atomic<std::int64_t> zeroBudget{static_cast<std::int64_t>(
      (std::uint64_t{1} << 30) + 8 * std::min<std::uint64_t>(present, std::uint64_t{1} << 56))};
  workers.ForEach(toRead.size(), [&](std::size_t item, unsigned worker) {
    std::vector<char>& buffer = buffers[worker];
    if (buffer.empty()) {
      buffer.resize(CHUNK);
    }
    bool stop = false;
    const std::size_t i = toRead[item];
    // Worker 0 is the calling thread, so only that thread reports progress. The plain keepGoing is
    // asked by the others at the same time.
    result.files[i] = CheckFile(set, set.files[i], set.folder + set.files[i].name, buffer, tally,
                                zeroBudget, worker == 0 ? reporting : keepGoing, stop);
    if (stop) {
      stopped = true;
    }
  });
  if (stopped) {
    result.outcome = Par2VerifyOutcome::Cancelled;
    return result;
  }
  // Whole copies come first: a file found this way is no longer Damaged or Missing, so its slices
  // are not searched for.
  FindCopies(set, result, workers, tally);
  FindSlicesByContent(set, result, workers, tally, keepGoing);
  // The slice search returns nothing when it is cut short, so the question is asked again before
  // its results are counted.
  if (!GoOn(keepGoing)) {
    result.outcome = Par2VerifyOutcome::Cancelled;
    return result;
  }
  result.recoverySlices = static_cast<std::uint32_t>(set.recovery.size());
  result.allGood = true;
  bool writable = true;
  for (std::size_t i = 0; i < set.files.size(); ++i) {
    const Par2File& file = set.files[i];
    const Par2FileReport& report = result.files[i];
    if (report.state == Par2FileState::Good) {
      continue;
    }
    result.allGood = false;
    if (report.state == Par2FileState::FoundElsewhere) {
      continue;
    }
    // A file the recovery slices do not cover cannot be rebuilt, unless it is empty and needs only
    // to be created.
    if (!NeedsWriting(report.state) || (!file.recoverable && file.length > 0)) {
      writable = false;
    }
    if (file.recoverable) {
      // A missing file of 10 slices with 4 found elsewhere adds 6; a damaged one with 3 bad slices
      // and 1 found adds 2.
      result.missingSlices += (report.state == Par2FileState::Damaged
                                   ? static_cast<std::uint32_t>(report.damagedSlices.size())
                                   : file.sliceCount) -
                              static_cast<std::uint32_t>(report.slicesFound.size());
    }
  }
  // With nothing missing, as when whole copies were found, no recovery slices are needed.
  result.repairable = !result.allGood && writable && result.missingSlices <= result.recoverySlices;
  return result;
}

}  // namespace kelvora::par2
