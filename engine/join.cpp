#include "engine/join.h"

#include <optional>

#include "engine/copy.h"
#include "engine/file_io.h"
#include "engine/progress_counter.h"
#include "engine/set_header.h"

namespace kelvora {

namespace {

JoinOutcome JoinOutcomeOf(CopyOutcome outcome) {
  return outcome == CopyOutcome::ReadFailed ? JoinOutcome::ReadFailed : JoinOutcome::WriteFailed;
}

// True when outputPath names the head part or any continuation part of the set.
bool OutputIsPartOfSet(const std::string& outputPath, const FileIdentity& head,
                       const std::string& base, std::int16_t partCount) {
  const std::optional<FileIdentity> output = IdentifyFile(outputPath);
  if (!output) {
    return false;
  }
  if (*output == head) {
    return true;
  }
  for (int k = 1; k < partCount; ++k) {
    if (IdentifyFile(MakeContinuationPartName(base, k)) == output) {
      return true;
    }
  }
  return false;
}

}  // namespace

JoinResult JoinPartSet(const std::string& headPath, const std::string& outputPath,
                       ProgressSink& progress, JoinTaps* taps) {
  JoinResult result;
  InputFile head;
  if (head.Open(headPath) != OpenForReading::Opened) {
    result.outcome = JoinOutcome::HeadNotOpened;
    return result;
  }
  if (taps != nullptr) {
    head.SetTap(&taps->PartTap(0));
  }
  const std::optional<SetHeader> header = ReadSetHeader(head);
  if (!header) {
    result.outcome = JoinOutcome::BadSignature;
    return result;
  }
  const auto headPartSize = static_cast<std::uint32_t>(head.Size());
  result.partCount = header->partCount;
  result.rebuiltName = MakeRebuiltFileName(headPath, header->storedExtension);
  const std::string base = MakeContinuationBase(headPath, result.rebuiltName);

  // A stored part count below 1 asks for the head part's data alone, counted as one block.
  const std::uint32_t blockCount =
      result.partCount < 1
          ? 1
          : CountProgressBlocks(static_cast<std::uint32_t>(result.partCount), headPartSize);
  ProgressCounter counter(progress, blockCount, 1.0);
  const auto onBlock = [&counter] { counter.OnBlock(); };

  if (OutputIsPartOfSet(outputPath, head.Identity(), base, result.partCount)) {
    result.outcome = JoinOutcome::OutputIsInput;
    return result;
  }
  OutputFile output;
  if (!output.Create(outputPath)) {
    result.outcome = JoinOutcome::OutputNotCreated;
    return result;
  }
  if (taps != nullptr) {
    output.SetTap(&taps->OutputTap());
  }

  CopyOutcome copied = CopyBlocks(head, output, headPartSize - SET_HEADER_SIZE, onBlock);
  head.Close();
  if (copied != CopyOutcome::Copied) {
    result.outcome = JoinOutcomeOf(copied);
    return result;
  }

  for (int k = 1; k < result.partCount; ++k) {
    InputFile part;
    if (part.Open(MakeContinuationPartName(base, k)) != OpenForReading::Opened) {
      ++result.missingCount;
      continue;
    }
    if (taps != nullptr) {
      part.SetTap(&taps->PartTap(k));
    }
    // Every middle part contributes as many bytes as the head part holds; the last its own.
    const std::uint64_t length = k == result.partCount - 1 ? part.Size() : headPartSize;
    copied = CopyBlocks(part, output, length, onBlock);
    if (copied != CopyOutcome::Copied) {
      result.outcome = JoinOutcomeOf(copied);
      return result;
    }
  }
  if (!output.Close()) {
    result.outcome = JoinOutcome::WriteFailed;
    return result;
  }
  result.outcome = result.missingCount == 0 ? JoinOutcome::Joined : JoinOutcome::PartsMissing;
  return result;
}

}  // namespace kelvora
