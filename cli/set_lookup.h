// What kelvora-cli says about the set a file given on the command line belongs to.
#pragma once

#include <string>

#include "engine/sets/set_lookup.h"

namespace kelvora::cli {

// Why `path` leads to no set, for "kelvora-cli: PATH: reason".
[[nodiscard]] std::string LookupReason(const std::string& path, const SetLookup& lookup);

// Why a part of a Kelvora set has the wrong size, for "kelvora-cli: PATH: reason".
[[nodiscard]] std::string WrongSizeReason(const FoundSet& set);

// "Kelvora part set", "numbered pieces", "GNU split pieces".
[[nodiscard]] const char* KindText(SetKind kind);

}  // namespace kelvora::cli
