// Reading the decimal number a text starts with, the same way wherever a typed number is read,
// and whatever locale the program runs in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvora {

struct DecimalPrefix {
  std::size_t length = 0;  // characters taken; 0 when the text does not start with a number
  double value = 0.0;      // 0 when there is no number or its magnitude does not fit a double
};

// The longest prefix of `text` of the form [+-] digits [. digits] [(e|E) [+-] digits], with at
// least one digit before the exponent ('.' alone, "0x", "inf" and "nan" are not numbers here).
[[nodiscard]] DecimalPrefix ReadDecimalPrefix(std::string_view text);

// The number a text starts with, read as atof reads a decimal number in the C locale: white
// space (as the C locale's isspace knows it) skipped, then the longest decimal prefix; 0 when
// there is none or its magnitude does not fit a double.
[[nodiscard]] double ReadLeadingDecimal(std::string_view text);

// Reads a whole text as a number: spaces and tabs around it allowed, nothing else after it, and
// a zero result only when the first character after the spaces is the digit 0. False, with
// `value` unchanged, when the text is not such a number.
[[nodiscard]] bool ReadWholeDecimal(std::string_view text, double& value);

// A number as "%.15g" writes it in the C locale.
[[nodiscard]] std::string FormatDecimal(double value);

}  // namespace kelvora
