#include "engine/checked_split.h"

#include "engine/checksum_load.h"
#include "engine/checksum_writer.h"
#include "engine/file_io.h"
#include "engine/partset.h"
#include "engine/recovery_set.h"
#include "engine/set_files.h"
#include "engine/set_names.h"
#include "engine/stream_hasher.h"

namespace kelvora {

namespace {

// A split that wrote its set but not its checksum file must not leave the checksum file of an
// earlier set of that name (replaced with --force) beside it: it would call the new set damaged,
// and a repair would rebuild the old set's files over it.
IntegritySplitResult WithoutStaleChecksumFile(const IntegritySplitResult& result) {
  static_cast<void>(RemoveFile(result.checksumPath));
  return result;
}

}  // namespace

IntegritySplitResult SplitWithChecksums(const std::string& sourcePath,
                                        const std::string& headPartPath, std::uint32_t sourceSize,
                                        std::uint32_t partSize, std::int32_t partCount,
                                        int recoveryCount, ProgressSink& progress,
                                        const KeepGoing& keepGoing, CreateMode mode) {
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
  const SplitResult split =
      SplitFile(sourcePath, headPartPath, sourceSize, partSize, partCount, progress, keepGoing,
                &hasher, mode);
  result.split = split.outcome;
  result.path = split.path;
  result.error = split.error;
  const Digest whole = hasher.Finish();
  if (result.split != SplitOutcome::SplitDone) {
    result.outcome = IntegrityOutcome::SplitFailed;
    return result;
  }

  const ChecksumLine sourceLine{whole, FileNameOf(sourcePath)};
  if (recoveryCount > 0) {
    RecoverySetInput input;
    for (std::size_t k = 0; k < setPaths.size(); ++k) {
      input.data.push_back(WideShard{setPaths[k], k + 1 < setPaths.size()
                                                      ? partSize
                                                      : LastPartSize(sourceSize, partSize)});
      input.digests.push_back(fileDigests[k]);
    }
    input.sourceName = sourceLine.name;
    input.sourceSize = sourceSize;
    input.sourceDigest = sourceLine.digest;
    input.shardSize = partSize;
    input.recoveryPaths = recoveryPaths;
    const WideCodeResult recovery = WriteRecoverySet(input, keepGoing, mode, source);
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
