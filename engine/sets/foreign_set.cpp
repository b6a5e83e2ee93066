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

// Pieces a set may miss beyond as many as it has present.
constexpr std::uint64_t MISSING_ALLOWANCE = 99;

// One way to read the names beside a piece, and the pieces it finds there by number.
struct Reading {
  PieceNaming naming;
  ForeignSetKind kind = ForeignSetKind::Numbered;
  std::map<std::uint64_t, std::string> pieces;
  std::unordered_set<std::string> names;
};

ForeignSetKind KindOf(const PieceNaming& naming) {
  if (naming.widening == SuffixWidening::Number) {
    return ForeignSetKind::Numbered;
  }
  if (naming.alphabet == LOWER_LETTERS) {
    return ForeignSetKind::Alphabetic;
  }
  return naming.alphabet == HEX_DIGITS ? ForeignSetKind::Hexadecimal : ForeignSetKind::Decimal;
}

// Every naming rule the file name of a piece can follow.
std::vector<Reading> ReadingsOf(const std::string& fileName) {
  std::vector<Reading> readings;
  for (PieceNaming& naming : PieceNamingsOf(fileName)) {
    Reading reading;
    reading.kind = KindOf(naming);
    reading.naming = std::move(naming);
    readings.push_back(std::move(reading));
  }
  return readings;
}

// The number of a set's first piece: GNU split's letters start at aa; numbers at 0 when a piece
// numbered 0 is there (GNU split), else at 1 (7-Zip, GNU split --numeric-suffixes=1).
std::uint64_t FirstNumber(const Reading& reading) {
  return reading.kind == ForeignSetKind::Alphabetic
             ? 0
             : std::min<std::uint64_t>(1, reading.pieces.begin()->first);
}

// True when GNU split may have written the pieces as `reading` reads them: its first piece is
// there. (Numbered pieces are read from any of them, the first missing or not.)
bool StartsWhereGnuSplitStarts(const Reading& reading) {
  return reading.kind == ForeignSetKind::Numbered ||
         reading.pieces.begin()->first == FirstNumber(reading);
}

// The number of pieces `reading` misses between its first and its last.
std::uint64_t MissingIn(const Reading& reading) {
  return reading.pieces.rbegin()->first - FirstNumber(reading) + 1 - reading.pieces.size();
}

// More pieces would be missing than are present (and over MISSING_ALLOWANCE).
bool IsTooSparse(const Reading& reading) {
  return MissingIn(reading) > std::max<std::uint64_t>(reading.pieces.size(), MISSING_ALLOWANCE);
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
  const std::uint64_t first = FirstNumber(reading);
  const std::uint64_t last = reading.pieces.rbegin()->first;
  const std::uint64_t present = reading.pieces.size();
  const std::uint64_t missing = MissingIn(reading);
  if (IsTooSparse(reading)) {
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
  // Only readings that take the name given, and for GNU split with its first piece beside it.
  std::erase_if(readings, [&](const Reading& reading) {
    return reading.names.count(fileName) == 0 || !StartsWhereGnuSplitStarts(reading);
  });
  if (readings.empty()) {
    return std::nullopt;
  }
  // A reading with far more gaps than pieces is no set while another one is.
  if (!std::all_of(readings.begin(), readings.end(), IsTooSparse)) {
    std::erase_if(readings, IsTooSparse);
  }
  // The reading that takes the most names (of two, the one with fewer gaps, else the more common
  // rule); it must take every name another one takes.
  const Reading& best =
      *std::min_element(readings.begin(), readings.end(), [](const Reading& a, const Reading& b) {
        if (a.pieces.size() != b.pieces.size()) {
          return a.pieces.size() > b.pieces.size();
        }
        return MissingIn(a) < MissingIn(b);
      });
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
