// Inspecting a part set: reads the header of a head part and probes its continuation parts.
#pragma once

#include <cstdint>
#include <string>

#include "engine/partset.h"

namespace kelvora {

enum class InspectionOutcome {
  HeadNotOpened,  // the head part cannot be opened for reading (missing, or not a regular file)
  BadSignature,   // no signature, or shorter than the set header
  AllPartsFound,
  PartsMissing,
};

struct PartSetInspection {
  InspectionOutcome outcome = InspectionOutcome::HeadNotOpened;
  StoredExtension storedExtension{};
  std::int16_t partCount = 0;
  std::uint32_t headPartSize = 0;
  std::uint32_t totalSize = 0;  // head part plus every continuation part found, wrapping at 2^32
  int missingCount = 0;
  std::string rebuiltName;
};

[[nodiscard]] PartSetInspection InspectPartSet(const std::string& headPath);

// True when the continuation part at partPath counts as present, as InspectPartSet counts it:
// a regular file that opens for reading. Its names are MakeContinuationPartName of
// MakeContinuationBase(headPath, rebuiltName).
[[nodiscard]] bool IsContinuationPartPresent(const std::string& partPath);

}  // namespace kelvora
