#include "engine/ops/protect.h"

#include <algorithm>

#include "engine/format/path_names.h"
#include "engine/format/set_names.h"
#include "engine/fs/file_io.h"
#include "engine/fs/set_files.h"
#include "engine/integrity/checksum_writer.h"
#include "engine/integrity/digest.h"
#include "engine/ops/piece_set.h"
#include "engine/recovery/recovery_set.h"

namespace kelvora {

namespace {

constexpr std::size_t READ_BYTES = std::size_t{1} << 20;

ProtectResult& Fail(ProtectResult& result, ProtectOutcome outcome, const std::string& path = {},
                    int error = 0) {
  result.outcome = outcome;
  result.path = path;
  result.error = error;
  return result;
}

// The digests a checksum file records: each file of the set, and the file it rebuilds.
struct SetDigests {
  std::vector<Digest> files;
  Digest source{};
  std::uint64_t sourceSize = 0;
};

// Hashes each file of `set` and, from the same reads, the file its ranges rebuild.
std::optional<SetDigests> HashSet(const FoundSet& set, ProgressSink& progress,
                                  const KeepGoing& keepGoing, ProtectResult& result) {
  const std::vector<PieceRange> ranges = RangesOf(set);
  SetDigests digests;
  Sha256 whole;
  std::vector<char> buffer(READ_BYTES);
  std::uint64_t done = 0;
  const std::uint64_t total = RebuiltSize(set);
  for (std::size_t i = 0; i < set.files.size(); ++i) {
    InputFile file;
    if (file.OpenInSet(set.files[i].path) != OpenForReading::Opened) {
      Fail(result, ProtectOutcome::ReadFailed, set.files[i].path, file.Error());
      return std::nullopt;
    }
    Sha256 own;
    const std::uint64_t skip = i < ranges.size() ? ranges[i].offset : 0;
    for (std::uint64_t at = 0; at < file.Size();) {
      if (!GoOn(keepGoing)) {
        Fail(result, ProtectOutcome::Cancelled);
        return std::nullopt;
      }
      bool failed = false;
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::uint64_t>(buffer.size(), at < skip ? skip - at : file.Size() - at));
      if (file.ReadAt(at, buffer.data(), want, failed) != want) {
        Fail(result, ProtectOutcome::ReadFailed, set.files[i].path, file.Error());
        return std::nullopt;
      }
      own.Update(buffer.data(), want);
      if (at >= skip) {
        whole.Update(buffer.data(), want);
        done += want;
        progress.Moved(done, total, set.files[i].path);
      }
      at += want;
    }
    digests.files.push_back(own.Finish());
  }
  digests.source = whole.Finish();
  digests.sourceSize = total;
  return digests;
}

ProtectResult& WriteRecoveryParts(const SetOnDisk& found, const ProtectOptions& options,
                                  ProgressSink& progress, const KeepGoing& keepGoing,
                                  ProtectResult& result) {
  const FoundSet& set = *found.lookup.set;
  if (set.kind == SetKind::Alphabetic) {
    return Fail(result, ProtectOutcome::NoRecoveryNames, set.files.front().path);
  }
  const std::string checksumPath = found.reference.path;
  for (const std::string& path : RecoveryPartsBeside(checksumPath)) {
    if (LookAtName(path, false) != NameKind::Nothing) {
      return Fail(result, ProtectOutcome::AlreadyProtected, path);
    }
  }
  const auto fileCount = static_cast<int>(set.files.size());
  const int count = RecoveryPartsFor(options.amount, fileCount);
  const bool pieces = set.kind == SetKind::Numbered;
  const std::uint64_t partSize = set.files.front().size;
  if (count <= 0 || count > MaxRecoveryParts(fileCount) ||
      (pieces && !RecoveryFits(set.files.size(), count, partSize))) {
    return Fail(result, ProtectOutcome::BadAmount, set.files.front().path);
  }

  SetDigests digests;
  if (found.trust == SetReference::ChecksumFile) {
    for (const ChecksumLine& line : found.reference.checksums.setFiles) {
      digests.files.push_back(line.digest);
    }
    digests.source = found.reference.checksums.source.digest;
    digests.sourceSize = RebuiltSize(set);
  } else if (std::optional<SetDigests> hashed = HashSet(set, progress, keepGoing, result)) {
    digests = std::move(*hashed);
  } else {
    return result;
  }
  const std::string sourceName = found.trust == SetReference::ChecksumFile
                                     ? found.reference.checksums.source.name
                                     : FileNameOf(set.rebuiltName.value_or(""));

  RecoverySetInput input;
  for (std::size_t k = 0; k < set.files.size(); ++k) {
    input.data.push_back(WideShard{set.files[k].path, set.files[k].size});
    input.digests.push_back(digests.files[k]);
  }
  input.sourceName = sourceName;
  input.sourceSize = digests.sourceSize;
  input.sourceDigest = digests.source;
  input.shardSize = partSize;
  for (int index = 1; index <= count; ++index) {
    input.recoveryPaths.push_back(pieces ? MakePieceRecoveryPartName(*set.rebuiltName, index)
                                         : MakeRecoveryPartName(set.files.front().path, index));
  }
  const WideCodeResult recovery = WriteRecoverySet(input, keepGoing, CreateMode::New);
  if (recovery.outcome != WideCodeOutcome::Done) {
    return Fail(result,
                recovery.outcome == WideCodeOutcome::Cancelled ? ProtectOutcome::Cancelled
                                                               : ProtectOutcome::RecoveryNotWritten,
                recovery.path);
  }

  // The checksum file, with the recovery parts' lines, put in place last.
  ChecksumFileWriter checksumFile;
  bool written = checksumFile.Create(checksumPath, Replacing::Allowed);
  if (written) {
    for (std::size_t k = 0; k < set.files.size(); ++k) {
      checksumFile.Add(ChecksumLine{digests.files[k], FileNameOf(set.files[k].path)});
    }
    for (std::size_t i = 0; i < input.recoveryPaths.size(); ++i) {
      checksumFile.Add(ChecksumLine{recovery.digests[i], FileNameOf(input.recoveryPaths[i])});
    }
    checksumFile.Add(ChecksumLine{digests.source, sourceName});
    written = checksumFile.Commit();
  }
  if (!written) {
    for (const std::string& path : input.recoveryPaths) {
      static_cast<void>(RemoveFile(path));
    }
    return Fail(result, ProtectOutcome::ChecksumNotWritten, checksumPath, checksumFile.Error());
  }
  result.written = input.recoveryPaths;
  result.written.push_back(checksumPath);
  result.recoveryParts = count;
  return result;
}

ProtectResult& WritePar2Set(const FoundSet& set, const ProtectOptions& options,
                            ProgressSink& progress, const KeepGoing& keepGoing,
                            ProtectResult& result) {
  if (options.amount.value <= 0) {
    return Fail(result, ProtectOutcome::BadAmount, Par2IndexOf(set));
  }
  result.par2 = CreatePar2OfSet(set, options.amount, options.par2BlockSize, options.tuning,
                                progress, keepGoing);
  if (result.par2.outcome == par2::Par2CreateOutcome::Exists) {
    return Fail(result, ProtectOutcome::AlreadyProtected, result.par2.path);
  }
  if (result.par2.outcome == par2::Par2CreateOutcome::Cancelled) {
    return Fail(result, ProtectOutcome::Cancelled);
  }
  if (result.par2.outcome != par2::Par2CreateOutcome::Created) {
    return Fail(result, ProtectOutcome::Par2Failed, result.par2.path, result.par2.error);
  }
  result.written = result.par2.written;
  return result;
}

}  // namespace

