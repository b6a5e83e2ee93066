// How pieces are named by the tools that write them: numbered pieces NAME.001, NAME.002, ...
// (7-Zip and most splitters), GNU split's PREFIXaa, PREFIXab, ..., its decimal PREFIX00, ... and
// hexadecimal PREFIX00, ... PREFIX0f, ... Names only: nothing here looks at a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

// The fewest digits of a numbered piece's suffix: NAME.001.
inline constexpr std::size_t NUMBERED_PIECE_MIN_WIDTH = 3;
// GNU split's suffix length unless told (-a N), and the one its widening starts from.
inline constexpr std::size_t GNU_SUFFIX_WIDTH = 2;
// The longest fixed suffix (GNU split -a N) read from a piece's name.
inline constexpr std::size_t MAX_FIXED_SUFFIX_WIDTH = 8;

inline constexpr std::string_view DECIMAL_DIGITS = "0123456789";
inline constexpr std::string_view HEX_DIGITS = "0123456789abcdef";
inline constexpr std::string_view LOWER_LETTERS = "abcdefghijklmnopqrstuvwxyz";

// How a suffix grows once the numbers of its first length run out.
enum class SuffixWidening {
  None,    // never: a fixed length (GNU split -a N)
  Number,  // a plain number of at least the first length: .999, then .1000 (7-Zip)
  Gnu,     // GNU split's default: the last symbol leads a suffix two longer (yz, zaaa; 89, 9000)
};

// How the pieces of a set are named: a prefix, then the piece's number written in an alphabet,
// then an additional suffix (GNU split --additional-suffix).
struct PieceNaming {
  std::string prefix;  // the file name up to the suffix, with the '.' of NAME.001
  std::string_view alphabet = DECIMAL_DIGITS;
  std::size_t width = 3;  // the suffix's length on the first pieces
  SuffixWidening widening = SuffixWidening::Number;
  std::string additionalSuffix = {};  // after the number (".part"); empty for most
  friend bool operator==(const PieceNaming&, const PieceNaming&) = default;
};

// The naming of numbered pieces written from the file `name`: name.001 ... name.999, name.1000 ...
[[nodiscard]] PieceNaming NumberedPieceNaming(const std::string& name);

// The file name of piece `number` (from 0), or nothing when the naming has no name for it (a
// fixed length run out).
[[nodiscard]] std::optional<std::string> PieceName(const PieceNaming& naming, std::uint64_t number);

// The number of the piece the naming calls `fileName`, or nothing when it gives no piece that name.
[[nodiscard]] std::optional<std::uint64_t> PieceNumber(const PieceNaming& naming,
                                                       std::string_view fileName);

// Every naming rule that names a piece `fileName`, most common first: numbered pieces (NAME.001,
// three digits or more, as 7-Zip writes them), then GNU split's decimal, hexadecimal and
// alphabetic suffixes, each with its default widening (from two symbols) and with a fixed length
// of 2 to MAX_FIXED_SUFFIX_WIDTH (-a N), with no additional suffix or one that starts at one of
// the name's last three '.'s. A decimal or hexadecimal suffix takes every decimal digit before
// it (so log.20240101 has no reading with the prefix log.202401), and a name ending in '.r' and
// digits is a recovery part's, never GNU split's. Which rule the set follows is for the names
// beside it to tell.
[[nodiscard]] std::vector<PieceNaming> PieceNamingsOf(std::string_view fileName);

// True when the file name of `path` is that of a numbered piece: NAME, '.', three digits or
// more, or three hexadecimal digits or more of which one at least is a decimal digit.
[[nodiscard]] bool HasNumberedPieceName(const std::string& path);

// True when the file name of `path` is that of the first piece of a GNU split set: ending "aa".
[[nodiscard]] bool HasFirstAlphabeticPieceName(const std::string& path);

// The name of piece `index` (from 0) of a GNU split set whose pieces start with `prefix`: two
// letters "aa" … "yz", then "zaaa" … "zyzz", then "zzaaaa" and so on, as GNU split widens them.
[[nodiscard]] std::string MakeAlphabeticPieceName(const std::string& prefix, std::uint64_t index);

}  // namespace kelvora
