#include "engine/ops/record_repair.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>
#include <memory>
#include <optional>

#include "engine/format/path_names.h"
#include "engine/fs/file_io.h"
#include "engine/fs/set_files.h"
#include "engine/recovery/recovery_set.h"

namespace kelvora {

namespace {

// Writes the checksum file of the set `record` describes in place of whatever stands at `path`.
bool WriteChecksumFileOfRecord(const std::string& path, const RecoveryRecord& record,
                               const std::vector<Digest>& recoveryDigests, int& error) {
  const std::string text = FormatChecksumFile(ChecksumsOfRecord(record, recoveryDigests));
  ReplacementFile file;
  if (!file.Create(path, Replacing::Allowed, AtLink::Refuse) ||
      !file.File().Write(text.data(), text.size()) || !file.Commit()) {
    error = file.Error();
    return false;
  }
  return true;
}

// Descriptors kept free for what a repair opens besides its files: the folders a commit syncs,
// the checksum file written again, and the system's own needs.
constexpr std::size_t SPARE_DESCRIPTORS = 8;

// How many more files this process may open now: its soft limit less the descriptors open.
std::size_t OpenFilesLeft() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return SIZE_MAX;
  }
  std::size_t open = 3;  // what a system that cannot list them surely has
  if (DIR* const folder = ::opendir("/proc/self/fd")) {
    open = 0;
    while (const dirent* entry = ::readdir(folder)) {
      open += entry->d_name[0] != '.' ? 1 : 0;  // the listing's own descriptor included
    }
    ::closedir(folder);
  }
  return limit.rlim_cur > open ? static_cast<std::size_t>(limit.rlim_cur - open) : 0;
}

// The files a repair reads, each opened when first read. When fewer may be open than the set
// has, at most `capacity` are: the first ones opened stay open and the last slot passes from file
// to file (reading row after row in file order, that closes the fewest). A file opened again must
// be the file first opened at its path, or the read fails.
class ShardReaders {
 public:
  ShardReaders(const std::vector<const CheckedFile*>& files, std::size_t capacity)
      : m_files(files),
        m_readers(files.size()),
        m_identities(files.size()),
        m_capacity(std::max<std::size_t>(capacity, 1)) {}

  // Reads `count` bytes at `offset` of file `s`; false when it cannot be opened or read.
  bool ReadAt(std::size_t s, std::uint64_t offset, char* into, std::size_t count) {
    InputFile* const file = Opened(s);
    bool failed = false;
    if (file == nullptr || file->ReadAt(offset, into, count, failed) != count) {
      m_error = file != nullptr ? file->Error() : m_error;
      return false;
    }
    return true;
  }
  [[nodiscard]] int Error() const { return m_error; }

 private:
  InputFile* Opened(std::size_t s) {
    InputFile& file = m_readers[s];
    if (file.IsOpen()) {
      return &file;
    }
    if (m_files[s]->state == FileState::Missing) {
      m_error = ENOENT;
      return nullptr;
    }
    if (m_open >= m_capacity && m_rotating) {
      m_readers[*m_rotating].Close();
      --m_open;
    }
    if (file.OpenInSet(m_files[s]->path) != OpenForReading::Opened) {
      m_error = file.Error();
      return nullptr;
    }
    if (m_identities[s] && *m_identities[s] != file.Identity()) {
      file.Close();
      m_error = ESTALE;  // replaced while the repair read it
      return nullptr;
    }
    m_identities[s] = file.Identity();
    ++m_open;
    m_rotating = m_open >= m_capacity ? std::optional<std::size_t>(s) : std::nullopt;
    return &file;
  }

  const std::vector<const CheckedFile*>& m_files;
  std::vector<InputFile> m_readers;
  std::vector<std::optional<FileIdentity>> m_identities;
  std::size_t m_capacity;
  std::size_t m_open = 0;
  std::optional<std::size_t> m_rotating;  // the file in the last slot
  int m_error = 0;
};

// The rebuild plans of the last few damage patterns: rows with the same lost shards share one,
// and the memory stays that of MAX_PLANS plans however many patterns the rows have (a plan for
// a thousand shards is some 13 MB).
class PlanCache {
 public:
  static constexpr std::size_t MAX_PLANS = 4;

  // The plan for `lost`, made when no kept one has that pattern (in place of the one used least
  // lately once MAX_PLANS are kept); nullptr when the code cannot rebuild them.
  const WideRebuildPlan* PlanFor(const WideCode& code, const std::vector<int>& lost) {
    ++m_clock;
    for (Entry& entry : m_entries) {
      if (entry.lost == lost) {
        entry.used = m_clock;
        return &entry.plan;
      }
    }
    Entry* slot = nullptr;
    if (m_entries.size() < MAX_PLANS) {
      slot = &m_entries.emplace_back();
    } else {
      slot = &*std::min_element(m_entries.begin(), m_entries.end(),
                                [](const Entry& a, const Entry& b) { return a.used < b.used; });
      slot->plan = WideRebuildPlan{};
    }
    slot->lost = lost;
    slot->used = m_clock;
    ++m_made;
    m_keptMost = std::max(m_keptMost, m_entries.size());
    if (code.Plan(lost, slot->plan) != WideCodeOutcome::Done) {
      slot->lost.clear();  // never matches a row's pattern, which has a lost shard
      return nullptr;
    }
    return &slot->plan;
  }

