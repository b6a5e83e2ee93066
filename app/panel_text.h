// Number texts of the split and join panels, formatted with printf's rules in the C locale
// whatever locale the program runs in (a desktop toolkit sets it from the environment).
#pragma once

#include <cstdio>
#include <string>

#include "window/c_locale_guard.h"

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

// "%6.2f KB" of kilobytes: two decimals in a field of at least six characters.
inline std::string FormatKilobytes(double kilobytes) {
  const CCLocaleGuard cLocale;
  const int length = std::snprintf(nullptr, 0, "%6.2f KB", kilobytes);
  if (length <= 0) {
    return {};
  }
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%6.2f KB", kilobytes);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

}  // namespace kelvora::panel_text
