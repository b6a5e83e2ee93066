#include "engine/ops/join_set.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <vector>

#include "engine/copy/progress_counter.h"
#include "engine/format/partset.h"
#include "engine/fs/file_io.h"
#include "engine/fs/set_files.h"
#include "engine/integrity/stream_hasher.h"
#include "engine/ops/piece_join.h"

namespace kelvora {

namespace {

SetJoinResult& Fail(SetJoinResult& result, JoinOutcome outcome, const std::string& path,
                    int error = 0) {
  result.outcome = outcome;
  result.path = path;
  result.error = error;
  return result;
}

JoinOutcome OutcomeOf(PieceJoinOutcome outcome) {
  switch (outcome) {
    case PieceJoinOutcome::Joined:
      return JoinOutcome::Joined;
    case PieceJoinOutcome::PieceNotOpened:
      return JoinOutcome::PartNotOpened;
    case PieceJoinOutcome::PieceSizeWrong:
    case PieceJoinOutcome::PieceReplaced:
      return JoinOutcome::PartChanged;
    case PieceJoinOutcome::OutputExists:
      return JoinOutcome::OutputExists;
    case PieceJoinOutcome::OutputIsInput:
      return JoinOutcome::OutputIsInput;
    case PieceJoinOutcome::PiecesShared:
      return JoinOutcome::SetFilesShared;
    case PieceJoinOutcome::OutputNotCreated:
      return JoinOutcome::OutputNotCreated;
    case PieceJoinOutcome::ReadFailed:
      return JoinOutcome::ReadFailed;
    case PieceJoinOutcome::WriteFailed:
      return JoinOutcome::WriteFailed;
    case PieceJoinOutcome::Cancelled:
      return JoinOutcome::Cancelled;
    case PieceJoinOutcome::Unverified:
      return JoinOutcome::Unverified;
  }
  return JoinOutcome::WriteFailed;
}

// Checks each file of a set against its checksum file as the join reads it: one read of every
// byte for the copy and the check. Approves the output only when every file listed was read and
// each matched.
class PartChecks final : public JoinTaps {
 public:
  explicit PartChecks(const std::vector<ChecksumLine>& expected) : m_expected(expected) {}

  BlockTap& PartTap(int /*index*/) override {
    EndPart();
    ++m_partsRead;
    return m_part;
  }
  BlockTap& OutputTap() override { return m_output; }

  bool ApproveOutput() override {
    EndPart();
    // A head part whose stored count was changed reads fewer or more files than the set has,
    // and its own bytes differ.
    if (!m_damaged && m_partsRead != m_expected.size()) {
      m_damaged = 0;
    }
    return !m_damaged;
  }

  // The index of the first file read that did not match, once ApproveOutput refused.
  [[nodiscard]] std::size_t Damaged() const { return *m_damaged; }

 private:
  // The output holds the same bytes as the files read, less the head part's header.
  class Unhashed final : public BlockTap {
   public:
    void Take(const char* /*data*/, std::size_t /*count*/) override {}
  };

  // Compares the digest of the part read last, if any, with its line.
  void EndPart() {
    if (m_partsRead == 0 || m_ended == m_partsRead) {
      return;
    }
    const std::size_t index = m_partsRead - 1;
    const Digest digest = m_part.hash.Finish();
    if (!m_damaged && (index >= m_expected.size() || digest != m_expected[index].digest)) {
      m_damaged = index;
    }
    m_ended = m_partsRead;
  }

