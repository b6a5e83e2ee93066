/*
 * Reads the header of a head part, then opens each continuation part in turn to learn its size or
 * that it is missing. A head part that cannot be used ends the inspection early with only the
 * outcome and error filled in. Missing parts are counted and passed over, so the report still
 * covers the parts after them.
 */
#include "engine/inspect.h"

#include "engine/file_io.h"
#include "engine/set_header.h"

namespace kelvora {

PartSetInspection InspectPartSet(const std::string& headPath) {
  PartSetInspection inspection;
  HeadPart head;
  switch (OpenHeadPart(headPath, head)) {
    case HeadPartOpening::NotOpened:
      inspection.outcome = InspectionOutcome::HeadNotOpened;
      inspection.error = head.file.Error();
      return inspection;
    case HeadPartOpening::BadSignature:
      inspection.outcome = InspectionOutcome::BadSignature;
      return inspection;
    case HeadPartOpening::Opened:
      head.file.Close();
      break;
  }

  inspection.storedExtension = head.header.storedExtension;
  inspection.partCount = head.header.partCount;
  inspection.rebuiltName = MakeRebuiltFileName(headPath, head.header.storedExtension);
  inspection.headPartSize = head.size;
  inspection.totalSize = head.size;

  const ContinuationParts parts =
      ContinuationPartsOf(headPath, inspection.rebuiltName, inspection.partCount);
  inspection.partSizes.reserve(static_cast<std::size_t>(parts.Count()));
  for (const ContinuationPart& name : parts) {
    InputFile part;
    if (part.Open(name.path) != OpenForReading::Opened) {
      ++inspection.missingCount;
      // The empty entry keeps later parts at their own index: with part 2 of 3 missing, part 3
      // still lands at [2].
      inspection.partSizes.emplace_back();
      continue;
    }
    inspection.partSizes.emplace_back(part.Size());
    inspection.totalSize += static_cast<std::uint32_t>(part.Size());
  }
  inspection.outcome = inspection.missingCount == 0 ? InspectionOutcome::AllPartsFound
                                                    : InspectionOutcome::PartsMissing;
  return inspection;
}

}  // namespace kelvora
