/*
 * Splits a file into a part set and records the result in a checksum file. The paths are checked
 * before anything is written; then SplitFile writes the parts and feeds the hasher in the same
 * pass, recovery parts are made from the finished files, and the checksum file follows. The stages
 * share one result and the first failure returns at once, so its outcome and path tell where the
 * work stopped.
 */
#include "engine/checked_split.h"

#include "engine/checksum_load.h"
#include "engine/file_io.h"
#include "engine/partset.h"
#include "engine/recovery.h"
#include "engine/set_files.h"
#include "engine/set_names.h"
#include "engine/stream_hasher.h"

namespace kelvora {

namespace {

// A split that wrote its set but not its checksum file must not leave the checksum file of an
// earlier set of that name (replaced with --force) beside it: it would call the new set damaged,
// and a repair would rebuild the old set's files over it.
IntegritySplitResult WithoutStaleChecksumFile(const IntegritySplitResult& result) {
  // The removal's own outcome is dropped: there may be no such file, and the caller needs the
  // failure already held in the result.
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
  // Stays empty when the source cannot be identified. The same list goes on to WriteRecoveryParts
  // and to the checksum file's Create, since SplitFile does not write those files.
  std::vector<FileIdentity> source;
  if (const std::optional<FileIdentity> identity = IdentifyFile(sourcePath)) {
    source.push_back(*identity);
  }
  const SetFilesReport files = CheckSetFiles(everyFile, source);
  // These refusals return without WithoutStaleChecksumFile: nothing has been written yet, and the
  // checksum path may itself be another name of the source, which a removal would hit.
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

  SplitHasher hasher;
  const SplitResult split =
      SplitFile(sourcePath, headPartPath, sourceSize, partSize, partCount, progress, keepGoing,
                &hasher, mode);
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
  // Keeps the order of DataFiles, because ParseChecksumFile tells set files from recovery parts by
  // position alone. Digest k must belong to path k.
  for (std::size_t k = 0; k < setPaths.size(); ++k) {
    checksums.setFiles.push_back(ChecksumLine{digests.files.at(k), FileNameOf(setPaths[k])});
  }
  checksums.source = ChecksumLine{digests.whole, FileNameOf(sourcePath)};

  if (recoveryCount > 0) {
    // SetFileLength works from the figures in checksums, so these must be filled in first. The
    // last file may be shorter than partSize, which is why each shard carries its own length.
    std::vector<ShardFile> shards;
    for (std::size_t k = 0; k < setPaths.size(); ++k) {
      shards.push_back(ShardFile{setPaths[k], SetFileLength(checksums, k)});
    }
    const RecoveryResult recovery =
        WriteRecoveryParts(shards, recoveryPaths, partSize, keepGoing, mode, source);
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
  // The first step that fails skips the rest. Close is tested as well, because a write error may
  // show only then.
  if (!checksumFile.Create(result.checksumPath, mode, source) ||
      !checksumFile.Write(text.data(), text.size()) || !checksumFile.Close()) {
    result.outcome = IntegrityOutcome::ChecksumNotWritten;
    result.path = result.checksumPath;
    result.error = checksumFile.Error();
    return WithoutStaleChecksumFile(result);
  }
  result.outcome = IntegrityOutcome::Written;
  return result;
}

}  // namespace kelvora
