/*
 * Scans a text by hand for the longest decimal number at its start, then lets std::from_chars
 * convert exactly those characters, which no locale affects.
 */
#include "ui/decimal_number.h"

#include <charconv>
#include <system_error>

namespace kelvora {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

DecimalPrefix ReadDecimalPrefix(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t numberStart = i;
  std::size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) {
    ++i;
    ++digits;
  }
  if (i < text.size() && text[i] == '.') {
    std::size_t j = i + 1;
    while (j < text.size() && IsDigit(text[j])) {
      ++j;
      ++digits;
    }
    if (digits > 0) {
      i = j;
    }
  }
  if (digits == 0) {
    return {};
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    // An exponent counts only once a digit follows: "12e+" stops at length 2.
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
      ++j;
    }
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) {
        ++j;
      }
      i = j;
    }
  }
  double magnitude = 0.0;
  // from_chars takes no leading '+', so the sign is left out here and applied to the result.
  const char* first = text.data() + numberStart;
  const char* last = text.data() + i;
  const auto [end, error] = std::from_chars(first, last, magnitude, std::chars_format::general);
  if (error != std::errc() || end != last) {
    // "1e999" still reports length 5, with value 0.
    return DecimalPrefix{i, 0.0};
  }
  return DecimalPrefix{i, negative ? -magnitude : magnitude};
}

}  // namespace kelvora
