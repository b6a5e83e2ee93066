#include "engine/ops/join_set.h"

#include <cerrno>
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

// Joins the set's ranges through the one join, each piece checked as it passes when `loaded` is
// given (or by `taps` in its place), the file put in place only when all of them match. On
// standard output a mismatch is told once every byte has passed.
SetJoinResult& JoinRanges(SetJoinResult& result, const SetOnDisk& found, const JoinOptions& options,
                          ProgressSink& progress, const KeepGoing& keepGoing,
                          const LoadedChecksums* loaded, JoinTaps* taps) {
  const FoundSet& set = *found.lookup.set;
  const std::vector<PieceRange> ranges = RangesOf(set);
  std::optional<PartChecks> checks;
  if (loaded != nullptr) {
    checks.emplace(loaded->checksums.setFiles);
    taps = &*checks;
  }
  const JoinResult joined =
      options.toStandardOutput
          ? JoinPiecesToStandardOutput(ranges, progress, keepGoing, taps, found.sidecars)
          : JoinPiecesToFile(ranges, result.outputPath, options.replace, progress, keepGoing, taps,
                             found.sidecars);
  if (joined.outcome == JoinOutcome::Unverified && checks) {
    const std::size_t damaged = checks->Damaged();
    return Fail(result, JoinOutcome::PartDamaged,
                damaged < ranges.size() ? ranges[damaged].path : set.files.front().path);
  }
  // A part of a Kelvora set gone since it was found is missing; one that no longer opens as the
  // file it was, changed.
  if (set.kind == SetKind::Kelvora && joined.outcome == JoinOutcome::PartNotOpened) {
    if (joined.error == ENOENT) {
      ++result.missingCount;
      return Fail(result, JoinOutcome::PartsMissing, joined.path, joined.error);
    }
    return Fail(result, JoinOutcome::PartChanged, joined.path, joined.error);
  }
  result.expectedSize = joined.expectedSize;
  return Fail(result, joined.outcome, joined.path, joined.error);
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

}  // namespace

SetJoinResult JoinSet(const std::string& anyFile, const JoinOptions& options,
                      ProgressSink& progress, const KeepGoing& keepGoing) {
  FindOptions find;
  find.givenIsHeadPart = options.givenIsHeadPart;
  return JoinFoundSet(FindSetOnDisk(anyFile, find), options, progress, keepGoing);
}

SetJoinResult JoinFoundSet(const SetOnDisk& found, const JoinOptions& options,
                           ProgressSink& progress, const KeepGoing& keepGoing, JoinTaps* taps) {
  SetJoinResult result;
  result.lookup = found.lookup;
  if (!result.lookup.set) {
    if (options.givenIsHeadPart) {
      return Fail(result,
                  result.lookup.failure == LookupFailure::NotAHeadPart ? JoinOutcome::BadSignature
                                                                       : JoinOutcome::HeadNotOpened,
                  found.givenPath);
    }
    return Fail(result, JoinOutcome::NotASet, found.givenPath);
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
  // checksum file there that cannot be used is refused, never taken for none, and so is a record
  // that would stand in for a missing one but cannot.
  const bool kept = kelvora || (set.kind == SetKind::Numbered && set.rebuiltName.has_value());
  const bool check = options.check && taps == nullptr;
  const ChecksumFileState fileState = found.checksumFile.state;
  if (kept && check && fileState != ChecksumFileState::Loaded &&
      fileState != ChecksumFileState::NotFound) {
    result.checksumPath = found.checksumFile.path;
    result.checksumState = fileState;
    result.strayChecksumNames = found.checksumFile.strayNames;
    return Fail(result, JoinOutcome::ChecksumFileDamaged, found.checksumFile.path,
                found.checksumFile.error);
  }
  if (kept && check && !found.HasReference() && found.recordStanding != RecordStanding::NoRecord) {
    result.checksumPath = found.reference.path;
    result.recordPath = found.recordPath;
    result.recordStanding = found.recordStanding;
    return Fail(result, JoinOutcome::RecordNotUsed, found.recordPath);
  }
  const bool checked = kept && check && found.HasReference();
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
    return JoinRanges(result, found, options, progress, keepGoing, checks, taps);
  }
  result.outputPath = options.outputPath                      ? *options.outputPath
                      : checked && !loaded.sourcePath.empty() ? loaded.sourcePath
                                                              : set.rebuiltName.value_or("");
  if (result.outputPath.empty() && !options.outputPath) {
    return Fail(result, JoinOutcome::NoOutputName, head);
  }
  if (LookAtName(result.outputPath, false) == NameKind::Link) {
    result.replacedLink = result.outputPath;
    result.replacedLinkTarget = ReadLinkTarget(result.outputPath);
  } else if (LookAtName(result.outputPath, true) == NameKind::Directory) {
    return Fail(result, JoinOutcome::OutputIsDirectory, result.outputPath, EISDIR);
  }
  if (!kelvora) {
    return JoinRanges(result, found, options, progress, keepGoing, checks, taps);
  }
  // The window's bar counts the format's blocks.
  const std::uint32_t blockCount =
      result.partCount < 1
          ? 1
          : CountProgressBlocks(static_cast<std::uint32_t>(result.partCount),
                                static_cast<std::uint32_t>(set.files.front().size));
  ProgressCounter counter(progress, blockCount, 1.0);
  return JoinRanges(result, found, options, counter, keepGoing, checks, taps);
}

}  // namespace kelvora
