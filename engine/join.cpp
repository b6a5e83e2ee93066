/*
 * Rebuilds a file from its head part and the continuation parts that follow it. JoinPartSet opens
 * and inspects the head part, refuses a set that is incomplete or shares a file with the output,
 * then copies the data of each part in order into one ReplacementFile and commits it last. Taps,
 * when given, see the bytes on their way and have to approve the output before the commit. A
 * single JoinResult carries the outcome back, whichever step ends the join.
 */
#include "engine/join.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "engine/copy.h"
#include "engine/file_io.h"
#include "engine/progress_counter.h"
#include "engine/set_files.h"
#include "engine/set_header.h"

namespace kelvora {

namespace {

JoinResult& Fail(JoinResult& result, JoinOutcome outcome, const std::string& path, int error) {
  result.outcome = outcome;
  result.path = path;
  result.error = error;
  return result;
}

// Records a block copy that stopped, naming the file that failed.
JoinResult& FailCopy(JoinResult& result, CopyOutcome outcome, const std::string& partPath,
                     const InputFile& part, const std::string& outputPath,
                     const ReplacementFile& output) {
  // Callers come here only with a copy that did not succeed, so Copied is listed just to keep the
  // switch complete. A failed read takes its error from the part, a failed write from the output.
  switch (outcome) {
    case CopyOutcome::ReadFailed:
      return Fail(result, JoinOutcome::ReadFailed, partPath, part.Error());
    case CopyOutcome::Cancelled:
      return Fail(result, JoinOutcome::Cancelled, outputPath, 0);
    case CopyOutcome::Copied:
    case CopyOutcome::WriteFailed:
      break;
  }
  return Fail(result, JoinOutcome::WriteFailed, outputPath, output.Error());
}

// True when `file`, opened at `expected` bytes, still has them.
bool KeptItsSize(const InputFile& file, std::uint64_t expected) {
  return file.CurrentSize() == expected;
}

}  // namespace

JoinResult JoinPartSet(const std::string& headPath, const std::string& outputPath,
                       ProgressSink& progress, const KeepGoing& keepGoing, JoinTaps* taps,
                       Replacing replacing) {
  JoinResult result;
  HeadPart head;
  switch (OpenHeadPart(headPath, head)) {
    case HeadPartOpening::NotOpened:
      return Fail(result, JoinOutcome::HeadNotOpened, headPath, head.file.Error());
    case HeadPartOpening::BadSignature:
      return Fail(result, JoinOutcome::BadSignature, headPath, 0);
    case HeadPartOpening::Opened:
      break;
  }
  if (taps != nullptr) {
    // The header has been read already: its bytes go first.
    BlockTap& headTap = taps->PartTap(0);
    const SetHeaderBytes headerBytes = EncodeSetHeader(head.header);
    headTap.Take(headerBytes.data(), headerBytes.size());
    // Set after the header was handed over, so that the tap gets the head part's bytes in file
    // order.
    head.file.SetTap(&headTap);
  }
  const PartSetInspection inspection = InspectOpenedHeadPart(headPath, head);
  result.partCount = inspection.partCount;
  result.rebuiltName = inspection.rebuiltName;
  const ContinuationParts parts =
      ContinuationPartsOf(headPath, result.rebuiltName, result.partCount);

  // Everything that refuses the set is decided before anything is opened for writing.
  switch (inspection.outcome) {
    case InspectionOutcome::PartsMissing:
      result.missingCount = inspection.missingCount;
      result.outcome = JoinOutcome::PartsMissing;
      return result;
    case InspectionOutcome::PartWrongSize:
      result.wrongSizedPart = inspection.wrongSizedPart;
      return Fail(result, JoinOutcome::PartWrongSize, inspection.wrongSizedPart.path, 0);
    case InspectionOutcome::HeadNotOpened:
    case InspectionOutcome::BadSignature:
    case InspectionOutcome::AllPartsFound:
      break;
  }
  const SetFilesReport setFiles = CheckSetFiles(headPath, parts, IdentifyFile(outputPath));
  switch (setFiles.check) {
    case SetFilesCheck::HoldsOther:
      return Fail(result, JoinOutcome::OutputIsInput, outputPath, 0);
    case SetFilesCheck::SharesFile:
      return Fail(result, JoinOutcome::SetFilesShared, setFiles.path, 0);
    case SetFilesCheck::Distinct:
      break;
  }

  // A stored part count below 1 asks for the head part's data alone, counted as one block.
  const std::uint32_t blockCount =
      result.partCount < 1
          ? 1
          : CountProgressBlocks(static_cast<std::uint32_t>(result.partCount), head.size);
  // A negative stored count does not reach the cast above, where -1 would turn into 4294967295
  // parts.
  ProgressCounter counter(progress, blockCount, 1.0);
  // Bytes of the rebuilt file copied before the file being copied now.
  std::uint64_t done = 0;
  const auto copy = [&](InputFile& from, std::uint64_t length, const std::string& path,
                        OutputFile& to) {
    const CopyOutcome outcome = CopyBlocks(
        from, to, length, CopyProgress{counter, done, inspection.rebuiltSize, path}, keepGoing);
    // Added after the copy, because CopyProgress takes `done` as the bytes before this file: with
    // 100 bytes of data in the head part, the first continuation part starts from 100.
    done += length;
    return outcome;
  };

  ReplacementFile output;
  if (!output.Create(outputPath, replacing)) {
    // EEXIST counts as OutputExists only when replacing was refused; otherwise it is reported as a
    // plain failure to create the file.
    return Fail(result,
                output.Error() == EEXIST && replacing == Replacing::Refused
                    ? JoinOutcome::OutputExists
                    : JoinOutcome::OutputNotCreated,
                outputPath, output.Error());
  }
  if (taps != nullptr) {
    output.File().SetTap(&taps->OutputTap());
  }

  const CopyOutcome headCopied =
      copy(head.file, head.size - SET_HEADER_SIZE, headPath, output.File());
  // A head part that changed size may end in a failed read or in a full copy of the old length, so
  // both outcomes are tested, and PartChanged takes precedence over ReadFailed. A cancelled copy
  // or a failed write is reported as it is.
  if ((headCopied == CopyOutcome::Copied || headCopied == CopyOutcome::ReadFailed) &&
      !KeptItsSize(head.file, head.size)) {
    return Fail(result, JoinOutcome::PartChanged, headPath, 0);
  }
  if (headCopied != CopyOutcome::Copied) {
    return FailCopy(result, headCopied, headPath, head.file, outputPath, output);
  }
  head.file.Close();

  for (const ContinuationPart& name : parts) {
    // The head part has index 0 and no entry here, so continuation part 1 is at position 0.
    const std::uint64_t inspected = *inspection.partSizes[static_cast<std::size_t>(name.index - 1)];
    InputFile part;
    if (part.Open(name.path) != OpenForReading::Opened) {
      // The part went away after the inspection had found it: missingCount rises from 0 to 1, and
      // the join stops without trying the parts after it.
      ++result.missingCount;
      result.outcome = JoinOutcome::PartsMissing;
      return result;
    }
    if (part.Size() != inspected) {
      return Fail(result, JoinOutcome::PartChanged, name.path, 0);
    }
    if (taps != nullptr) {
      part.SetTap(&taps->PartTap(name.index));
    }
    const CopyOutcome copied = copy(part, inspected, name.path, output.File());
    if (copied == CopyOutcome::ReadFailed && !KeptItsSize(part, inspected)) {
      return Fail(result, JoinOutcome::PartChanged, name.path, 0);
    }
    if (copied != CopyOutcome::Copied) {
      return FailCopy(result, copied, name.path, part, outputPath, output);
    }
    // The copy took only the inspected length, so a part that grew meanwhile copies without an
    // error and is noticed only by this check.
    if (!KeptItsSize(part, inspected)) {
      return Fail(result, JoinOutcome::PartChanged, name.path, 0);
    }
  }
  // Asked once, after the last byte and before Commit, so that a refusal returns with the output
  // uncommitted.
  if (taps != nullptr && !taps->ApproveOutput()) {
    return Fail(result, JoinOutcome::Unverified, outputPath, 0);
  }
  // A file may have appeared at the output path since Create, so EEXIST is told apart here as
  // well.
  if (!output.Commit()) {
    return Fail(result,
                output.Error() == EEXIST && replacing == Replacing::Refused
                    ? JoinOutcome::OutputExists
                    : JoinOutcome::WriteFailed,
                outputPath, output.Error());
  }
  result.outcome = JoinOutcome::Joined;
  return result;
}

}  // namespace kelvora
