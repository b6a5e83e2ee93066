/*
 * Measures a set without joining it: the head part's header gives the number of parts, and each
 * part is then opened in turn for its size and identity. InspectPartSet opens the head part itself
 * and passes it on; a caller that already holds an opened one can start at InspectOpenedHeadPart.
 */
#include "engine/sets/inspect.h"

#include "engine/format/set_header.h"
#include "engine/fs/file_io.h"
#include "engine/sets/head_part.h"

namespace kelvora {

PartSetInspection InspectPartSet(const std::string& headPath) {
  HeadPart head;
  switch (OpenHeadPart(headPath, head)) {
    case HeadPartOpening::NotOpened: {
      PartSetInspection inspection;
      inspection.outcome = InspectionOutcome::HeadNotOpened;
      inspection.error = head.file.Error();
      return inspection;
    }
    case HeadPartOpening::BadSignature: {
      PartSetInspection inspection;
      inspection.outcome = InspectionOutcome::BadSignature;
      return inspection;
    }
    case HeadPartOpening::Opened:
      break;
  }
  // The inspection needs just the header, size and identity, which OpenHeadPart has already copied
  // into head.
  head.file.Close();
  return InspectOpenedHeadPart(headPath, head);
}

PartSetInspection InspectOpenedHeadPart(const std::string& headPath, const HeadPart& head) {
  PartSetInspection inspection;
  inspection.storedExtension = head.header.storedExtension;
  inspection.partCount = head.header.partCount;
  inspection.rebuiltName = MakeRebuiltFileName(headPath, head.header.storedExtension);
  inspection.headPartSize = head.size;
  inspection.totalSize = head.size;
  // Cannot go below zero, because OpenHeadPart turns down files shorter than the header.
  inspection.rebuiltSize = head.size - SET_HEADER_SIZE;
  inspection.headIdentity = head.identity;

  const ContinuationParts parts =
      ContinuationPartsOf(headPath, inspection.rebuiltName, inspection.partCount);
  inspection.partSizes.reserve(static_cast<std::size_t>(parts.Count()));
  bool wrongSize = false;
  for (const ContinuationPart& name : parts) {
    InputFile part;
    // A part that is a symbolic link is not read: nothing outside the set's folder is a part.
    if (part.OpenInSet(name.path) != OpenForReading::Opened) {
      ++inspection.missingCount;
      // Empty entries keep part k at [k - 1] in both lists.
      inspection.partSizes.emplace_back();
      inspection.partIdentities.emplace_back();
      continue;
    }
    inspection.partSizes.emplace_back(part.Size());
    inspection.partIdentities.emplace_back(part.Identity());
    // Wraps by design of the field: two files of 3000000000 bytes give 1705032704 here, while
    // rebuiltSize keeps the full sum.
    inspection.totalSize += static_cast<std::uint32_t>(part.Size());
    inspection.rebuiltSize += part.Size();
    // Every file but the last is as long as the head part; the last is no longer.
    const bool last = name.index == inspection.partCount - 1;
    // Records the first misfit only. A shorter last part is normal, so with partCount 3, part 1
    // must match the head part exactly and part 2 may be smaller.
    if (!wrongSize && (last ? part.Size() > head.size : part.Size() != head.size)) {
      wrongSize = true;
      inspection.wrongSizedPart = WrongSizedPart{name.path, part.Size(), head.size};
    }
  }
  // Missing parts outrank a wrong size, so wrongSizedPart can be filled although the outcome is
  // PartsMissing.
  if (inspection.missingCount != 0) {
    inspection.outcome = InspectionOutcome::PartsMissing;
  } else if (wrongSize) {
    inspection.outcome = InspectionOutcome::PartWrongSize;
  } else {
    inspection.outcome = InspectionOutcome::AllPartsFound;
  }
  return inspection;
}

}  // namespace kelvora
