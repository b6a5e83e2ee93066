#include "engine/format/piece_names.h"

#include <algorithm>
#include <climits>

#include "engine/format/path_names.h"

namespace kelvora {

namespace {

// Widenings of GNU split's suffixes followed; far beyond any set's piece count.
constexpr std::size_t MAX_WIDENINGS = 6;
// The '.'s from the end of a name at which an additional suffix may start.
constexpr std::size_t MAX_ADDITIONAL_SUFFIX_DOTS = 3;
// What a recovery part's name has before its number: NAME.r01.
constexpr std::string_view RECOVERY_PART_MARK = ".r";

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

// The length of the run of `alphabet`'s symbols that ends `text`.
std::size_t TrailingRun(std::string_view text, std::string_view alphabet) {
  std::size_t run = 0;
  while (run < text.size() &&
         alphabet.find(text[text.size() - 1 - run]) != std::string_view::npos) {
    ++run;
  }
  return run;
}

// True when GNU split may have written a suffix of `alphabet` after `prefix`: a number takes
// every decimal digit before it, and a recovery part's name is no piece's.
bool MayPrecedeSuffix(std::string_view prefix, std::string_view alphabet) {
  if (alphabet == LOWER_LETTERS) {
    return true;
  }
  return (prefix.empty() || !IsDigit(prefix.back())) && !prefix.ends_with(RECOVERY_PART_MARK);
}

// GNU split's namings of the name `stem` + `additional` in `alphabet`: its widening first, then
// each fixed length.
void AddGnuNamings(std::string_view stem, const std::string& additional, std::string_view alphabet,
                   std::vector<PieceNaming>& namings) {
  const std::size_t run = TrailingRun(stem, alphabet);
  const auto add = [&](std::size_t length, std::size_t width, SuffixWidening widening) {
    const std::string_view prefix = stem.substr(0, stem.size() - length);
    if (MayPrecedeSuffix(prefix, alphabet)) {
      namings.push_back(PieceNaming{std::string(prefix), alphabet, width, widening, additional});
    }
  };
  for (std::size_t widening = 0; widening <= MAX_WIDENINGS; ++widening) {
    const std::size_t length = GNU_SUFFIX_WIDTH + 2 * widening;
    if (length > run) {
      break;
    }
    add(length, GNU_SUFFIX_WIDTH, SuffixWidening::Gnu);
  }
  for (std::size_t width = GNU_SUFFIX_WIDTH; width <= std::min(run, MAX_FIXED_SUFFIX_WIDTH);
       ++width) {
    add(width, width, SuffixWidening::None);
  }
}

}  // namespace

std::vector<PieceNaming> PieceNamingsOf(std::string_view fileName) {
  std::vector<PieceNaming> namings;
  if (HasNumberedPieceName(std::string(fileName))) {
    const std::size_t dot = fileName.rfind('.');
    const std::string prefix(fileName.substr(0, dot + 1));
    const std::string_view suffix = fileName.substr(dot + 1);
    if (std::all_of(suffix.begin(), suffix.end(), IsDigit)) {
      // A suffix with no leading zero may be a number grown past the set's first length.
      for (std::size_t width = NUMBERED_PIECE_MIN_WIDTH; width <= suffix.size(); ++width) {
        if (width == suffix.size() || suffix.front() != '0') {
          namings.push_back(PieceNaming{prefix, DECIMAL_DIGITS, width, SuffixWidening::Number});
        }
      }
    }
  }
  // The additional suffixes a name may end in: none, or from one of its last '.'s on.
  std::vector<std::string> additional = {""};
  for (std::size_t end = fileName.size();
       additional.size() <= MAX_ADDITIONAL_SUFFIX_DOTS && end > 1;) {
    const std::size_t dot = fileName.rfind('.', end - 1);
    if (dot == std::string_view::npos || dot == 0) {
      break;
    }
    additional.emplace_back(fileName.substr(dot));
    end = dot;
  }
  for (const std::string& tail : additional) {
    const std::string_view stem = fileName.substr(0, fileName.size() - tail.size());
    for (const std::string_view alphabet : {DECIMAL_DIGITS, HEX_DIGITS, LOWER_LETTERS}) {
      AddGnuNamings(stem, tail, alphabet, namings);
    }
  }
  std::erase_if(namings, [&](const PieceNaming& naming) {
    return !PieceNumber(naming, fileName).has_value();
  });
  return namings;
}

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
      return naming.prefix + Digits(naming.alphabet, number, naming.width) +
             naming.additionalSuffix;
    }
    case SuffixWidening::Number: {
      std::size_t width = naming.width;
      for (std::optional<std::uint64_t> names = Power(naming.alphabet.size(), width);
           names && number >= *names; names = Power(naming.alphabet.size(), width)) {
        ++width;
      }
      return naming.prefix + Digits(naming.alphabet, number, width) + naming.additionalSuffix;
    }
    case SuffixWidening::Gnu: {
      const std::optional<std::string> suffix = GnuSuffix(naming, number);
      if (!suffix) {
        return std::nullopt;
      }
      return naming.prefix + *suffix + naming.additionalSuffix;
    }
  }
  return std::nullopt;
}

std::optional<std::uint64_t> PieceNumber(const PieceNaming& naming, std::string_view fileName) {
  const std::size_t around = naming.prefix.size() + naming.additionalSuffix.size();
  if (fileName.size() <= around || !fileName.starts_with(naming.prefix) ||
      !fileName.ends_with(naming.additionalSuffix)) {
    return std::nullopt;
  }
  const std::string_view suffix = fileName.substr(naming.prefix.size(), fileName.size() - around);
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
