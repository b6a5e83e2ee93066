/*
 * Joins the set a given file belongs to, onto standard output or into a file. JoinSet finds the
 * set, turns it away if parts are missing or of the wrong size, loads its checksum file if wanted
 * and settles the output path. Sets of other kinds, and anything bound for standard output, go
 * through JoinPieces; a Kelvora set bound for a file goes through JoinPartSet, or through
 * JoinAndVerify when checksums were loaded. One SetJoinResult is filled in along the way, and Fail
 * and Take write the final outcome into it.
 */
#include "engine/join_set.h"

#include <cerrno>
#include <vector>

#include "engine/file_io.h"
#include "engine/piece_join.h"
#include "engine/set_files.h"
#include "engine/checked_join.h"
#include "engine/verify.h"

namespace kelvora {

namespace {

// Sets these three fields alone, so that counts and names found earlier still reach the caller.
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
  }
  // Reached only by a value outside the cases above. Leaving out a default lets the compiler warn
  // when a new enumerator has no case.
  return JoinOutcome::WriteFailed;
}

// The pieces joined by the byte-range join: another tool's set, or any set onto standard output.
SetJoinResult& JoinPieces(SetJoinResult& result, const FoundSet& set, const JoinOptions& options,
                          ProgressSink& progress, const KeepGoing& keepGoing) {
  const std::vector<PieceRange> ranges = RangesOf(set);
  const PieceJoinResult joined =
      options.toStandardOutput
          ? JoinPiecesToStandardOutput(ranges, progress, keepGoing)
          : JoinPiecesToFile(ranges, result.outputPath, options.replace, progress, keepGoing);
  // Fail records a success here too: for a finished join OutcomeOf gives JoinOutcome::Joined,
  // which is stored like any other outcome.
  return Fail(result, OutcomeOf(joined.outcome), joined.path, joined.error);
}

// Checks numbered pieces against their checksum file before they are joined: every piece it
// lists is there, and each holds what was written. False, with the result's outcome, when not.
bool PiecesAreWhole(SetJoinResult& result, const FoundSet& set, const LoadedChecksums& loaded,
                    const KeepGoing& keepGoing) {
  const std::size_t listed = loaded.setPaths.size();
  if (set.files.size() < listed) {
    // The files found are taken to be the first ones listed: with 3 found of 5, missingCount is 2
    // and setPaths[3] is named.
    result.missingCount = static_cast<int>(listed - set.files.size());
    Fail(result, JoinOutcome::PartsMissing, loaded.setPaths[set.files.size()]);
    return false;
  }
  std::vector<Digest> expected;
  for (const ChecksumLine& line : loaded.checksums.setFiles) {
    expected.push_back(line.digest);
  }
  const std::optional<std::vector<FileState>> states =
      CheckFiles(loaded.setPaths, expected, keepGoing);
  if (!states) {
    Fail(result, JoinOutcome::Cancelled, loaded.setPaths.front());
    return false;
  }
  for (std::size_t k = 0; k < listed; ++k) {
    if ((*states)[k] != FileState::Good) {
      Fail(result, JoinOutcome::PartDamaged, loaded.setPaths[k]);
      return false;
    }
  }
  // Files beyond the list are looked at last, once the listed ones proved good: with 5 listed and
  // 6 found, files[5] is refused.
  if (set.files.size() > listed) {
    Fail(result, JoinOutcome::PartDamaged, set.files[listed].path);
    return false;
  }
  return true;
}

// Copies what the Kelvora join found into the result, keeping what the lookup found.
SetJoinResult& Take(SetJoinResult& result, const JoinResult& joined) {
  // Assigning through the base reference replaces the whole JoinResult part, partCount and
  // rebuiltName included, and leaves the members that SetJoinResult adds as they were.
  static_cast<JoinResult&>(result) = joined;
  return result;
}

}  // namespace

