// What `info` prints about a set: lines for people, or one JSON object for scripts.
#pragma once

#include <string>

#include "cli/set_lookup.h"

namespace kelvora::cli {

// The report's lines, each ending in a newline.
[[nodiscard]] std::string InfoText(const FoundSet& set);

// The report as one JSON object on one line: kind, head, extension, part_count, rebuilt_name,
// part_size, rebuilt_size, present_count, missing_count, parts (name, present, size), outcome.
[[nodiscard]] std::string InfoJson(const FoundSet& set);

// A JSON object for a file that is no set: path, outcome, error.
[[nodiscard]] std::string LookupFailureJson(const std::string& path, const SetLookup& lookup);

// "kelvora", "numbered" or "gnu-split": the kind of a set in a JSON report.
[[nodiscard]] const char* KindJsonName(SetKind kind);

// The stored extension up to its first zero byte, other unprintable bytes written as \xNN.
[[nodiscard]] std::string ExtensionText(const StoredExtension& extension);

}  // namespace kelvora::cli
