/*
 * Reads decimal numbers from typed text and writes them back, independent of the program's locale.
 * ReadDecimalPrefix finds where the number ends and lets std::from_chars convert it; the other two
 * readers skip blanks and build on it, one ignoring what follows and the other refusing it.
 */
#include "window/decimal_number.h"

#include <charconv>
#include <cstdio>
#include <system_error>

#include "window/c_locale_guard.h"

namespace kelvora {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// White space as the C locale's isspace knows it.
bool IsCSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsSpaceOrTab(char c) {
  return c == ' ' || c == '\t';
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
    // Digits on either side suffice: "5." and ".5" are taken whole, "." is not.
    if (digits > 0) {
      i = j;
    }
  }
  if (digits == 0) {
    return {};
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
      ++j;
    }
    // Without a digit the exponent is left out, so "2e+" has length 1.
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) {
        ++j;
      }
      i = j;
    }
  }
  double magnitude = 0.0;
  // The sign is left out because from_chars rejects a leading '+'; it is applied at the end.
  const char* first = text.data() + numberStart;
  const char* last = text.data() + i;
  const auto [end, error] = std::from_chars(first, last, magnitude, std::chars_format::general);
  if (error != std::errc() || end != last) {
    // An overflow such as "1e999" keeps its length of 5 with value 0.
    return DecimalPrefix{i, 0.0};
  }
  return DecimalPrefix{i, negative ? -magnitude : magnitude};
}

double ReadLeadingDecimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) {
    ++i;
  }
  return ReadDecimalPrefix(text.substr(i)).value;
}

bool ReadWholeDecimal(std::string_view text, double& value) {
  std::size_t start = 0;
  while (start < text.size() && IsSpaceOrTab(text[start])) {
    ++start;
  }
  const DecimalPrefix number = ReadDecimalPrefix(text.substr(start));
  // Tells a typed zero from a failed read, which also gives 0.
  if (number.value == 0.0 && (start == text.size() || text[start] != '0')) {
    return false;
  }
  for (std::size_t i = start + number.length; i < text.size(); ++i) {
    if (!IsSpaceOrTab(text[i])) {
      return false;
    }
  }
  value = number.value;
  return true;
}

std::string FormatDecimal(double value) {
  // Must outlive the snprintf call; its destructor restores the thread's locale.
  const CCLocaleGuard cLocale;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*g", 15, value);
  return buffer;
}

}  // namespace kelvora
