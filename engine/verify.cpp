#include "engine/verify.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "engine/file_io.h"
#include "engine/partset.h"
#include "engine/recovery.h"
#include "engine/set_files.h"
#include "engine/set_header.h"
#include "engine/stream_hasher.h"

namespace kelvora {

namespace {

// A checksum file is a few kilobytes; anything far larger is not one.
constexpr std::uint64_t MAX_CHECKSUM_FILE_SIZE = 4 * 1024 * 1024;
constexpr unsigned MAX_HASH_THREADS = 4;
constexpr std::string_view CHECKSUM_SUFFIX = "sha256";

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::optional<std::string> ReadSmallFile(const std::string& path, bool& missing) {
  InputFile file;
  missing = file.Open(path) != OpenForReading::Opened;
  if (missing || file.Size() > MAX_CHECKSUM_FILE_SIZE) {
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(file.Size()), '\0');
  bool failed = false;
  if (file.Read(text.data(), text.size(), failed) != text.size()) {
    return std::nullopt;
  }
  return text;
}

// True when the names of `checksums` are the names a split of its head part writes, beside a
// checksum file called checksumName.
bool NamesFollowTheSet(const SetChecksums& checksums, const std::string& checksumName) {
  const std::string& head = checksums.setFiles.front().name;
  if (!HasHeadPartExtension(head) || MakeChecksumFileName(head) != checksumName) {
    return false;
  }
  for (std::size_t k = 1; k < checksums.setFiles.size(); ++k) {
    if (checksums.setFiles[k].name != MakeContinuationPartName(head, static_cast<int>(k))) {
      return false;
    }
  }
  for (std::size_t i = 0; i < checksums.recoveryParts.size(); ++i) {
    if (checksums.recoveryParts[i].name != MakeRecoveryPartName(head, static_cast<int>(i + 1))) {
      return false;
    }
  }
  const auto isSetName = [&](const ChecksumLine& line) {
    return line.name == checksums.source.name;
  };
  return checksums.source.name != checksumName &&
         std::none_of(checksums.setFiles.begin(), checksums.setFiles.end(), isSetName) &&
         std::none_of(checksums.recoveryParts.begin(), checksums.recoveryParts.end(), isSetName);
}

// The length of data in file `index` of the set the checksums describe.
std::uint64_t SetFileLength(const SetChecksums& checksums, std::size_t index) {
  const auto sourceSize = static_cast<std::uint32_t>(checksums.sourceSize);
  return index + 1 == checksums.setFiles.size() ? LastPartSize(sourceSize, checksums.partSize)
                                                : checksums.partSize;
}

// Hashes `paths` on a few threads; each entry is the file's state against `expected`. Nothing
// once keepGoing has asked to stop.
std::optional<std::vector<FileState>> CheckFiles(const std::vector<std::string>& paths,
                                                 const std::vector<Digest>& expected,
                                                 const KeepGoing& keepGoing) {
  std::vector<FileState> states(paths.size(), FileState::Missing);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};
  const auto work = [&] {
    for (std::size_t i = next++; i < paths.size() && !stopped; i = next++) {
      const FileHash hash = HashFile(paths[i], keepGoing);
      if (hash.outcome == FileHashOutcome::Cancelled) {
        stopped = true;
        return;
      }
      states[i] = hash.outcome == FileHashOutcome::Missing ? FileState::Missing
                  : hash.outcome == FileHashOutcome::Hashed && hash.digest == expected[i]
                      ? FileState::Good
                      : FileState::Damaged;
    }
  };
  const unsigned threadCount =
      std::clamp(std::thread::hardware_concurrency(), 1U, MAX_HASH_THREADS);
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < threadCount; ++t) {
    threads.emplace_back(work);
  }
  work();
  for (std::thread& thread : threads) {
    thread.join();
  }
  if (stopped) {
    return std::nullopt;
  }
  return states;
}

// The set header a split of sourcePath into partCount files writes.
std::string SplitHeader(const std::string& sourcePath, std::int32_t partCount) {
  const SetHeaderBytes bytes = EncodeSetHeader(
      SetHeader{MakeStoredExtension(sourcePath), static_cast<std::int16_t>(partCount)});
  return std::string(bytes.begin(), bytes.end());
}

