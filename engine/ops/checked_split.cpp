#include "engine/ops/checked_split.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "engine/format/partset.h"
#include "engine/format/set_header.h"
#include "engine/format/set_names.h"
#include "engine/fs/file_io.h"
#include "engine/fs/set_files.h"
#include "engine/integrity/block_checksums.h"
#include "engine/integrity/checksum_load.h"
#include "engine/integrity/checksum_writer.h"
#include "engine/integrity/stream_hasher.h"
#include "engine/recovery/recovery_set.h"
#include "engine/recovery/recovery_writer.h"

namespace kelvora {

namespace {

// A split that wrote its set but not its checksum file must not leave the checksum file of an
// earlier set of that name (replaced with --force) beside it: it would call the new set damaged,
// and a repair would rebuild the old set's files over it.
IntegritySplitResult WithoutStaleChecksumFile(const IntegritySplitResult& result) {
  static_cast<void>(RemoveFile(result.checksumPath));
  return result;
}

// The split's taps, which also take the block checksums of each file of the set as written.
class ChecksummedTaps final : public SplitTaps {
 public:
  ChecksummedTaps(SplitTaps& inner, std::size_t files) : m_inner(inner), m_blocks(files) {}
  BlockTap& SourceTap() override { return m_inner.SourceTap(); }
  BlockTap& PartTap(int index) override {
    m_part.inner = &m_inner.PartTap(index);
    m_part.blocks = &m_blocks[static_cast<std::size_t>(index)];
    return m_part;
  }
  [[nodiscard]] std::vector<std::vector<std::uint32_t>> Finish() {
    std::vector<std::vector<std::uint32_t>> checksums;
    for (BlockChecksummer& blocks : m_blocks) {
      checksums.push_back(blocks.Finish());
    }
    return checksums;
  }

 private:
  struct Both final : BlockTap {
    BlockTap* inner = nullptr;
    BlockChecksummer* blocks = nullptr;
    void Take(const char* data, std::size_t count) override {
      inner->Take(data, count);
      blocks->Take(data, count);
    }
  };
  SplitTaps& m_inner;
  std::vector<BlockChecksummer> m_blocks;
  Both m_part;
};

// The recovery shards of a split's set, encoded from its source on a thread of their own while
// the split writes the set: the source is read a second time while it is in the page cache, and
// the set is not read again once written.
class EarlyShards {
 public:
  EarlyShards(const std::string& sourcePath, std::uint32_t sourceSize, std::uint32_t partSize,
              std::int32_t partCount, const std::vector<std::string>& recoveryPaths,
              const KeepGoing& keepGoing, CreateMode mode, const std::vector<FileIdentity>& keep)
      : m_bytes(HeadOf(sourcePath, partCount), partSize) {
    if (!m_bytes.Open(sourcePath)) {
      return;
    }
    std::vector<std::uint64_t> lengths(static_cast<std::size_t>(partCount), partSize);
    lengths.back() = LastPartSize(sourceSize, partSize);
    m_thread = std::thread([this, lengths, partSize, recoveryPaths, keepGoing, mode, keep] {
      const KeepGoing going = [&] { return !m_stop.load() && GoOn(keepGoing); };
      m_shards = EncodeRecoveryShards(lengths, partSize, m_bytes, recoveryPaths, going, mode, keep);
    });
  }
  ~EarlyShards() { static_cast<void>(Wait(true)); }
  EarlyShards(const EarlyShards&) = delete;
  EarlyShards& operator=(const EarlyShards&) = delete;

  // Waits for the encoding, first asking it to stop with `stop`; the shards, or nothing when
  // none were encoded. The parts are removed when stopped.
  [[nodiscard]] EncodedShards* Wait(bool stop) {
    m_stop = m_stop.load() || stop;
    if (m_thread.joinable()) {
      m_thread.join();
    }
    if (m_stop.load() && m_shards) {
      RemoveRecoveryParts(*m_shards);
    }
    return m_shards.get();
  }

 private:
  static std::string HeadOf(const std::string& sourcePath, std::int32_t partCount) {
    const SetHeaderBytes header = EncodeSetHeader(
        SetHeader{MakeStoredExtension(sourcePath), static_cast<std::int16_t>(partCount)});
    return std::string(header.begin(), header.end());
  }