  // The plans made so far, and the most kept at once.
  void Count(RepairResult& result) const {
    result.plansMade = m_made;
    result.plansKeptMost = m_keptMost;
  }

 private:
  struct Entry {
    std::vector<int> lost;
    WideRebuildPlan plan;
    std::uint64_t used = 0;
  };
  std::deque<Entry> m_entries;  // in place: a plan handed out does not move
  std::uint64_t m_clock = 0;
  std::size_t m_made = 0;
  std::size_t m_keptMost = 0;
};

// A file being rewritten from the record: which shard it is, its length, where it goes.
struct Rewrite {
  int shard = 0;
  std::uint64_t length = 0;
  std::unique_ptr<ReplacementFile> file;
  Sha256 hash;   // of the shard's bytes
  Sha256 whole;  // of a recovery part's whole file
};

}  // namespace

// The repair of a set that can be repaired from the record its recovery parts carry; `result`
// holds the counts so far.
RepairResult RepairWithRecord(const LoadedChecksums& loaded, const SetVerification& verification,
                              ProgressSink& progress, const KeepGoing& keepGoing,
                              RepairResult result) {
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
  std::vector<const CheckedFile*> files;
  std::vector<std::uint64_t> lengths;
  for (std::size_t i = 0; i < verification.setFiles.size(); ++i) {
    files.push_back(&verification.setFiles[i]);
    lengths.push_back(record.files[i].size);
  }
  for (const CheckedFile& part : verification.recoveryParts) {
    files.push_back(&part);
    lengths.push_back(shardBytes);
  }
  const std::string footer = RecoveryFooter(found.bytes.size());
  const std::uint64_t tailBytes = found.bytes.size() + footer.size();

  // The lost shards of each stripe row that has listed damaged blocks, and the shards with a run
  // of lost blocks (each row's lost shards are made from both as the row comes).
  std::map<std::uint64_t, std::vector<int>> lostInRow;
  std::vector<int> withLostRun;
  std::deque<Rewrite> rewrites;  // in place: a digest in progress does not move
  std::uint64_t needed = 0;
  for (std::size_t s = 0; s < files.size(); ++s) {
    if (files[s]->state == FileState::Good) {
      continue;
    }
    for (const DamagedBlock& block : files[s]->damagedBlocks) {
      if (block.begin < lengths[s]) {
        lostInRow[block.index].push_back(static_cast<int>(s));
      }
    }
    if (!files[s]->lostBlocks.Empty()) {
      withLostRun.push_back(static_cast<int>(s));
    }
    Rewrite& rewrite = rewrites.emplace_back();
    rewrite.shard = static_cast<int>(s);
    rewrite.length = lengths[s];
    needed += lengths[s] + (static_cast<int>(s) >= k ? tailBytes : 0);
  }
  if (!MayRebuild(files, needed, result)) {
    return result;
  }

  // Every file open at once when the system allows it; else as many as it does (ShardReaders).
  AllowOpenFiles(files.size() + SPARE_DESCRIPTORS);
  for (Rewrite& rewrite : rewrites) {
    const std::string& path = files[static_cast<std::size_t>(rewrite.shard)]->path;
    rewrite.file = std::make_unique<ReplacementFile>();
    if (!rewrite.file->Create(path, Replacing::Allowed, AtLink::Refuse)) {
      result.outcome = RepairOutcome::RebuildFailed;
      result.path = path;
      result.error = rewrite.file->Error();
      return result;
    }
  }
  const std::size_t left = OpenFilesLeft();
  if (left <= SPARE_DESCRIPTORS) {
    result.outcome = RepairOutcome::RebuildFailed;
    result.path = files.front()->path;
    result.error = EMFILE;
    return result;
  }
  ShardReaders readers(files, left - SPARE_DESCRIPTORS);

  const std::size_t stripeBytes = WideStripeBytes(files.size());
  const StripeBuffers buffers(files.size(), stripeBytes);
  if (!buffers.Allocated()) {
    result.outcome = RepairOutcome::RebuildFailed;
    result.path = files.front()->path;
    result.error = ENOMEM;
    return result;
  }
  const std::vector<unsigned char*>& stripes = buffers.Pointers();
  PlanCache plans;
  std::vector<bool> reads(files.size());
  const std::uint64_t rows = BlockCount(shardBytes);
  std::vector<int> lostNow;
  // Until they are committed, the replacements' destructors remove every rebuilt file.
  for (std::uint64_t row = 0; row < rows; ++row) {
    progress.Moved(std::min(row * CHECKSUM_BLOCK_BYTES, shardBytes), shardBytes, {});
    if (!GoOn(keepGoing)) {
      result.outcome = RepairOutcome::Cancelled;
      return result;
    }
    lostNow.clear();
    if (const auto listed = lostInRow.find(row); listed != lostInRow.end()) {
      lostNow = listed->second;
    }
    for (const int s : withLostRun) {
      if (files[static_cast<std::size_t>(s)]->lostBlocks.Holds(row)) {
        lostNow.push_back(s);
      }
    }
    std::sort(lostNow.begin(), lostNow.end());
    lostNow.erase(std::unique(lostNow.begin(), lostNow.end()), lostNow.end());
    const WideRebuildPlan* plan = nullptr;
    if (!lostNow.empty()) {
      plan = plans.PlanFor(*code, lostNow);
      if (plan == nullptr) {
        plans.Count(result);
        result.outcome = RepairOutcome::TooManyLost;
        return result;
      }
    }
    // This row's bytes of each rewritten file come from the file itself unless they are lost.
    std::fill(reads.begin(), reads.end(), false);
    for (std::size_t s = 0; s < files.size(); ++s) {
      reads[s] = plan != nullptr && plan->Reads(static_cast<int>(s), k);
    }
    for (const Rewrite& rewrite : rewrites) {
      const bool lost =
          plan != nullptr &&
          (std::binary_search(plan->lostData.begin(), plan->lostData.end(), rewrite.shard) ||
           std::binary_search(plan->lostRecovery.begin(), plan->lostRecovery.end(),
                              rewrite.shard - k));
      reads[static_cast<std::size_t>(rewrite.shard)] = !lost;
    }
    const std::uint64_t rowBegin = row * CHECKSUM_BLOCK_BYTES;
    const std::uint64_t rowEnd =
        std::min<std::uint64_t>(rowBegin + CHECKSUM_BLOCK_BYTES, shardBytes);
    for (std::uint64_t at = rowBegin; at < rowEnd; at += stripeBytes) {
      const auto bytes =
          static_cast<std::size_t>(std::min<std::uint64_t>(stripeBytes, rowEnd - at));
      for (std::size_t s = 0; s < files.size(); ++s) {
        if (!reads[s]) {
          continue;
        }
        const auto wanted = static_cast<std::size_t>(
            std::min<std::uint64_t>(bytes, lengths[s] > at ? lengths[s] - at : 0));
        char* const into = reinterpret_cast<char*>(stripes[s]);
        if (wanted > 0 && !readers.ReadAt(s, at, into, wanted)) {
          result.outcome = RepairOutcome::RebuildFailed;
          result.path = files[s]->path;
          result.error = readers.Error();
          return result;
        }
        std::fill(into + wanted, into + bytes, char{0});
      }
      if (plan != nullptr) {
        code->Rebuild(*plan, stripes, bytes);
      }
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
        if (rewrite.shard >= k) {
          rewrite.whole.Update(from, count);
        }
      }
    }
  }

  progress.Moved(shardBytes, shardBytes, {});
  plans.Count(result);

  // Each rebuilt file must be the file the record describes before any is put in place.
  std::vector<Digest> recoveryDigests = verification.recoveryDigests;
  for (Rewrite& rewrite : rewrites) {
    const auto s = static_cast<std::size_t>(rewrite.shard);
    const bool recoveryPart = rewrite.shard >= k;
    const Digest& expected = recoveryPart
                                 ? record.recoveryFiles[s - static_cast<std::size_t>(k)].sha256
                                 : record.files[s].sha256;
    if (rewrite.hash.Finish() != expected) {
      result.outcome = RepairOutcome::RebuiltDiffers;
      result.path = files[s]->path;
      return result;
    }
    if (recoveryPart) {
      if (!rewrite.file->File().Write(found.bytes.data(), found.bytes.size()) ||
          !rewrite.file->File().Write(footer.data(), footer.size())) {
        result.outcome = RepairOutcome::RebuildFailed;
        result.path = files[s]->path;
        result.error = rewrite.file->Error();
        return result;
      }
      rewrite.whole.Update(found.bytes.data(), found.bytes.size());
      rewrite.whole.Update(footer.data(), footer.size());
      const std::size_t j = s - static_cast<std::size_t>(k);
      recoveryDigests[j] = rewrite.whole.Finish();
      // Where the checksum file is the reference, a rebuilt recovery part must be the one it
      // lists too, or verify would not pass after the repair.
      const std::vector<ChecksumLine>& listed = loaded.checksums.recoveryParts;
      if (!verification.ChecksumFileIsStale() && j < listed.size() &&
          listed[j].digest != recoveryDigests[j]) {
        result.outcome = RepairOutcome::RebuiltDiffers;
        result.path = files[s]->path;
        return result;
      }
    }
  }
  for (Rewrite& rewrite : rewrites) {
    const std::string& target = files[static_cast<std::size_t>(rewrite.shard)]->path;
    if (!rewrite.file->Commit()) {
      result.outcome = RepairOutcome::NotPutInPlace;
      result.path = target;
      return result;
    }
    result.rebuilt.push_back(target);
  }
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

}  // namespace kelvora
