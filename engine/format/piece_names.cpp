#include "engine/format/piece_names.h"

#include <algorithm>
#include <climits>

#include "engine/format/path_names.h"

namespace kelvora {

namespace {

// Widenings of GNU split's suffixes followed; far beyond any set's piece count.
constexpr std::size_t MAX_WIDENINGS = 6;

bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f');
}

// base to the power `exponent`, or nothing when it does not fit.
std::optional<std::uint64_t> Power(std::uint64_t base, std::size_t exponent) {
  std::uint64_t value = 1;
  for (std::size_t i = 0; i < exponent; ++i) {
    if (value > UINT64_MAX / base) {
      return std::nullopt;
    }
    value *= base;
  }
  return value;
}

// The suffix of `width` symbols that writes `number`; `number` must fit.
std::string Digits(std::string_view alphabet, std::uint64_t number, std::size_t width) {
  std::string digits(width, alphabet.front());
  for (std::size_t i = width; i-- > 0 && number != 0;) {
    digits[i] = alphabet[number % alphabet.size()];
    number /= alphabet.size();
  }
  return digits;
}

// The number `digits` write, or nothing when a symbol is not of the alphabet or it does not fit.
std::optional<std::uint64_t> ValueOf(std::string_view alphabet, std::string_view digits) {
  std::uint64_t value = 0;
  for (const char c : digits) {
    const std::size_t symbol = alphabet.find(c);
    if (symbol == std::string_view::npos || value > (UINT64_MAX - symbol) / alphabet.size()) {
      return std::nullopt;
    }
    value = value * alphabet.size() + symbol;
  }
  return value;
}

// Names in GNU split's widening `widening` of a suffix first `width` long: the last symbol
// `widening` times, then `width + widening` symbols of which the first is not the last symbol.
std::optional<std::uint64_t> NamesInWidening(const PieceNaming& naming, std::size_t widening) {
  const std::optional<std::uint64_t> rest =
      Power(naming.alphabet.size(), naming.width + widening - 1);
  if (!rest || *rest > UINT64_MAX / (naming.alphabet.size() - 1)) {
    return std::nullopt;
  }
  return *rest * (naming.alphabet.size() - 1);
}

std::optional<std::string> GnuSuffix(const PieceNaming& naming, std::uint64_t number) {
  for (std::size_t widening = 0; widening <= MAX_WIDENINGS; ++widening) {
    const std::optional<std::uint64_t> names = NamesInWidening(naming, widening);
    if (!names || number < *names) {
      return std::string(widening, naming.alphabet.back()) +
             Digits(naming.alphabet, number, naming.width + widening);
    }
    number -= *names;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> GnuNumber(const PieceNaming& naming, std::string_view suffix) {
  std::size_t widening = 0;
  while (widening < suffix.size() && suffix[widening] == naming.alphabet.back()) {
    ++widening;
  }
  if (widening > MAX_WIDENINGS || suffix.size() != naming.width + 2 * widening) {
    return std::nullopt;
  }
  std::uint64_t first = 0;
  for (std::size_t w = 0; w < widening; ++w) {
    first += NamesInWidening(naming, w).value_or(0);
  }
  const std::optional<std::uint64_t> value = ValueOf(naming.alphabet, suffix.substr(widening));
  if (!value) {
    return std::nullopt;
  }
  return first + *value;
}

}  // namespace

PieceNaming NumberedPieceNaming(const std::string& name) {
  return PieceNaming{name + '.', DECIMAL_DIGITS, NUMBERED_PIECE_MIN_WIDTH, SuffixWidening::Number};
}

std::optional<std::string> PieceName(const PieceNaming& naming, std::uint64_t number) {
  switch (naming.widening) {
    case SuffixWidening::None: {
      const std::optional<std::uint64_t> names = Power(naming.alphabet.size(), naming.width);
      if (names && number >= *names) {
        return std::nullopt;
      }
      return naming.prefix + Digits(naming.alphabet, number, naming.width);
    }
    case SuffixWidening::Number: {
      std::size_t width = naming.width;
      for (std::optional<std::uint64_t> names = Power(naming.alphabet.size(), width);
           names && number >= *names; names = Power(naming.alphabet.size(), width)) {
        ++width;
      }
      return naming.prefix + Digits(naming.alphabet, number, width);
    }
    case SuffixWidening::Gnu: {
      const std::optional<std::string> suffix = GnuSuffix(naming, number);
      if (!suffix) {
        return std::nullopt;
      }
      return naming.prefix + *suffix;
    }
  }
  return std::nullopt;
}

std::optional<std::uint64_t> PieceNumber(const PieceNaming& naming, std::string_view fileName) {
  if (fileName.size() <= naming.prefix.size() ||
      fileName.substr(0, naming.prefix.size()) != naming.prefix) {
    return std::nullopt;
  }
  const std::string_view suffix = fileName.substr(naming.prefix.size());
  switch (naming.widening) {
    case SuffixWidening::None:
      return suffix.size() == naming.width ? ValueOf(naming.alphabet, suffix) : std::nullopt;
    case SuffixWidening::Number:
      // A number wider than the first length is written without leading zeros.
      if (suffix.size() < naming.width ||
          (suffix.size() > naming.width && suffix.front() == naming.alphabet.front())) {
        return std::nullopt;
      }
      return ValueOf(naming.alphabet, suffix);
    case SuffixWidening::Gnu:
      return GnuNumber(naming, suffix);
  }
  return std::nullopt;
}

bool HasNumberedPieceName(const std::string& path) {
  const std::string fileName = FileNameOf(path);
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string::npos || dot == 0 ||
      fileName.size() - dot - 1 < NUMBERED_PIECE_MIN_WIDTH) {
    return false;
  }
  const auto suffix = std::string_view(fileName).substr(dot + 1);
  return std::all_of(suffix.begin(), suffix.end(), IsHexDigit) &&
         std::any_of(suffix.begin(), suffix.end(), IsDigit);
}

bool HasFirstAlphabeticPieceName(const std::string& path) {
  const std::string fileName = FileNameOf(path);
  return fileName.size() >= 2 && fileName.compare(fileName.size() - 2, 2, "aa") == 0;
}

std::string MakeAlphabeticPieceName(const std::string& prefix, std::uint64_t index) {
  return PieceName(PieceNaming{prefix, LOWER_LETTERS, 2, SuffixWidening::Gnu}, index)
      .value_or(prefix);
}

}  // namespace kelvora
