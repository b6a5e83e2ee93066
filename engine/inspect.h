// Inspecting a part set: reads the header of a head part and probes its continuation parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
  int error = 0;  // the system's error number when the head part did not open, 0 when none
  StoredExtension storedExtension{};
  std::int16_t partCount = 0;
  std::uint32_t headPartSize = 0;
  std::uint32_t totalSize = 0;  // head part plus every continuation part found, wrapping at 2^32
  int missingCount = 0;
  std::string rebuiltName;
  // Continuation part k at [k - 1]: its size when it is present, nothing when it is missing.
  std::vector<std::optional<std::uint64_t>> partSizes;
};

[[nodiscard]] PartSetInspection InspectPartSet(const std::string& headPath);

}  // namespace kelvora
