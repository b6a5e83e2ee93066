/*
 * Looks in a set's folder for intact copies of its lost files under other names and copies them
 * back, so that the repair has less to rebuild. The list of lost files drawn from a finished check
 * is matched against the folder by size, then first block, then full digest, so the costly reads
 * come last. Each match is copied through a temporary that is hashed on the way. Once a copy is in
 * place the earlier check no longer describes the disk, so the set is found and verified again
 * before the repair.
 */
#include "engine/ops/renamed_files.h"

#include <cerrno>
#include <map>
#include <optional>
#include <set>

#include "engine/format/path_names.h"
#include "engine/fs/file_io.h"
#include "engine/fs/set_files.h"
#include "engine/integrity/block_checksums.h"
#include "engine/integrity/digest.h"
#include "engine/recovery/recovery_set.h"

namespace kelvora {

namespace {

// PutBack reads 1 MiB at a time, so its memory does not grow with the file.
constexpr std::size_t COPY_BYTES = std::size_t{1} << 20;

// A lost data file of the set: what its content must be. (A lost recovery part is rebuilt from
// the data, which is cheap once the data is whole.)
struct Lost {
  std::string path;
  std::uint64_t size = 0;
  Digest digest{};
  std::optional<std::uint32_t> firstBlock;  // its first block's CRC32C, from the record
};

// Pairs the check's files, the set's paths, the checksums and the record by index, so all four
// must keep the same order.
std::vector<Lost> LostFiles(const SetCheck& check) {
  const SetVerification& verification = check.verification;
  const LoadedChecksums& loaded = check.loaded;
  std::vector<Lost> lost;
  const auto add = [&](const CheckedFile& file, std::uint64_t size, const Digest& digest,
                       const RecordedFile* recorded) {
    if (file.state == FileState::Good || digest == Digest{}) {
      return;
    }
    Lost one{file.path, size, digest, std::nullopt};
    // Without recorded blocks firstBlock stays unset, and FindRenamedCopies goes straight from the
    // size to the full hash.
    if (recorded != nullptr && !recorded->blocks.empty()) {
      one.firstBlock = recorded->blocks.front();
    }
    lost.push_back(std::move(one));
  };
  const RecoveryRecord* record = verification.record ? &verification.record->record : nullptr;
  for (std::size_t i = 0; i < verification.setFiles.size() && i < loaded.setPaths.size(); ++i) {
    const RecordedFile* recorded =
        record != nullptr && i < record->files.size() ? &record->files[i] : nullptr;
    add(verification.setFiles[i], SetFileLength(loaded.checksums, i),
        loaded.checksums.setFiles[i].digest, recorded);
  }
  return lost;
}

// The CRC32C of the first block of the file at `path`, when it reads.
std::optional<std::uint32_t> FirstBlockOf(const std::string& path, std::uint64_t size) {
  InputFile in;
  if (in.OpenInSet(path) != OpenForReading::Opened) {
    return std::nullopt;
  }
  // A file shorter than a block is summed over its own length: a 100-byte file gives the CRC32C of
  // 100 bytes.
  std::vector<unsigned char> block(
      static_cast<std::size_t>(std::min<std::uint64_t>(size, CHECKSUM_BLOCK_BYTES)));
  bool failed = false;
  if (in.ReadAt(0, reinterpret_cast<char*>(block.data()), block.size(), failed) != block.size()) {
    return std::nullopt;
  }
  return Crc32c(block.data(), block.size());
}

// Copies `from` over `to` through a checked temporary: put in place only when its SHA-256 is
// `digest`. The system's error number, or -1 for a copy that is not the file, 0 when done.
int PutBack(const std::string& from, const std::string& to, const Digest& digest) {
  const NameKind kind = LookAtName(to, false);
  if (kind != NameKind::Nothing && kind != NameKind::RegularFile) {
    return kind == NameKind::Link ? ELOOP : EINVAL;
  }
  InputFile in;
  if (in.OpenInSet(from) != OpenForReading::Opened) {
    // The fallback to EINVAL keeps a failure from returning 0, which the caller takes as done.
    return in.Error() != 0 ? in.Error() : EINVAL;
  }
  ReplacementFile out;
  if (!out.Create(to, kind == NameKind::Nothing ? Replacing::Refused : Replacing::Allowed,
                  AtLink::Refuse)) {
    return out.Error();
  }
  Sha256 hash;
  std::vector<char> buffer(COPY_BYTES);
  for (;;) {
    bool failed = false;
    const std::size_t got = in.Read(buffer.data(), buffer.size(), failed);
    if (failed) {
      return in.Error() != 0 ? in.Error() : EIO;
    }
    if (got == 0) {
      break;
    }
    // The hash runs over the very buffer that is written, so a source that changed since the
    // search is caught by the digest test below.
    hash.Update(buffer.data(), got);
    if (!out.File().Write(buffer.data(), got)) {
      return out.Error();
    }
  }
  // Returning before Commit leaves the set's name as it was.
  if (hash.Finish() != digest) {
    return -1;
  }
  return out.Commit() ? 0 : out.Error();
}

}  // namespace

std::vector<RenamedCopy> FindRenamedCopies(const SetCheck& check, const KeepGoing& keepGoing) {
  const std::vector<Lost> lost = LostFiles(check);
  if (lost.empty() || check.verification.outcome != VerificationOutcome::Checked) {
    return {};
  }
  // Damaged files of the set are still in the folder under their own names; listing every name
  // here keeps them from being candidates.
  std::set<std::string> own(check.loaded.setPaths.begin(), check.loaded.setPaths.end());
  own.insert(check.loaded.recoveryPaths.begin(), check.loaded.recoveryPaths.end());
  own.insert(check.loaded.path);
  own.insert(check.loaded.sourcePath);
  // Lost files may share a size, so one size can lead to several indexes.
  std::multimap<std::uint64_t, std::size_t> bySize;
  for (std::size_t i = 0; i < lost.size(); ++i) {
    bySize.emplace(lost[i].size, i);
  }
  const std::string folder = FolderOf(lost.front().path);
  std::vector<bool> taken(lost.size(), false);
  std::vector<RenamedCopy> copies;
  for (const std::string& name : ListDirectory(folder.empty() ? "." : folder)) {
    // The path must be spelled as the set's paths are for the lookup in `own` to match, so with an
    // empty folder it stays a bare name although "." is listed.
    const std::string path = folder + name;
    if (own.count(path) != 0 || LookAtName(path, false) != NameKind::RegularFile) {
      continue;
    }
    const std::optional<FileMeasure> measure = MeasureFile(path);
    if (!measure || bySize.count(measure->size) == 0) {
      continue;
    }
    const auto [first, last] = bySize.equal_range(measure->size);
    std::optional<std::uint32_t> block;
    std::optional<Digest> digest;
    for (auto entry = first; entry != last; ++entry) {
      const Lost& wanted = lost[entry->second];
      if (taken[entry->second]) {
        continue;
      }
      if (wanted.firstBlock) {
        // The block is kept for the next lost file of the same size. An unreadable one stays
        // empty, which never equals a recorded value.
        block = block ? block : FirstBlockOf(path, measure->size);
        if (block != wanted.firstBlock) {
          continue;
        }
      }
      if (!digest) {
        const FileHash hash = HashFile(path, keepGoing);
        if (hash.outcome != FileHashOutcome::Hashed) {
          // Ends the matching of this candidate only; the loop goes on to the folder's next file.
          break;
        }
        digest = hash.digest;
      }
      if (*digest == wanted.digest) {
        // One found file serves one lost file: if two lost files have equal bytes and the folder
        // holds a single copy, the second is left to the repair.
        taken[entry->second] = true;
        copies.push_back(RenamedCopy{wanted.path, path});
        break;
      }
    }
  }
  return copies;
}

RepairWithCopies RepairFoundSetWithCopies(const SetOnDisk& found, ProgressSink& progress,
                                          const KeepGoing& keepGoing) {
  RepairWithCopies result;
  const SetCheck check = VerifyFoundSet(found, progress, keepGoing);
  const std::vector<RenamedCopy> copies =
      found.links.empty() ? FindRenamedCopies(check, keepGoing) : std::vector<RenamedCopy>{};
  std::map<std::string, Digest> digests;
  for (const Lost& lost : LostFiles(check)) {
    digests[lost.path] = lost.digest;
  }
  for (const RenamedCopy& copy : copies) {
    const int error = PutBack(copy.foundAs, copy.path, digests[copy.path]);
    // The first failure ends the copying, but copies already put back stay and the repair below
    // still runs.
    if (error != 0) {
      result.failedPath = copy.path;
      result.error = error;
      break;
    }
    result.restored.push_back(copy);
  }
  // With nothing restored the check still holds and is reused without hashing again; otherwise it
  // would still count the restored files as lost.
  result.repair = result.restored.empty()
                      ? RepairCheckedSet(check, progress, keepGoing)
                      : RepairFoundSet(FindSetOnDisk(found.reference.path), progress, keepGoing);
  return result;
}

}  // namespace kelvora
