#include "engine/foreign_set.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <unordered_set>

#include "engine/file_io.h"
#include "engine/shell_quote.h"
#include "engine/path_names.h"

namespace kelvora {

namespace {

constexpr std::size_t MIN_NUMBER_WIDTH = 3;
// Widenings of GNU split's suffixes followed; far beyond any set's piece count.
constexpr std::size_t MAX_WIDENINGS = 6;
// Suffix lengths tried for GNU split -a N; longer runs of 'a' are not taken for a suffix.
constexpr std::size_t MAX_FIXED_WIDTH = 8;
// Pieces a set may miss beyond as many as it has present.
constexpr std::uint64_t MISSING_ALLOWANCE = 99;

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

// One way to read the names beside a piece, and the pieces it finds there by number.
struct Reading {
  PieceNaming naming;
  ForeignSetKind kind = ForeignSetKind::Numbered;
  std::map<std::uint64_t, std::string> pieces;
  std::unordered_set<std::string> names;
};

// Every naming rule the file name of a piece can follow.
std::vector<Reading> ReadingsOf(const std::string& fileName) {
  std::vector<Reading> readings;
  const auto add = [&](std::string prefix, std::string_view alphabet, std::size_t width,
                       SuffixWidening widening, ForeignSetKind kind) {
    Reading reading;
    reading.naming = PieceNaming{std::move(prefix), alphabet, width, widening};
    reading.kind = kind;
    readings.push_back(std::move(reading));
  };
  if (HasNumberedPieceName(fileName)) {
    const std::size_t dot = fileName.rfind('.');
    const std::string prefix = fileName.substr(0, dot + 1);
    const std::string_view suffix = std::string_view(fileName).substr(dot + 1);
    if (std::all_of(suffix.begin(), suffix.end(), IsDigit)) {
      // A suffix with no leading zero may be a number grown past the set's first length.
      for (std::size_t width = MIN_NUMBER_WIDTH; width <= suffix.size(); ++width) {
        if (width == suffix.size() || suffix.front() != '0') {
          add(prefix, DECIMAL_DIGITS, width, SuffixWidening::Number, ForeignSetKind::Numbered);
        }
      }
    }
    add(prefix, HEX_DIGITS, suffix.size(), SuffixWidening::None, ForeignSetKind::Hexadecimal);
  }
  if (HasFirstAlphabeticPieceName(fileName)) {
    std::size_t run = 0;
    while (run < fileName.size() && fileName[fileName.size() - 1 - run] == 'a') {
      ++run;
    }
    for (std::size_t width = 2; width <= std::min(run, MAX_FIXED_WIDTH); ++width) {
      add(fileName.substr(0, fileName.size() - width), LOWER_LETTERS, width,
          width == 2 ? SuffixWidening::Gnu : SuffixWidening::None, ForeignSetKind::Alphabetic);
    }
  }
  return readings;
}

// A name `reading` takes for a piece and `other` does not, or "".
std::string NameOnlyIn(const Reading& reading, const Reading& other) {
  for (const auto& [number, name] : reading.pieces) {
    if (other.names.count(name) == 0) {
      return name;
    }
  }
  return "";
}

ForeignSet SetOf(const Reading& reading, const std::string& lead) {
  ForeignSet set;
  set.kind = reading.kind;
  set.naming = reading.naming;
  if (reading.kind == ForeignSetKind::Numbered) {
    set.rebuiltName = lead + reading.naming.prefix.substr(0, reading.naming.prefix.size() - 1);
  }
  // Numbers start at 1 unless a piece numbered 0 is there (GNU split's numbers start at 0).
  const std::uint64_t first = reading.kind == ForeignSetKind::Alphabetic
                                  ? 0
                                  : std::min<std::uint64_t>(1, reading.pieces.begin()->first);
  const std::uint64_t last = reading.pieces.rbegin()->first;
  const std::uint64_t present = reading.pieces.size();
  const std::uint64_t missing = last - first + 1 - present;
  if (missing > std::max(present, MISSING_ALLOWANCE)) {
    set.problem = ForeignSetProblem::TooSparse;
    set.oneReading = lead + reading.pieces.rbegin()->second;
    set.presentCount = present;
    set.sparseMissing = missing;
    return set;
  }
  if (const std::optional<std::string> next = PieceName(reading.naming, last + 1)) {
    set.nextPiece = lead + *next;
  }
  std::optional<std::uint64_t> size;
  set.lastMayBeMissing = true;
  for (std::uint64_t number = first; number <= last; ++number) {
    set.pieces.push_back(MeasureSetFile(lead + PieceName(reading.naming, number).value_or("")));
    const SetFile& piece = set.pieces.back();
    set.missingCount += piece.present ? 0 : 1;
    if (piece.present) {
      set.lastMayBeMissing = set.lastMayBeMissing && (!size || *size == piece.size);
      size = piece.size;
    }
  }
  return set;
}

}  // namespace

PieceNaming NumberedPieceNaming(const std::string& name) {
  return PieceNaming{name + '.', DECIMAL_DIGITS, MIN_NUMBER_WIDTH, SuffixWidening::Number};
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
  if (dot == std::string::npos || dot == 0 || fileName.size() - dot - 1 < MIN_NUMBER_WIDTH) {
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

std::optional<ForeignSet> FindForeignSet(const std::string& path) {
  const std::string fileName = FileNameOf(path);
  std::vector<Reading> readings = ReadingsOf(fileName);
  if (readings.empty()) {
    return std::nullopt;
  }
  // The directory to list for the path's neighbours, and the text to put before their names.
  const std::string directory = SplitDirectory(path).first;
  const std::string lead = FolderOf(path);
  for (const std::string& name : ListDirectory(directory)) {
    for (Reading& reading : readings) {
      if (const std::optional<std::uint64_t> number = PieceNumber(reading.naming, name)) {
        reading.pieces.emplace(*number, name);
        reading.names.insert(name);
      }
    }
  }
  // The name given counts even when the listing missed it (it may be gone meanwhile).
  for (Reading& reading : readings) {
    if (const std::optional<std::uint64_t> number = PieceNumber(reading.naming, fileName)) {
      reading.pieces.emplace(*number, fileName);
      reading.names.insert(fileName);
    }
  }
  std::erase_if(readings, [](const Reading& reading) { return reading.pieces.empty(); });
  if (readings.empty()) {
    return std::nullopt;
  }
  // The reading that takes the most names; it must take every name another one takes.
  const Reading& best = *std::max_element(
      readings.begin(), readings.end(),
      [](const Reading& a, const Reading& b) { return a.pieces.size() < b.pieces.size(); });
  for (const Reading& other : readings) {
    std::string onlyOther = NameOnlyIn(other, best);
    if (!onlyOther.empty()) {
      ForeignSet set;
      set.kind = best.kind;
      set.problem = ForeignSetProblem::Ambiguous;
      set.naming = best.naming;
      set.oneReading = NameOnlyIn(best, other);
      set.otherReading = std::move(onlyOther);
      if (!set.oneReading.empty()) {
        set.oneReading.insert(0, lead);
      }
      set.otherReading.insert(0, lead);
      return set;
    }
  }
  return SetOf(best, lead);
}

std::string ForeignSetProblemText(const ForeignSet& set) {
  switch (set.problem) {
    case ForeignSetProblem::None:
      return "";
    case ForeignSetProblem::Ambiguous:
      return "the pieces beside it follow two naming rules that cannot be told apart (" +
             (set.oneReading.empty()
                  ? std::string()
                  : ShellQuote(FileNameOf(set.oneReading), true) + " belongs to one, ") +
             ShellQuote(FileNameOf(set.otherReading), true) +
             " only to the other); move the pieces of other sets away and try again";
    case ForeignSetProblem::TooSparse:
      return "not taken for a piece of a set: " + std::to_string(set.presentCount) +
             " piece(s) named so are beside it, and " + std::to_string(set.sparseMissing) +
             " before " + ShellQuote(FileNameOf(set.oneReading), true) + " would be missing";
  }
  return "";
}

std::string LastPieceMayBeMissingText(const ForeignSet& set) {
  return "every piece has the same size: if the set had a shorter last piece" +
         (set.nextPiece.empty() ? std::string()
                                : " (" + ShellQuote(FileNameOf(set.nextPiece), true) + ")") +
         ", it is missing and the joined file is short";
}

}  // namespace kelvora
