#include "engine/join.h"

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
                     const OutputFile& output) {
  if (outcome == CopyOutcome::ReadFailed) {
    return Fail(result, JoinOutcome::ReadFailed, partPath, part.Error());
  }
  return Fail(result, JoinOutcome::WriteFailed, outputPath, output.Error());
}

}  // namespace

JoinResult JoinPartSet(const std::string& headPath, const std::string& outputPath,
                       ProgressSink& progress) {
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
  result.partCount = head.header.partCount;
  result.rebuiltName = MakeRebuiltFileName(headPath, head.header.storedExtension);
  const ContinuationParts parts =
      ContinuationPartsOf(headPath, result.rebuiltName, result.partCount);

  // A stored part count below 1 asks for the head part's data alone, counted as one block.
  const std::uint32_t blockCount =
      result.partCount < 1
          ? 1
          : CountProgressBlocks(static_cast<std::uint32_t>(result.partCount), head.size);
  ProgressCounter counter(progress, blockCount, 1.0);
  const auto onBlock = [&counter] { counter.OnBlock(); };

  const std::optional<FileIdentity> outputIdentity = IdentifyFile(outputPath);
  if (outputIdentity && SetHoldsFile(headPath, parts, *outputIdentity)) {
    return Fail(result, JoinOutcome::OutputIsInput, outputPath, 0);
  }
  OutputFile output;
  if (!output.Create(outputPath)) {
    return Fail(result, JoinOutcome::OutputNotCreated, outputPath, output.Error());
  }

  const CopyOutcome headCopied =
      CopyBlocks(head.file, output, head.size - SET_HEADER_SIZE, onBlock);
  head.file.Close();
  if (headCopied != CopyOutcome::Copied) {
    return FailCopy(result, headCopied, headPath, head.file, outputPath, output);
  }

  for (const ContinuationPart& name : parts) {
    InputFile part;
    if (part.Open(name.path) != OpenForReading::Opened) {
      ++result.missingCount;
      continue;
    }
    // Every middle part contributes as many bytes as the head part holds; the last its own.
    const std::uint64_t length = name.index == result.partCount - 1 ? part.Size() : head.size;
    const CopyOutcome copied = CopyBlocks(part, output, length, onBlock);
    if (copied != CopyOutcome::Copied) {
      return FailCopy(result, copied, name.path, part, outputPath, output);
    }
  }
  if (!output.Close()) {
    return Fail(result, JoinOutcome::WriteFailed, outputPath, output.Error());
  }
  result.outcome = result.missingCount == 0 ? JoinOutcome::Joined : JoinOutcome::PartsMissing;
  return result;
}

}  // namespace kelvora
