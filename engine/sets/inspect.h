// Inspecting a part set: reads the header of a head part and probes its continuation parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/format/partset.h"
#include "engine/fs/file_io.h"

namespace kelvora {

struct HeadPart;

enum class InspectionOutcome {
  HeadNotOpened,  // the head part cannot be opened for reading (missing, or not a regular file)
  BadSignature,   // no signature, or shorter than the set header
  AllPartsFound,
  PartsMissing,
  // Every part is present, but a middle part is not as long as the head part, or the last part
  // is longer than it.
  PartWrongSize,
};

// A continuation part other than the last whose size is not the head part's, or a last part
// longer than the head part: the set is damaged or mixed from two sets, and joining it would
// give a wrong file.
struct WrongSizedPart {
  std::string path;
  std::uint64_t size = 0;
  std::uint32_t expected = 0;  // the head part's size
};

struct PartSetInspection {
  InspectionOutcome outcome = InspectionOutcome::HeadNotOpened;
  int error = 0;  // the system's error number when the head part did not open, 0 when none
  StoredExtension storedExtension{};
  std::int16_t partCount = 0;
  std::uint32_t headPartSize = 0;
  std::uint32_t totalSize = 0;    // head part plus every continuation part found, wrapping at 2^32
  std::uint64_t rebuiltSize = 0;  // the rebuilt file's size without wrapping, when all are found
  int missingCount = 0;
  std::string rebuiltName;
  // Continuation part k at [k - 1]: its size when it is present, nothing when it is missing.
  std::vector<std::optional<std::uint64_t>> partSizes;
  // The identities of the head part and of each continuation part present, from the opened files
  // (in the order of partSizes; nothing for a missing part).
  std::optional<FileIdentity> headIdentity;
  std::vector<std::optional<FileIdentity>> partIdentities;
  WrongSizedPart wrongSizedPart;  // the first one, when the outcome is PartWrongSize
};

[[nodiscard]] PartSetInspection InspectPartSet(const std::string& headPath);

// The inspection of the set of a head part already opened by OpenHeadPart, which stays open.
[[nodiscard]] PartSetInspection InspectOpenedHeadPart(const std::string& headPath,
                                                      const HeadPart& head);

}  // namespace kelvora
