/*
 * Guards a split by looking at every name it is about to write before anything is written, then
 * hands the work to SplitFile or SplitWithChecksums. The outcome of the checksum route is
 * translated case by case into a SplitResult that carries the path concerned.
 */
#include "engine/split_set.h"

#include <optional>

#include "engine/file_io.h"
#include "engine/set_names.h"
#include "engine/verify.h"

namespace kelvora {

namespace {

SplitResult Failure(SplitOutcome outcome, const std::string& path, int error = 0) {
  return SplitResult{outcome, path, error};
}

}  // namespace

SplitResult SplitSet(const std::string& sourcePath, const std::string& headPartPath,
                     std::uint32_t sourceSize, std::uint32_t partSize, std::int32_t partCount,
                     const SplitOptions& options, ProgressSink& progress) {
  const int recoveryCount = options.writeChecksums ? options.recoveryCount : 0;
  const SetNames names = NamesOfSet(headPartPath, partCount, recoveryCount);
  // Without checksums only the data files are checked, so an existing checksum file does not block
  // the split.
  const std::vector<std::string> targets =
      options.writeChecksums ? names.All() : names.DataFiles();
  const std::optional<FileIdentity> source = IdentifyFile(sourcePath);
  for (const std::string& name : targets) {
    const std::optional<FileIdentity> existing = IdentifyFile(name);
    // Two empty optionals compare equal, so without the first test a missing source would match
    // every name not yet on disk. This comes before the replace test because permission to replace
    // never covers the source.
    if (existing && existing == source) {
      return Failure(SplitOutcome::WouldOverwriteSource, name);
    }
    if (existing && !options.replace) {
      return Failure(SplitOutcome::OutputExists, name, EEXIST);
    }
  }
  if (!options.writeChecksums) {
    return SplitFile(sourcePath, headPartPath, sourceSize, partSize, partCount, progress);
  }
  const IntegritySplitResult written = SplitWithChecksums(
      sourcePath, headPartPath, sourceSize, partSize, partCount, recoveryCount, progress);
  switch (written.outcome) {
    case IntegrityOutcome::Written:
      return SplitResult{};
    case IntegrityOutcome::SplitFailed:
      return Failure(written.split, written.path, written.error);
    case IntegrityOutcome::SameFileTwice:
      return Failure(SplitOutcome::SetFilesShared, written.path);
    case IntegrityOutcome::RecoveryNotWritten:
      return Failure(SplitOutcome::RecoveryNotWritten, written.path);
    case IntegrityOutcome::ChecksumNotWritten:
      return Failure(SplitOutcome::ChecksumNotWritten, written.path);
    case IntegrityOutcome::Cancelled:
      return Failure(SplitOutcome::CancelledAfterSet, written.path);
  }
  // Reached only if the outcome matches none of the cases above.
  return Failure(SplitOutcome::WriteFailed, headPartPath);
}

}  // namespace kelvora
