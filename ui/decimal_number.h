// Reading the decimal number a text starts with, the same way wherever a typed number is read,
// and whatever locale the program runs in.
#pragma once

#include <cstddef>
#include <string_view>

namespace kelvora {

struct DecimalPrefix {
  std::size_t length = 0;  // characters taken; 0 when the text does not start with a number
  double value = 0.0;      // 0 when there is no number or its magnitude does not fit a double
};

// The longest prefix of `text` of the form [+-] digits [. digits] [(e|E) [+-] digits], with at
// least one digit before the exponent ('.' alone, "0x", "inf" and "nan" are not numbers here).
[[nodiscard]] DecimalPrefix ReadDecimalPrefix(std::string_view text);

}  // namespace kelvora