SetJoinResult JoinSet(const std::string& anyFile, const JoinOptions& options,
                      ProgressSink& progress, const KeepGoing& keepGoing) {
  SetJoinResult result;
  result.lookup = options.givenIsHeadPart ? FindHeadPartSet(anyFile) : FindSet(anyFile);
  if (!result.lookup.set) {
    if (options.givenIsHeadPart) {
      return Fail(result,
                  result.lookup.failure == LookupFailure::NotAHeadPart
                      ? JoinOutcome::BadSignature
                      : JoinOutcome::HeadNotOpened,
                  anyFile);
    }
    return Fail(result, JoinOutcome::NotASet, anyFile);
  }
  // Refers into result.lookup, so the lookup must not be replaced while `set` is in use; Take
  // leaves it alone.
  const FoundSet& set = *result.lookup.set;
  const bool kelvora = set.kind == SetKind::Kelvora;
  const std::string& head = set.files.front().path;
  result.partCount = set.inspection.partCount;
  result.rebuiltName = set.inspection.rebuiltName;
  if (set.missingCount != 0) {
    result.missingCount = set.missingCount;
    return Fail(result, JoinOutcome::PartsMissing, head);
  }
  if (set.wrongSizedPart) {
    result.wrongSizedPart = set.inspection.wrongSizedPart;
    return Fail(result, JoinOutcome::PartWrongSize, set.wrongSizedPart->path);
  }
  result.size = RebuiltSize(set);

  LoadedChecksums loaded;
  // The name of a piece checksum file is made from the rebuilt name, so for numbered pieces
  // without one no checksums are loaded.
  const bool pieces = set.kind == SetKind::Numbered && set.rebuiltName.has_value();
  if ((kelvora || pieces) && options.check) {
    loaded = LoadChecksums(kelvora ? MakeChecksumFileName(head)
                                   : MakePieceChecksumFileName(*set.rebuiltName));
    // A damaged checksum file is refused, never taken for none.
    if (loaded.state == ChecksumFileState::Damaged) {
      result.checksumPath = loaded.path;
      return Fail(result, JoinOutcome::ChecksumFileDamaged, loaded.path);
    }
  }
  const bool checked = loaded.state == ChecksumFileState::Loaded;
  if (checked) {
    result.checksumPath = loaded.path;
    result.recoveryPartCount = static_cast<int>(loaded.recoveryPaths.size());
  }

  // A Kelvora set is not hashed here: its digests are taken during the join into a file, or just
  // below for standard output.
  if (checked && !kelvora) {
    if (!PiecesAreWhole(result, set, loaded, keepGoing)) {
      return result;
    }
    // The checksum file counts the pieces: a last one cannot be missing unseen.
    result.lookup.set->warning.clear();
  }
  if (options.toStandardOutput) {
    // Bytes on standard output cannot be taken back: the parts are checked before they pass.
    if (checked) {
      for (std::size_t i = 0; i < loaded.setPaths.size(); ++i) {
        const FileHash hash = HashFile(loaded.setPaths[i], keepGoing);
        // Tested before the general mismatch, or a cancelled hash, which has no digest, would be
        // reported as a damaged part.
        if (hash.outcome == FileHashOutcome::Cancelled) {
          return Fail(result, JoinOutcome::Cancelled, loaded.setPaths[i]);
        }
        if (hash.outcome != FileHashOutcome::Hashed ||
            hash.digest != loaded.checksums.setFiles[i].digest) {
          return Fail(result, JoinOutcome::PartDamaged, loaded.setPaths[i]);
        }
      }
    }
    return JoinPieces(result, set, options, progress, keepGoing);
  }
  // A path given by the caller wins over the one from the checksum file, and that one over the
  // set's own name.
  result.outputPath = options.outputPath ? *options.outputPath
                      : checked          ? loaded.sourcePath
                                         : set.rebuiltName.value_or("");
  if (result.outputPath.empty() && !options.outputPath) {
    return Fail(result, JoinOutcome::NoOutputName, anyFile);
  }
  if (LookAtName(result.outputPath, true) == NameKind::Directory) {
    return Fail(result, JoinOutcome::OutputIsDirectory, result.outputPath, EISDIR);
  }
  // The checks below are left out for these sets because the byte-range join has its own outcomes
  // for an output that exists or is one of the pieces.
  if (!kelvora) {
    return JoinPieces(result, set, options, progress, keepGoing);
  }

  // The output may be no file the set owns, whatever replacing allows.
  std::vector<std::string> owned;
  for (const SetFile& file : set.files) {
    owned.push_back(file.path);
  }
  owned.insert(owned.end(), loaded.recoveryPaths.begin(), loaded.recoveryPaths.end());
  // Added by name whether or not checksums were loaded, so that a join with checking off does not
  // write over the checksum file either.
  owned.push_back(MakeChecksumFileName(head));
  const std::optional<FileIdentity> existing = IdentifyFile(result.outputPath);
  if (existing) {
    // Comes before the question of replacing, since options.replace must not let a join overwrite
    // one of its own parts.
    if (CheckSetFiles(owned, {*existing}).check == SetFilesCheck::HoldsOther) {
      return Fail(result, JoinOutcome::OutputIsInput, result.outputPath);
    }
    if (!options.replace) {
      return Fail(result, JoinOutcome::OutputExists, result.outputPath, EEXIST);
    }
  }

  // The look above is only the polite early answer: the commit itself never replaces a file that
  // appeared meanwhile unless replacing was asked for.
  const Replacing replacing = options.replace ? Replacing::Allowed : Replacing::Refused;
  if (!checked) {
    // With no taps there is nothing to approve the output, so it is committed as soon as the parts
    // are copied.
    return Take(result, JoinPartSet(head, result.outputPath, progress, keepGoing, nullptr, replacing));
  }
  const VerifiedJoinResult verified =
      JoinAndVerify(head, result.outputPath, loaded, progress, keepGoing, replacing);
  switch (verified.check) {
    case JoinCheck::Verified:
    case JoinCheck::JoinFailed:
      return Take(result, verified.join);
    case JoinCheck::PartDamaged:
      // Take overwrites the outcome and path, so Fail has to follow it.
      Take(result, verified.join);
      return Fail(result, JoinOutcome::PartDamaged, verified.path);
    case JoinCheck::RebuiltDiffers:
      Take(result, verified.join);
      return Fail(result, JoinOutcome::RebuiltDiffers, verified.path);
  }
  return result;
}

}  // namespace kelvora
