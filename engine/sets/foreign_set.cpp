#include "engine/sets/foreign_set.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <unordered_set>

#include "engine/format/path_names.h"
#include "engine/format/shell_quote.h"
#include "engine/fs/file_io.h"

namespace kelvora {

namespace {

// Suffix lengths tried for GNU split -a N; longer runs of 'a' are not taken for a suffix.
constexpr std::size_t MAX_FIXED_WIDTH = 8;
// Pieces a set may miss beyond as many as it has present.
constexpr std::uint64_t MISSING_ALLOWANCE = 99;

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
      for (std::size_t width = NUMBERED_PIECE_MIN_WIDTH; width <= suffix.size(); ++width) {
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
  std::erase_if(readings,
                [&](const Reading& reading) { return reading.names.count(fileName) == 0; });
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
