#include "engine/par2/slice_search.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>

#include "engine/fs/file_io.h"
#include "engine/fs/set_files.h"

namespace kelvora::par2 {

namespace {

constexpr std::size_t CHUNK = std::size_t{1} << 20;
// Slices longer than this are found only in place: the window and a chunk are held in memory.
constexpr std::uint64_t MAX_WINDOW = std::uint64_t{16} << 20;
constexpr unsigned FILTER_BITS = 20;  // a bit for each value of a CRC's top 20 bits

// The CRC-32 register, not inverted, after `count` zero bytes more: what Crc32Zeros does to
// a finished CRC, undone at both ends.
std::uint32_t RawZeros(std::uint32_t raw, std::uint64_t count) {
  return ~Crc32Zeros(~raw, count);
}

struct Wanted {
  std::uint32_t crc = 0;
  std::size_t file = 0;
  std::uint32_t slice = 0;
  friend bool operator<(const Wanted& a, const Wanted& b) { return a.crc < b.crc; }
};

struct Candidate {
  std::string name;
  // For a damaged file of the set: its slices intact in place, which no wanted slice overlaps.
  std::vector<bool> intact;
};

class Search {
 public:
  Search(const Par2Set& set, Par2VerifyResult& result, std::vector<Wanted> wanted)
      : m_set(set),
        m_result(result),
        m_wanted(std::move(wanted)),
        m_found(m_wanted.size(), false),
        m_filter(std::size_t{1} << FILTER_BITS, false),
        m_crc(set.sliceSize) {
    std::sort(m_wanted.begin(), m_wanted.end());
    for (const Wanted& w : m_wanted) {
      m_filter[w.crc >> (32 - FILTER_BITS)] = true;
    }
  }

  void Scan(const Candidate& candidate, ReadTally& tally, const KeepGoing& keepGoing);

 private:
  // Takes the window at `offset` of `name` for every wanted slice whose CRC and MD5 it has;
  // true when it was one.
  bool Take(const std::string& name, std::uint64_t offset, const char* window, std::uint32_t crc);

  const Par2Set& m_set;
  Par2VerifyResult& m_result;
  std::vector<Wanted> m_wanted;
  std::vector<bool> m_found;
  std::vector<bool> m_filter;
  RollingCrc m_crc;
  std::mutex m_mutex;
};

bool Search::Take(const std::string& name, std::uint64_t offset, const char* window,
                  std::uint32_t crc) {
  if (!m_filter[crc >> (32 - FILTER_BITS)]) {
    return false;
  }
  const auto [first, last] = std::equal_range(m_wanted.begin(), m_wanted.end(), Wanted{crc, 0, 0});
  if (first == last) {
    return false;
  }
  const Md5Digest md5 = Md5Of(window, static_cast<std::size_t>(m_set.sliceSize));
  bool taken = false;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto w = first; w != last; ++w) {
    const auto index = static_cast<std::size_t>(w - m_wanted.begin());
    if (!m_found[index] && m_set.files[w->file].slices[w->slice].md5 == md5) {
      m_found[index] = true;
      m_result.files[w->file].slicesFound.push_back(Par2SliceCopy{w->slice, name, offset});
      taken = true;
    }
  }
  return taken;
}

void Search::Scan(const Candidate& candidate, ReadTally& tally, const KeepGoing& keepGoing) {
  InputFile in;
  const std::uint64_t window = m_set.sliceSize;
  if (in.OpenInSet(m_set.folder + candidate.name) != OpenForReading::Opened || in.Size() < window) {
    return;
  }
  RollingCrc crc = m_crc;
  const std::size_t room =
      static_cast<std::size_t>(window + std::max<std::uint64_t>(window, CHUNK));
  std::vector<char> buffer(room);
  std::uint64_t base = 0;  // the file offset of buffer[0]
  std::size_t filled = 0;  // bytes of the file in the buffer
  std::uint64_t at = 0;    // where the window starts
  bool rolling = false;    // crc holds the window at `at`
  // Makes the buffer hold the file from `at` to at + window, and one byte beyond when there is one.
  const auto hold = [&]() {
    const std::uint64_t end = std::min(in.Size(), at + window + 1);
    if (end <= base + filled) {
      return true;
    }
    const auto keep = static_cast<std::size_t>(base + filled > at ? base + filled - at : 0);
    std::memmove(buffer.data(), buffer.data() + (filled - keep), keep);
    base = at;
    filled = keep;
    bool failed = false;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(room - keep, in.Size() - (base + keep)));
    const std::size_t got = in.ReadAt(base + keep, buffer.data() + keep, want, failed);
    tally.Add(got);
    filled += got;
    return got == want && GoOn(keepGoing);
  };
  while (at + window <= in.Size()) {
    const std::uint64_t slice = at / window;
    if (at % window == 0 && slice < candidate.intact.size() && candidate.intact[slice]) {
      at += window;
      rolling = false;
      continue;
    }
    if (!hold()) {
      return;
    }
    const char* start = buffer.data() + (at - base);
    if (!rolling) {
      crc.Start(Crc32(0, start, static_cast<std::size_t>(window)));
      rolling = true;
    }
    if (Take(candidate.name, at, start, crc.Crc())) {
      at += window;
      rolling = false;
      continue;
    }
    if (at + window == in.Size()) {
      break;
    }
    crc.Roll(static_cast<std::uint8_t>(start[window]), static_cast<std::uint8_t>(start[0]));
    ++at;
  }
}

}  // namespace