  const std::vector<ChecksumLine>& m_expected;
  std::optional<std::size_t> m_damaged;
  std::size_t m_partsRead = 0;
  std::size_t m_ended = 0;  // parts whose digest was compared
  HashingTap m_part;
  Unhashed m_output;
};

// The pieces joined by the byte-range join: another tool's set, or any set onto standard output;
// with a checksum file, each piece is checked as it passes, and the file is put in place only
// when all of them match. On standard output a mismatch is told once every byte has passed.
SetJoinResult& JoinPieces(SetJoinResult& result, const FoundSet& set, const JoinOptions& options,
                          ProgressSink& progress, const KeepGoing& keepGoing,
                          const LoadedChecksums* loaded) {
  const std::vector<PieceRange> ranges = RangesOf(set);
  std::optional<PartChecks> checks;
  if (loaded != nullptr) {
    checks.emplace(loaded->checksums.setFiles);
  }
  JoinTaps* taps = checks ? &*checks : nullptr;
  const PieceJoinResult joined =
      options.toStandardOutput
          ? JoinPiecesToStandardOutput(ranges, progress, keepGoing, taps)
          : JoinPiecesToFile(ranges, result.outputPath, options.replace, progress, keepGoing, taps);
  if (joined.outcome == PieceJoinOutcome::Unverified) {
    const std::size_t damaged = checks->Damaged();
    return Fail(result, JoinOutcome::PartDamaged,
                damaged < ranges.size() ? ranges[damaged].path : set.files.front().path);
  }
  // A part of a Kelvora set gone since it was found is missing; one replaced, changed.
  if (set.kind == SetKind::Kelvora && joined.outcome == PieceJoinOutcome::PieceNotOpened) {
    if (joined.error == ENOENT) {
      ++result.missingCount;
      return Fail(result, JoinOutcome::PartsMissing, joined.path, joined.error);
    }
    return Fail(result, JoinOutcome::PartChanged, joined.path, joined.error);
  }
  return Fail(result, OutcomeOf(joined.outcome), joined.path, joined.error);
}

// Checks numbered pieces against their checksum file's list before they are joined: every piece
// it lists is there, and no other. False, with the result's outcome, when not.
bool PiecesAreListed(SetJoinResult& result, const FoundSet& set, const LoadedChecksums& loaded) {
  const std::size_t listed = loaded.setPaths.size();
  if (set.files.size() < listed) {
    result.missingCount = static_cast<int>(listed - set.files.size());
    Fail(result, JoinOutcome::PartsMissing, loaded.setPaths[set.files.size()]);
    return false;
  }
  if (set.files.size() > listed) {
    Fail(result, JoinOutcome::PartDamaged, set.files[listed].path);
    return false;
  }
  return true;
}

// The text of the symbolic link at `path`, or "" when it cannot be read.
std::string LinkTarget(const std::string& path) {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::read_symlink(path, error);
  return error ? std::string() : target.string();
}

}  // namespace

SetJoinResult JoinSet(const std::string& anyFile, const JoinOptions& options,
                      ProgressSink& progress, const KeepGoing& keepGoing) {
  FindOptions find;
  find.givenIsHeadPart = options.givenIsHeadPart;
  SetOnDisk found = FindSetOnDisk(anyFile, find);
  if (!found.lookup.set) {
    SetJoinResult result;
    result.lookup = found.lookup;
    if (options.givenIsHeadPart) {
      return Fail(result,
                  result.lookup.failure == LookupFailure::NotAHeadPart ? JoinOutcome::BadSignature
                                                                       : JoinOutcome::HeadNotOpened,
                  anyFile);
    }
    return Fail(result, JoinOutcome::NotASet, anyFile);
  }
  return JoinFoundSet(found, options, progress, keepGoing);
}

SetJoinResult JoinFoundSet(const SetOnDisk& found, const JoinOptions& options,
                           ProgressSink& progress, const KeepGoing& keepGoing) {
  SetJoinResult result;
  result.lookup = found.lookup;
  if (!result.lookup.set) {
    return Fail(result, JoinOutcome::NotASet, found.reference.path);
  }
  const FoundSet& set = *result.lookup.set;
  const bool kelvora = set.kind == SetKind::Kelvora;
  const std::string& head = set.files.front().path;
  result.partCount = set.inspection.partCount;
  result.rebuiltName = set.inspection.rebuiltName;
  // Nothing outside the set's folder is read as a part.
  std::vector<std::string> dataNames;
  for (const SetFile& file : set.files) {
    dataNames.push_back(file.path);
  }
  if (const std::string link = found.FirstLinkOf(dataNames); !link.empty()) {
    return Fail(result, JoinOutcome::PartIsLink, link, ELOOP);
  }
  if (set.missingCount != 0) {
    result.missingCount = set.missingCount;
    return Fail(result, JoinOutcome::PartsMissing, head);
  }
  if (set.wrongSizedPart) {
    result.wrongSizedPart = set.inspection.wrongSizedPart;
    return Fail(result, JoinOutcome::PartWrongSize, set.wrongSizedPart->path);
  }
  result.size = RebuiltSize(set);

  // The set's reference, as decided where it was found: the checksum file, else the record. A
  // checksum file there that cannot be used is refused, never taken for none.
  const bool kept = kelvora || (set.kind == SetKind::Numbered && set.rebuiltName.has_value());
  const ChecksumFileState fileState = found.checksumFile.state;
  if (kept && options.check && fileState != ChecksumFileState::Loaded &&
      fileState != ChecksumFileState::NotFound) {
    result.checksumPath = found.checksumFile.path;
    result.checksumState = fileState;
    result.strayChecksumNames = found.checksumFile.strayNames;
    return Fail(result, JoinOutcome::ChecksumFileDamaged, found.checksumFile.path,
                found.checksumFile.error);
  }
  const bool checked = kept && options.check && found.HasReference();
  const LoadedChecksums& loaded = found.reference;
  if (checked) {
    result.checkedAgainst = found.trust;
    result.checksumPath = loaded.path;
    result.recordPath = found.trust == SetReference::Record ? found.recordPath : std::string();
    result.recoveryPartCount = static_cast<int>(loaded.recoveryPaths.size());
    result.repairable = result.recoveryPartCount > 0 && found.RecoveryUsable();
    result.rebuiltUnlisted = !loaded.checksums.sourceListed;
  }

  if (checked && !kelvora) {
    if (!PiecesAreListed(result, set, loaded)) {
      return result;
    }
    // The reference counts the pieces: a last one cannot be missing unseen.
    result.lookup.set->warning.clear();
  }
  const LoadedChecksums* checks = checked ? &loaded : nullptr;
  if (options.toStandardOutput) {
    return JoinPieces(result, set, options, progress, keepGoing, checks);
  }
  result.outputPath = options.outputPath                      ? *options.outputPath
                      : checked && !loaded.sourcePath.empty() ? loaded.sourcePath
                                                              : set.rebuiltName.value_or("");
  if (result.outputPath.empty() && !options.outputPath) {
    return Fail(result, JoinOutcome::NoOutputName, head);
  }
  if (LookAtName(result.outputPath, false) == NameKind::Link) {
    result.replacedLink = result.outputPath;
    result.replacedLinkTarget = LinkTarget(result.outputPath);
  } else if (LookAtName(result.outputPath, true) == NameKind::Directory) {
    return Fail(result, JoinOutcome::OutputIsDirectory, result.outputPath, EISDIR);
  }

  // The output may be no file the set owns, whatever replacing allows: looked at once, by the
  // identities of the files as found (a link at the output is replaced, so is no file of them).
  std::vector<std::string> owned = dataNames;
  owned.insert(owned.end(), loaded.recoveryPaths.begin(), loaded.recoveryPaths.end());
  owned.push_back(found.checksumFile.path.empty() ? loaded.path : found.checksumFile.path);
  const std::optional<FileIdentity> existing =
      result.replacedLink.empty() ? IdentifyFile(result.outputPath) : std::nullopt;
  const bool outputThere = existing || !result.replacedLink.empty();
  if (existing && CheckSetFiles(owned, {*existing}).check == SetFilesCheck::HoldsOther) {
    return Fail(result, JoinOutcome::OutputIsInput, result.outputPath);
  }
  if (outputThere && !options.replace) {
    return Fail(result, JoinOutcome::OutputExists, result.outputPath, EEXIST);
  }
  if (!kelvora) {
    return JoinPieces(result, set, options, progress, keepGoing, checks);
  }

  // One join over byte ranges for every kind of set: the files as found, identities and all, so
  // none is looked at again before it is copied. The window's bar counts the format's blocks.
  const std::uint32_t blockCount =
      result.partCount < 1
          ? 1
          : CountProgressBlocks(static_cast<std::uint32_t>(result.partCount),
                                static_cast<std::uint32_t>(set.files.front().size));
  ProgressCounter counter(progress, blockCount, 1.0);
  return JoinPieces(result, set, options, counter, keepGoing, checks);
}

}  // namespace kelvora