  SplitSourceBytes m_bytes;
  std::atomic<bool> m_stop{false};
  std::unique_ptr<EncodedShards> m_shards;
  std::thread m_thread;
};

}  // namespace

IntegritySplitResult SplitWithChecksums(const std::string& sourcePath,
                                        const std::string& headPartPath, std::uint32_t sourceSize,
                                        std::uint32_t partSize, std::int32_t partCount,
                                        int recoveryCount, ProgressSink& progress,
                                        const KeepGoing& keepGoing, CreateMode mode,
                                        InputFile* opened) {
  IntegritySplitResult result;
  const SetNames names = NamesOfSet(headPartPath, partCount, recoveryCount);
  result.checksumPath = names.checksumFile;
  const std::vector<std::string>& recoveryPaths = names.recoveryParts;
  const std::vector<std::string> setPaths = names.DataFiles();

  // The files this adds to the set are held to the set's own rules.
  const std::vector<std::string> everyFile = names.All();
  std::vector<FileIdentity> source;
  if (const std::optional<FileIdentity> identity = IdentifyFile(sourcePath)) {
    source.push_back(*identity);
  }
  const SetFilesReport files = CheckSetFiles(everyFile, source);
  switch (files.check) {
    case SetFilesCheck::HoldsOther:
      result.outcome = IntegrityOutcome::SplitFailed;
      result.split = SplitOutcome::WouldOverwriteSource;
      result.path = files.path;
      return result;
    case SetFilesCheck::SharesFile:
      result.outcome = IntegrityOutcome::SameFileTwice;
      result.path = files.path;
      return result;
    case SetFilesCheck::Distinct:
      break;
  }

  // Each file's line goes to the checksum file's temporary as soon as its digest is known; the
  // source's line comes last. A temporary that could not be made is told once the set is whole.
  // The recovery parts' record lists every file's digest, so those are kept when it is written.
  ChecksumFileWriter checksumFile;
  const bool writing = checksumFile.Create(
      result.checksumPath, mode == CreateMode::Replace ? Replacing::Allowed : Replacing::Refused);
  std::vector<Digest> fileDigests(recoveryCount > 0 ? setPaths.size() : 0);
  SplitHasher hasher([&](std::uint64_t index, const Digest& digest) {
    if (index < fileDigests.size()) {
      fileDigests[index] = digest;
    }
    if (writing && index < setPaths.size()) {
      checksumFile.Add(ChecksumLine{digest, FileNameOf(setPaths[index])});
    }
  });
  std::optional<EarlyShards> early;
  ChecksummedTaps taps(hasher, setPaths.size());
  // Parts written early may be thrown away and written again, which only a file can take: a
  // recovery part's name that holds anything else (a pipe, a device) is written after the set.
  const bool filesOnly =
      std::all_of(recoveryPaths.begin(), recoveryPaths.end(), [](const auto& path) {
        const NameKind kind = LookAtName(path, true);
        return kind == NameKind::Nothing || kind == NameKind::RegularFile;
      });
  if (recoveryCount > 0 && filesOnly) {
    early.emplace(sourcePath, sourceSize, partSize, partCount, recoveryPaths, keepGoing, mode,
                  source);
  }
  const SplitResult split =
      SplitFile(sourcePath, headPartPath, sourceSize, partSize, partCount, progress, keepGoing,
                early ? static_cast<SplitTaps*>(&taps) : &hasher, mode, opened);
  result.split = split.outcome;
  result.wroteFiles = split.wroteFiles;
  result.path = split.path;
  result.error = split.error;
  const Digest whole = hasher.Finish();
  if (result.split != SplitOutcome::SplitDone) {
    early.reset();
    result.outcome = IntegrityOutcome::SplitFailed;
    return result;
  }

  const ChecksumLine sourceLine{whole, FileNameOf(sourcePath)};
  if (recoveryCount > 0) {
    RecoverySetInput input;
    for (std::size_t k = 0; k < setPaths.size(); ++k) {
      input.data.push_back(WideShard{
          setPaths[k], k + 1 < setPaths.size() ? partSize : LastPartSize(sourceSize, partSize)});
      input.digests.push_back(fileDigests[k]);
    }
    input.sourceName = sourceLine.name;
    input.sourceSize = sourceSize;
    input.sourceDigest = sourceLine.digest;
    input.shardSize = partSize;
    input.recoveryPaths = recoveryPaths;
    WideCodeResult recovery;
    EncodedShards* const shards = early ? early->Wait(false) : nullptr;
    if (shards != nullptr &&
        (shards->outcome.outcome == WideCodeOutcome::Cancelled ||
         (shards->outcome.outcome == WideCodeOutcome::Done && !GoOn(keepGoing)))) {
      RemoveRecoveryParts(*shards);
      recovery.outcome = WideCodeOutcome::Cancelled;
    } else if (shards != nullptr && shards->outcome.outcome == WideCodeOutcome::Done &&
               shards->dataBlocks == taps.Finish()) {
      recovery = EndRecoveryParts(*shards, input);
    } else {
      // Not encoded, or from bytes other than those the split wrote (the source changed while it
      // was read): encoded again from the set's files.
      if (shards != nullptr) {
        RemoveRecoveryParts(*shards);
      }
      recovery = WriteRecoverySet(input, keepGoing, mode, source);
    }
    if (recovery.outcome == WideCodeOutcome::Cancelled) {
      result.outcome = IntegrityOutcome::Cancelled;
      result.path = headPartPath;
      return WithoutStaleChecksumFile(result);
    }
    if (recovery.outcome != WideCodeOutcome::Done) {
      result.outcome = IntegrityOutcome::RecoveryNotWritten;
      result.path = recovery.path;
      return WithoutStaleChecksumFile(result);
    }
    for (std::size_t i = 0; i < recoveryPaths.size(); ++i) {
      checksumFile.Add(ChecksumLine{recovery.digests[i], FileNameOf(recoveryPaths[i])});
    }
  }

  // Put in place last, so a checksum file stands beside a complete set only.
  if (writing) {
    checksumFile.Add(sourceLine);
  }
  if (!writing || !checksumFile.Commit()) {
    result.outcome = IntegrityOutcome::ChecksumNotWritten;
    result.path = result.checksumPath;
    result.error = checksumFile.Error();
    return WithoutStaleChecksumFile(result);
  }
  result.outcome = IntegrityOutcome::Written;
  return result;
}

}  // namespace kelvora
