#include "engine/inspect.h"

#include "engine/file_io.h"
#include "engine/set_header.h"

namespace kelvora {

PartSetInspection InspectPartSet(const std::string& headPath) {
  PartSetInspection inspection;
  std::uint32_t headPartSize = 0;
  SetHeader header;
  {
    InputFile head;
    if (head.Open(headPath) != OpenForReading::Opened) {
      inspection.outcome = InspectionOutcome::HeadNotOpened;
      return inspection;
    }
    const std::optional<SetHeader> read = ReadSetHeader(head);
    if (!read) {
      inspection.outcome = InspectionOutcome::BadSignature;
      return inspection;
    }
    header = *read;
    headPartSize = static_cast<std::uint32_t>(head.Size());
  }

  inspection.storedExtension = header.storedExtension;
  inspection.partCount = header.partCount;
  inspection.rebuiltName = MakeRebuiltFileName(headPath, header.storedExtension);
  inspection.headPartSize = headPartSize;
  inspection.totalSize = headPartSize;

  const std::string base = MakeContinuationBase(headPath, inspection.rebuiltName);
  for (int k = 1; k < inspection.partCount; ++k) {
    InputFile part;
    if (part.Open(MakeContinuationPartName(base, k)) != OpenForReading::Opened) {
      ++inspection.missingCount;
      continue;
    }
    inspection.totalSize += static_cast<std::uint32_t>(part.Size());
  }
  inspection.outcome = inspection.missingCount == 0 ? InspectionOutcome::AllPartsFound
                                                    : InspectionOutcome::PartsMissing;
  return inspection;
}

bool IsContinuationPartPresent(const std::string& partPath) {
  InputFile part;
  return part.Open(partPath) == OpenForReading::Opened;
}

}  // namespace kelvora
