// Texts of the split and join panels: numbers formatted with printf's rules (whole numbers read
// the same in every locale; kilobytes are the engine's KilobytesText) and the string table's
// texts with the paths they name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "res/dialog_template.h"

namespace kelvora::panel_text {

// "%d" of value.
inline std::string FormatInt(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d", value);
  return buffer;
}

// The decimal digits of a count of any size, as "%d" writes those within its range.
inline std::string FormatCount(std::uint64_t value) {
  return std::to_string(value);
}

// "%ld" of value.
inline std::string FormatLong(long value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%ld", value);
  return buffer;
}

// String `id` of the string table with each "%s" replaced by the next of `paths`, in order.
inline std::string FormatText(int id, std::initializer_list<std::string> paths = {}) {
  const std::string pattern = LoadResourceString(id);
  std::string text;
  auto next = paths.begin();
  std::size_t from = 0;
  for (std::size_t at = pattern.find("%s"); at != std::string::npos && next != paths.end();
       at = pattern.find("%s", from)) {
    text.append(pattern, from, at - from).append(*next++);
    from = at + 2;
  }
  return text.append(pattern, from);
}

}  // namespace kelvora::panel_text