par2::Par2CreateResult CreatePar2OfSet(const FoundSet& set, const RecoveryRequest& amount,
                                       std::uint64_t blockSize, const par2::Par2Tuning& tuning,
                                       ProgressSink& progress, const KeepGoing& keepGoing) {
  const std::string index = Par2IndexOf(set);
  par2::Par2CreateOptions create;
  create.folder = FolderOf(index);
  create.setName = par2::SetBaseName(FileNameOf(index));
  for (const SetFile& file : set.files) {
    create.files.push_back(FileNameOf(file.path));
  }
  create.sliceSize = blockSize;
  if (amount.percent) {
    create.redundancyPercent = static_cast<std::uint32_t>(amount.value);
  } else {
    create.recoveryCount = static_cast<std::uint32_t>(amount.value);
  }
  create.tuning = tuning;
  return par2::CreatePar2Set(create, progress, keepGoing);
}

void RemovePar2Set(const std::string& indexPath) {
  const std::string folder = FolderOf(indexPath);
  const std::string base = par2::SetBaseName(FileNameOf(indexPath));
  for (const std::string& name : ListDirectory(folder.empty() ? "." : folder)) {
    if ((name == FileNameOf(indexPath) || par2::IsVolumeName(name, base)) &&
        LookAtName(folder + name, false) == NameKind::RegularFile) {
      static_cast<void>(RemoveFile(folder + name));
    }
  }
}

ProtectResult ProtectSet(const std::string& anyFile, const ProtectOptions& options,
                         ProgressSink& progress, const KeepGoing& keepGoing) {
  ProtectResult result;
  const SetOnDisk found = FindSetOnDisk(anyFile);
  result.check.found = found;
  result.check.loaded = found.reference;
  if (!found.lookup.set) {
    return Fail(result, ProtectOutcome::NotASet, anyFile);
  }
  const FoundSet& set = *found.lookup.set;
  if (set.missingCount > 0 || set.wrongSizedPart) {
    return Fail(result, ProtectOutcome::FilesMissing, set.files.front().path);
  }
  if (!found.links.empty()) {
    return Fail(result, ProtectOutcome::FileIsLink, found.links.front());
  }
  const ChecksumFileState state = found.checksumFile.state;
  if (state != ChecksumFileState::Loaded && state != ChecksumFileState::NotFound) {
    result.check.loaded = found.checksumFile;
    return Fail(result, ProtectOutcome::ChecksumUnusable, found.checksumFile.path);
  }
  if (found.HasReference()) {
    result.check = VerifyFoundSet(found, progress, keepGoing);
    if (result.check.verification.outcome == VerificationOutcome::Cancelled) {
      return Fail(result, ProtectOutcome::Cancelled);
    }
    if (!result.check.verification.SetIsWhole()) {
      return Fail(result, ProtectOutcome::DoesNotVerify, found.reference.path);
    }
  }
  return options.kind == ProtectKind::Par2
             ? WritePar2Set(set, options, progress, keepGoing, result)
             : WriteRecoveryParts(found, options, progress, keepGoing, result);
}

}  // namespace kelvora