// Hashes a join's rebuilt file as it is written, and its head part, whose header the rebuilt
// file does not hold, and approves the rebuilt file only when both match the checksum file. The
// rebuilt file's digest covers every byte of the other parts, so they are hashed one by one only
// when it does not match, to name the damaged one: one pass of SHA-256 over the data, not two.
class ChecksumApproval final : public JoinTaps {
 public:
  ChecksumApproval(const std::string& headPath, const std::string& outputPath,
                   const LoadedChecksums& loaded)
      : m_headPath(headPath), m_outputPath(outputPath), m_loaded(loaded) {}

  BlockTap& PartTap(int index) override {
    ++m_partsRead;
    return index == 0 ? static_cast<BlockTap&>(m_head) : m_unhashed;
  }
  BlockTap& OutputTap() override { return m_output; }

  bool ApproveOutput() override {
    m_head.EndFile();
    m_output.EndFile();
    const Digest head = m_head.Finish().front();
    const Digest output = m_output.Finish().front();
    const std::vector<ChecksumLine>& expected = m_loaded.checksums.setFiles;
    // A head part whose stored count was changed reads fewer or more parts than the set has.
    if (expected.empty() || head != expected.front().digest ||
        m_partsRead != expected.size()) {
      return Refuse(JoinCheck::PartDamaged, m_headPath);
    }
    if (output == m_loaded.checksums.source.digest) {
      return true;
    }
    for (std::size_t i = 1; i < expected.size(); ++i) {
      const FileHash hash = HashFile(m_loaded.setPaths[i]);
      if (hash.outcome != FileHashOutcome::Hashed || hash.digest != expected[i].digest) {
        return Refuse(JoinCheck::PartDamaged, m_loaded.setPaths[i]);
      }
    }
    return Refuse(JoinCheck::RebuiltDiffers, m_outputPath);
  }

  [[nodiscard]] JoinCheck Check() const { return m_check; }
  [[nodiscard]] const std::string& Path() const { return m_path; }

 private:
  // Takes the bytes of the parts after the head part, which the rebuilt file's digest covers.
  class Unhashed final : public BlockTap {
   public:
    void Take(const char* /*data*/, std::size_t /*count*/) override {}
  };

  bool Refuse(JoinCheck check, const std::string& path) {
    m_check = check;
    m_path = path;
    return false;
  }

  const std::string& m_headPath;
  const std::string& m_outputPath;
  const LoadedChecksums& m_loaded;
  StreamHasher m_head;
  StreamHasher m_output;
  Unhashed m_unhashed;
  std::size_t m_partsRead = 0;
  JoinCheck m_check = JoinCheck::Verified;
  std::string m_path;
};

// A split that wrote its set but not its checksum file must not leave the checksum file of an
// earlier set of that name (replaced with --force) beside it: it would call the new set damaged,
// and a repair would rebuild the old set's files over it.
IntegritySplitResult WithoutStaleChecksumFile(const IntegritySplitResult& result) {
  static_cast<void>(RemoveFile(result.checksumPath));
  return result;
}

}  // namespace

std::string FindChecksumFile(const std::string& anyFile) {
  return EndsWith(anyFile, CHECKSUM_SUFFIX) ? anyFile : MakeChecksumFileName(anyFile);
}

LoadedChecksums LoadChecksums(const std::string& checksumPath) {
  LoadedChecksums loaded;
  loaded.path = checksumPath;
  bool missing = false;
  const std::optional<std::string> text = ReadSmallFile(checksumPath, missing);
  if (missing) {
    loaded.state = ChecksumFileState::NotFound;
    return loaded;
  }
  loaded.state = ChecksumFileState::Damaged;
  if (!text) {
    return loaded;
  }
  if (!HasChecksumFileHeading(*text)) {
    loaded.state = ChecksumFileState::Foreign;
    return loaded;
  }
  std::optional<SetChecksums> parsed = ParseChecksumFile(*text);
  if (!parsed || !NamesFollowTheSet(*parsed, FileNameOf(checksumPath)) || parsed->partSize == 0 ||
      parsed->sourceSize > MAX_SOURCE_SIZE ||
      CountParts(static_cast<std::uint32_t>(parsed->sourceSize), parsed->partSize) !=
          parsed->setFiles.size()) {
    return loaded;
  }
  loaded.state = ChecksumFileState::Loaded;
  loaded.checksums = std::move(*parsed);
  const std::string folder = FolderOf(checksumPath);
  for (const ChecksumLine& line : loaded.checksums.setFiles) {
    loaded.setPaths.push_back(folder + line.name);
  }
  for (const ChecksumLine& line : loaded.checksums.recoveryParts) {
    loaded.recoveryPaths.push_back(folder + line.name);
  }
  loaded.sourcePath = folder + loaded.checksums.source.name;
  return loaded;
}

