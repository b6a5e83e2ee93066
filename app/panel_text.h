// Number texts of the split and join panels, formatted with printf's rules; whole numbers read
// the same in every locale. Kilobytes are the engine's KilobytesText.
#pragma once

#include <cstdio>
#include <string>

namespace kelvora::panel_text {

// "%d" of value.
inline std::string FormatInt(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d", value);
  return buffer;
}

// "%ld" of value.
inline std::string FormatLong(long value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%ld", value);
  return buffer;
}

}  // namespace kelvora::panel_text