RollingCrc::RollingCrc(std::uint64_t window) {
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) {
      c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
    }
    m_table[n] = c;
  }
  // The byte that leaves has gone through the window's length of steps since it entered; linear
  // in the byte, so eight lengths of zeros make the whole table.
  std::uint32_t bits[8];
  for (int bit = 0; bit < 8; ++bit) {
    bits[bit] = RawZeros(m_table[1U << bit], window);
  }
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t v = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if ((n >> bit) & 1U) {
        v ^= bits[bit];
      }
    }
    m_leaving[n] = v;
  }
  m_constant = Crc32Zeros(0, window);
}

void FindSlicesByContent(const Par2Set& set, Par2VerifyResult& result, Workers& workers,
                         ReadTally& tally, const KeepGoing& keepGoing) {
  if (set.sliceSize == 0 || set.sliceSize > MAX_WINDOW) {
    return;
  }
  std::vector<Wanted> wanted;
  std::vector<Candidate> candidates;
  std::set<std::string> known(set.par2Files.begin(), set.par2Files.end());
  for (std::size_t i = 0; i < set.files.size(); ++i) {
    const Par2File& file = set.files[i];
    const Par2FileReport& report = result.files[i];
    known.insert(file.name);
    if (!report.foundAs.empty()) {
      known.insert(report.foundAs);
    }
    const bool damaged = report.state == Par2FileState::Damaged;
    if (!file.recoverable || !file.hasSliceChecks ||
        (!damaged && report.state != Par2FileState::Missing)) {
      continue;
    }
    std::vector<bool> bad(file.sliceCount, !damaged);
    for (const std::uint32_t k : report.damagedSlices) {
      bad[k] = true;
    }
    for (std::uint32_t k = 0; k < file.sliceCount; ++k) {
      if (bad[k] && (std::uint64_t{k} + 1) * set.sliceSize <= file.length) {
        wanted.push_back(Wanted{file.slices[k].crc, i, k});
      }
    }
    if (damaged) {
      std::vector<bool> intact(file.sliceCount);
      for (std::uint32_t k = 0; k < file.sliceCount; ++k) {
        intact[k] = !bad[k];
      }
      candidates.push_back(Candidate{file.name, std::move(intact)});
    }
  }
  if (wanted.empty()) {
    return;
  }
  // Other files are read only when they could be a copy of a file of the set, damaged or with
  // bytes put in or left out: not much larger than its largest file.
  std::uint64_t largest = 0;
  for (const Par2File& file : set.files) {
    largest = std::max(largest, file.length);
  }
  for (const std::string& name : ListDirectory(set.folder.empty() ? "." : set.folder)) {
    if (known.count(name) != 0 || LookAtName(set.folder + name, false) != NameKind::RegularFile) {
      continue;
    }
    if (const std::optional<FileMeasure> measure = MeasureFile(set.folder + name);
        measure && measure->size >= set.sliceSize && measure->size / 2 <= largest) {
      candidates.push_back(Candidate{name, {}});
    }
  }
  Search search(set, result, std::move(wanted));
  workers.ForEach(candidates.size(),
                  [&](std::size_t c, unsigned) { search.Scan(candidates[c], tally, keepGoing); });
}

bool ReadPadded(const std::string& path, std::uint64_t offset, std::uint8_t* buffer,
                std::size_t count) {
  InputFile file;
  if (file.OpenInSet(path) != OpenForReading::Opened) {
    return false;
  }
  bool failed = false;
  const std::size_t got = file.ReadAt(offset, reinterpret_cast<char*>(buffer), count, failed);
  std::fill(buffer + got, buffer + count, 0);
  return !failed;
}

bool WriteSliceCopies(const Par2Set& set, const std::vector<Par2SliceCopy>& copies, OutputFile& out,
                      std::string& unread) {
  std::vector<std::uint8_t> buffer(copies.empty() ? 0 : static_cast<std::size_t>(set.sliceSize));
  for (const Par2SliceCopy& copy : copies) {
    if (!ReadPadded(set.folder + copy.in, copy.offset, buffer.data(), buffer.size())) {
      unread = set.folder + copy.in;
      return false;
    }
    if (!out.WriteAt(std::uint64_t{copy.slice} * set.sliceSize,
                     reinterpret_cast<const char*>(buffer.data()), buffer.size())) {
      return false;
    }
  }
  return true;
}

}  // namespace kelvora::par2