SetVerification VerifySet(const LoadedChecksums& loaded, const KeepGoing& keepGoing) {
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
  const std::optional<std::vector<FileState>> checked = CheckFiles(paths, expected, keepGoing);
  SetVerification verification;
  if (!checked) {
    verification.outcome = VerificationOutcome::Cancelled;
    return verification;
  }
  const std::vector<FileState>& states = *checked;
  for (std::size_t i = 0; i + 1 < paths.size(); ++i) {
    auto& group = i < loaded.setPaths.size() ? verification.setFiles : verification.recoveryParts;
    group.push_back(CheckedFile{paths[i], states[i]});
    if (states[i] != FileState::Good) {
      ++verification.lostCount;
    }
  }
  verification.source = CheckedFile{paths.back(), states.back()};
  return verification;
}

RepairResult RepairSet(const LoadedChecksums& loaded, const SetVerification& verification,
                       const KeepGoing& keepGoing) {
  RepairResult result;
  // A file that was not hashed would count as missing and be rebuilt.
  if (verification.outcome == VerificationOutcome::Cancelled) {
    result.outcome = RepairOutcome::Cancelled;
    return result;
  }
  result.lostCount = verification.lostCount;
  result.recoveryCount = static_cast<int>(verification.recoveryParts.size());
  if (verification.SetIsWhole()) {
    result.outcome = RepairOutcome::NothingToRepair;
    return result;
  }
  if (!verification.Repairable()) {
    result.outcome = RepairOutcome::TooManyLost;
    return result;
  }

  const SetChecksums& checksums = loaded.checksums;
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
  std::vector<std::unique_ptr<ReplacementFile>> replacements;
  std::vector<OutputFile*> outputs;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i]->state == FileState::Good) {
      continue;
    }
    lost.push_back(static_cast<int>(i));
    replacements.push_back(std::make_unique<ReplacementFile>());
    if (!replacements.back()->Create(files[i]->path)) {
      result.outcome = RepairOutcome::RebuildFailed;
      result.path = files[i]->path;
      return result;
    }
    outputs.push_back(&replacements.back()->File());
  }

  // Until they are committed, the replacements' destructors remove every rebuilt file.
  const RecoveryResult rebuilt = RebuildShards(shards, static_cast<int>(checksums.setFiles.size()),
                                               lost, outputs, checksums.partSize, keepGoing);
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
    if (rebuilt.digests[i] != expected[static_cast<std::size_t>(lost[i])]) {
      result.outcome = RepairOutcome::RebuiltDiffers;
      result.path = files[static_cast<std::size_t>(lost[i])]->path;
      return result;
    }
  }
  for (std::size_t i = 0; i < lost.size(); ++i) {
    const std::string& target = files[static_cast<std::size_t>(lost[i])]->path;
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

SetCheck VerifySetOf(const std::string& anyFile, const KeepGoing& keepGoing) {
  SetCheck check;
  check.loaded = LoadChecksums(FindChecksumFile(anyFile));
  if (check.loaded.state == ChecksumFileState::Loaded) {
    check.verification = VerifySet(check.loaded, keepGoing);
  }
  return check;
}

SetRepair RepairSetOf(const std::string& anyFile, const KeepGoing& keepGoing) {
  SetRepair repair;
  static_cast<SetCheck&>(repair) = VerifySetOf(anyFile, keepGoing);
  if (repair.loaded.state == ChecksumFileState::Loaded) {
    repair.repair = RepairSet(repair.loaded, repair.verification, keepGoing);
  }
  return repair;
}

IntegritySplitResult SplitWithChecksums(const std::string& sourcePath,
                                        const std::string& headPartPath, std::uint32_t sourceSize,
                                        std::uint32_t partSize, std::int32_t partCount,
                                        int recoveryCount, ProgressSink& progress,
                                        CreateMode mode) {
  IntegritySplitResult result;
  result.checksumPath = MakeChecksumFileName(headPartPath);
  std::vector<std::string> recoveryPaths;
  for (int i = 1; i <= recoveryCount; ++i) {
    recoveryPaths.push_back(MakeRecoveryPartName(headPartPath, i));
  }
  std::vector<std::string> setPaths{headPartPath};
  for (std::int32_t k = 1; k < partCount; ++k) {
    setPaths.push_back(MakeContinuationPartName(headPartPath, k));
  }

  // The files this adds to the set are held to the set's own rules.
  std::vector<std::string> everyFile = setPaths;
  everyFile.insert(everyFile.end(), recoveryPaths.begin(), recoveryPaths.end());
  everyFile.push_back(result.checksumPath);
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

  SplitHasher hasher(partSize, SplitHeader(sourcePath, partCount));
  const SplitResult split =
      SplitFile(sourcePath, headPartPath, sourceSize, partSize, partCount, progress, &hasher, mode);
  result.split = split.outcome;
  result.path = split.path;
  result.error = split.error;
  const SplitHasher::Digests digests = hasher.Finish();
  if (result.split != SplitOutcome::SplitDone) {
    result.outcome = IntegrityOutcome::SplitFailed;
    return result;
  }

  SetChecksums checksums;
  checksums.partSize = partSize;
  checksums.sourceSize = sourceSize;
  for (std::size_t k = 0; k < setPaths.size(); ++k) {
    checksums.setFiles.push_back(ChecksumLine{digests.files.at(k), FileNameOf(setPaths[k])});
  }
  checksums.source = ChecksumLine{digests.whole, FileNameOf(sourcePath)};

  if (recoveryCount > 0) {
    std::vector<ShardFile> shards;
    for (std::size_t k = 0; k < setPaths.size(); ++k) {
      shards.push_back(ShardFile{setPaths[k], SetFileLength(checksums, k)});
    }
    const RecoveryResult recovery = WriteRecoveryParts(
        shards, recoveryPaths, partSize, [&progress] { return !progress.CancelRequested(); }, mode,
        source);
    if (recovery.outcome == RecoveryOutcome::Cancelled) {
      result.outcome = IntegrityOutcome::Cancelled;
      result.path = headPartPath;
      return WithoutStaleChecksumFile(result);
    }
    if (recovery.outcome != RecoveryOutcome::Done) {
      result.outcome = IntegrityOutcome::RecoveryNotWritten;
      result.path = recovery.path;
      return WithoutStaleChecksumFile(result);
    }
    for (std::size_t i = 0; i < recoveryPaths.size(); ++i) {
      checksums.recoveryParts.push_back(
          ChecksumLine{recovery.digests[i], FileNameOf(recoveryPaths[i])});
    }
  }

  // Written last, so a checksum file stands beside a complete set only.
  const std::string text = FormatChecksumFile(checksums);
  OutputFile checksumFile;
  if (!checksumFile.Create(result.checksumPath, mode, source) ||
      !checksumFile.Write(text.data(), text.size()) || !checksumFile.Close()) {
    result.outcome = IntegrityOutcome::ChecksumNotWritten;
    result.path = result.checksumPath;
    return WithoutStaleChecksumFile(result);
  }
  result.outcome = IntegrityOutcome::Written;
  return result;
}

VerifiedJoinResult JoinAndVerify(const std::string& headPath, const std::string& outputPath,
                                 const LoadedChecksums& loaded, ProgressSink& progress) {
  VerifiedJoinResult result;
  std::vector<std::string> inputs = loaded.setPaths;
  inputs.insert(inputs.end(), loaded.recoveryPaths.begin(), loaded.recoveryPaths.end());
  inputs.push_back(loaded.path);
  const std::optional<FileIdentity> output = IdentifyFile(outputPath);
  if (output && CheckSetFiles(inputs, {*output}).check == SetFilesCheck::HoldsOther) {
    result.check = JoinCheck::JoinFailed;
    result.join.outcome = JoinOutcome::OutputIsInput;
    result.join.path = outputPath;
    return result;
  }
  ChecksumApproval approval(headPath, outputPath, loaded);
  result.join = JoinPartSet(headPath, outputPath, progress, &approval);
  switch (result.join.outcome) {
    case JoinOutcome::Joined:
      result.check = JoinCheck::Verified;
      break;
    case JoinOutcome::Unverified:
      result.check = approval.Check();
      result.path = approval.Path();
      break;
    default:
      result.check = JoinCheck::JoinFailed;
      break;
  }
  return result;
}

}  // namespace kelvora
