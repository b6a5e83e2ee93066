#include "engine/ops/split_set.h"

#include <cerrno>
#include <optional>

#include "engine/format/set_names.h"
#include "engine/fs/file_io.h"
#include "engine/fs/set_files.h"
#include "engine/integrity/checksum.h"
#include "engine/ops/checked_split.h"

namespace kelvora {

namespace {

SplitResult Failure(SplitOutcome outcome, const std::string& path, int error = 0) {
  return SplitResult{outcome, path, error};
}

// Every name a split to headPartPath writes or removes: the set's files, then the names of an
// earlier set of that name.
std::vector<std::string> NamesSplitTouches(const std::string& headPartPath, std::int32_t partCount,
                                           int recoveryCount) {
  std::vector<std::string> names = NamesOfSet(headPartPath, partCount, recoveryCount).DataFiles();
  const std::vector<std::string> earlier = EarlierSetNames(headPartPath, partCount);
  names.insert(names.end(), earlier.begin(), earlier.end());
  return names;
}

}  // namespace

std::optional<std::string> FirstLinkAtSetName(const std::string& headPartPath,
                                              std::int32_t partCount, int recoveryCount) {
  for (const std::string& name : NamesSplitTouches(headPartPath, partCount, recoveryCount)) {
    if (LookAtName(name, false) == NameKind::Link) {
      return name;
    }
  }
  return std::nullopt;
}

SplitResult SplitSet(const std::string& sourcePath, const std::string& headPartPath,
                     std::uint32_t sourceSize, std::uint32_t partSize, std::int32_t partCount,
                     const SplitOptions& options, ProgressSink& progress,
                     const KeepGoing& keepGoing, InputFile* opened) {
  const int recoveryCount = options.writeChecksums ? options.recoveryCount : 0;
  const SetNames names = NamesOfSet(headPartPath, partCount, recoveryCount);
  const std::vector<std::string> dataFiles = names.DataFiles();
  const std::vector<std::string> earlier = EarlierSetNames(headPartPath, partCount);
  const std::vector<std::string> everyName =
      NamesSplitTouches(headPartPath, partCount, recoveryCount);

  std::vector<FileIdentity> source;
  if (const std::optional<FileIdentity> identity =
          opened != nullptr ? opened->Identity() : IdentifyFile(sourcePath)) {
    source.push_back(*identity);
  }
  const SetFilesReport files = CheckSetFiles(everyName, source);
  if (files.check == SetFilesCheck::HoldsOther) {
    return Failure(SplitOutcome::WouldOverwriteSource, files.path);
  }
  // Nothing is written through a symbolic link at a name of the set, and a link is not removed.
  if (const std::optional<std::string> link =
          FirstLinkAtSetName(headPartPath, partCount, recoveryCount)) {
    return Failure(
        *link == headPartPath ? SplitOutcome::OutputNotCreated : SplitOutcome::PartNotCreated,
        *link, ELOOP);
  }
  if (!options.replace) {
    // The checksum file and recovery parts of an earlier set would describe this one wrongly:
    // they are files this split replaces.
    const std::vector<std::string> integrityNames(earlier.begin(),
                                                  earlier.begin() + 1 + MAX_RECOVERY_NAMES);
    for (const auto* group : {&dataFiles, &integrityNames}) {
      for (const std::string& name : *group) {
        if (LookAtName(name, false) != NameKind::Nothing) {
          return Failure(SplitOutcome::OutputExists, name, EEXIST);
        }
      }
    }
  }
  // Before the first byte is written: no checksum file, recovery part or extra part of an
  // earlier set stays to describe this one. Pipes and devices there are left to be written.
  for (const std::string& name : earlier) {
    if (LookAtName(name, false) == NameKind::RegularFile && !RemoveFile(name)) {
      return Failure(SplitOutcome::PartNotCreated, name, errno);
    }
  }

  const CreateMode mode = options.replace ? CreateMode::ReplaceInSet : CreateMode::New;
  if (!options.writeChecksums) {
    return SplitFile(sourcePath, headPartPath, sourceSize, partSize, partCount, progress, keepGoing,
                     nullptr, mode, opened);
  }
  const IntegritySplitResult written =
      SplitWithChecksums(sourcePath, headPartPath, sourceSize, partSize, partCount, recoveryCount,
                         progress, keepGoing, mode, opened);
  switch (written.outcome) {
    case IntegrityOutcome::Written:
      return SplitResult{};
    case IntegrityOutcome::SplitFailed: {
      SplitResult failed = Failure(written.split, written.path, written.error);
      failed.wroteFiles = written.wroteFiles;
      return failed;
    }
    case IntegrityOutcome::SameFileTwice:
      return Failure(SplitOutcome::SetFilesShared, written.path);
    case IntegrityOutcome::RecoveryNotWritten:
      return Failure(SplitOutcome::RecoveryNotWritten, written.path, written.error);
    case IntegrityOutcome::ChecksumNotWritten:
      return Failure(SplitOutcome::ChecksumNotWritten, written.path, written.error);
    case IntegrityOutcome::Cancelled:
      return Failure(SplitOutcome::CancelledAfterSet, written.path);
  }
  return Failure(SplitOutcome::WriteFailed, headPartPath);
}

}  // namespace kelvora
