// The texts the program shows for each outcome of the engine, kept in one place.
#pragma once

#include <cstdint>
#include <string>

#include "engine/ops/join.h"
#include "engine/ops/split.h"
#include "engine/sets/inspect.h"

namespace kelvora {

// Request rules.
[[nodiscard]] const char* MessageFor(SplitRequestCheck check);  // empty for Accepted

// Failures of SplitFile; the success text is SplitDoneMessage.
[[nodiscard]] const char* MessageFor(SplitOutcome outcome);
[[nodiscard]] std::string SplitDoneMessage(const std::string& sourcePath, int partCount);

// Refusals of a chosen source (empty for Measured).
[[nodiscard]] const char* MessageFor(SourceProbeOutcome outcome);

// The refusal of a part size that is not below the source's size (empty for Accepted).
[[nodiscard]] const char* MessageFor(PartSizeCheck check);

// "%d file(s) not found in the directory of %s ..." for an incomplete set.
[[nodiscard]] std::string PartsMissingMessage(int missingCount, const std::string& rebuiltName);
[[nodiscard]] std::string JoinedMessage(int partCount);

// Failures of JoinPartSet other than PartsMissing and PartWrongSize (empty for those and for
// Joined).
[[nodiscard]] const char* MessageFor(JoinOutcome outcome);

// The refusal of a set with a wrongly sized part (a middle part of another size than the head
// part, or a longer last part), naming it and both sizes.
[[nodiscard]] std::string WrongPartSizeMessage(const WrongSizedPart& part);

// "%6.2f KB" of a byte count: the kilobytes with two decimals in a field of at least six
// characters, with a decimal point whatever the locale.
[[nodiscard]] std::string KilobytesText(std::uint64_t bytes);

}  // namespace kelvora
