#include "engine/foreign_set.h"

#include <algorithm>
#include <charconv>

#include "engine/file_io.h"

namespace kelvora {

namespace {

constexpr std::size_t MIN_NUMBER_WIDTH = 3;
constexpr std::uint64_t LETTERS = 26;
// Widenings of GNU split's suffixes followed; far beyond any set's piece count.
constexpr int MAX_WIDENINGS = 6;
// Pieces a set is taken to have at most; a stray name numbered beyond is not taken for a piece.
constexpr std::uint64_t MAX_PIECES = 100000;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsLower(char c) {
  return c >= 'a' && c <= 'z';
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The directory to list for a path's neighbours, and the text to put before their names.
std::pair<std::string, std::string> DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return {".", ""};
  }
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(0, slash + 1)};
}

// Pieces in the number of a widening: 25 first letters, then 26 for every other one.
std::uint64_t PiecesInWidening(int widening) {
  std::uint64_t count = LETTERS - 1;
  for (int i = 0; i <= widening; ++i) {
    count *= LETTERS;
  }
  return count;
}

// The index of a GNU split piece named prefix + suffix, or nothing when the suffix is not one of
// the names MakeAlphabeticPieceName gives.
std::optional<std::uint64_t> AlphabeticPieceIndex(const std::string& suffix) {
  std::size_t widening = 0;
  while (widening < suffix.size() && suffix[widening] == 'z') {
    ++widening;
  }
  if (widening > static_cast<std::size_t>(MAX_WIDENINGS) || suffix.size() != 2 * widening + 2 ||
      !std::all_of(suffix.begin(), suffix.end(), IsLower)) {
    return std::nullopt;
  }
  std::uint64_t index = 0;
  for (int w = 0; w < static_cast<int>(widening); ++w) {
    index += PiecesInWidening(w);
  }
  std::uint64_t value = 0;
  for (std::size_t i = widening; i < suffix.size(); ++i) {
    value = value * LETTERS + static_cast<std::uint64_t>(suffix[i] - 'a');
  }
  return index + value;
}

void MeasurePieces(ForeignSet& set, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    set.pieces.push_back(MeasureSetFile(path));
    set.missingCount += set.pieces.back().present ? 0 : 1;
  }
}

ForeignSet FindNumberedSet(const std::string& path) {
  const std::string fileName = FileNameOf(path);
  const std::size_t dot = fileName.rfind('.');
  const std::string stem = fileName.substr(0, dot);
  const std::size_t width = fileName.size() - dot - 1;
  const auto [directory, lead] = DirectoryOf(path);

  const auto numberOf = [&](const std::string& name) -> std::optional<std::uint64_t> {
    if (name.size() != stem.size() + 1 + width ||
        name.compare(0, stem.size() + 1, stem + '.') != 0 ||
        !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(stem.size() + 1), name.end(),
                     IsDigit)) {
      return std::nullopt;
    }
    std::uint64_t number = 0;
    const char* const begin = name.data() + stem.size() + 1;
    const auto [end, error] = std::from_chars(begin, name.data() + name.size(), number);
    if (error != std::errc{} || number > MAX_PIECES) {
      return std::nullopt;
    }
    return number;
  };
  std::uint64_t first = 1;
  std::uint64_t last = *numberOf(fileName);
  for (const std::string& name : ListDirectory(directory)) {
    if (const std::optional<std::uint64_t> number = numberOf(name)) {
      first = std::min(first, *number);
      last = std::max(last, *number);
    }
  }
  std::vector<std::string> paths;
  for (std::uint64_t number = first; number <= last; ++number) {
    std::string digits = std::to_string(number);
    digits.insert(0, width - std::min(width, digits.size()), '0');
    paths.push_back(lead + stem + '.' + digits);
  }
  ForeignSet set;
  set.kind = ForeignSetKind::Numbered;
  set.rebuiltName = lead + stem;
  MeasurePieces(set, paths);
  return set;
}

ForeignSet FindAlphabeticSet(const std::string& path) {
  const std::string fileName = FileNameOf(path);
  const std::string prefix = fileName.substr(0, fileName.size() - 2);
  const auto [directory, lead] = DirectoryOf(path);
  std::uint64_t last = 0;
  for (const std::string& name : ListDirectory(directory)) {
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
      const std::optional<std::uint64_t> index = AlphabeticPieceIndex(name.substr(prefix.size()));
      if (index && *index < MAX_PIECES) {
        last = std::max(last, *index);
      }
    }
  }
  std::vector<std::string> paths;
  for (std::uint64_t index = 0; index <= last; ++index) {
    paths.push_back(lead + MakeAlphabeticPieceName(prefix, index));
  }
  ForeignSet set;
  set.kind = ForeignSetKind::Alphabetic;
  MeasurePieces(set, paths);
  return set;
}

}  // namespace

bool HasNumberedPieceName(const std::string& path) {
  const std::string fileName = FileNameOf(path);
  const std::size_t dot = fileName.rfind('.');
  return dot != std::string::npos && dot > 0 && fileName.size() - dot - 1 >= MIN_NUMBER_WIDTH &&
         std::all_of(fileName.begin() + static_cast<std::ptrdiff_t>(dot + 1), fileName.end(),
                     IsDigit);
}

bool HasFirstAlphabeticPieceName(const std::string& path) {
  const std::string fileName = FileNameOf(path);
  return fileName.size() >= 2 && fileName.compare(fileName.size() - 2, 2, "aa") == 0;
}

std::string MakeAlphabeticPieceName(const std::string& prefix, std::uint64_t index) {
  int widening = 0;
  while (widening < MAX_WIDENINGS && index >= PiecesInWidening(widening)) {
    index -= PiecesInWidening(widening);
    ++widening;
  }
  const auto width = static_cast<std::size_t>(widening + 2);
  std::string suffix(width, 'a');
  for (std::size_t i = width; i-- > 0;) {
    suffix[i] = static_cast<char>('a' + index % LETTERS);
    index /= LETTERS;
  }
  return prefix + std::string(static_cast<std::size_t>(widening), 'z') + suffix;
}

std::optional<ForeignSet> FindForeignSet(const std::string& path) {
  if (HasNumberedPieceName(path)) {
    return FindNumberedSet(path);
  }
  if (HasFirstAlphabeticPieceName(path)) {
    return FindAlphabeticSet(path);
  }
  return std::nullopt;
}

}  // namespace kelvora
