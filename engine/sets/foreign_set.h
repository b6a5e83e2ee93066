// Sets written by other tools: numbered pieces NAME.001, NAME.002, ... (7-Zip and most
// splitters), GNU split's pieces PREFIXaa, PREFIXab, ..., its decimal PREFIX00, ... and its
// hexadecimal PREFIX00, ... PREFIX0f, ... Each piece holds nothing but data; the file is their
// concatenation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/format/piece_names.h"
#include "engine/sets/set_listing.h"

namespace kelvora {

enum class ForeignSetKind {
  Numbered,     // NAME.001, NAME.002, ... (three digits or more); the rebuilt file is NAME
  Alphabetic,   // GNU split's letters from PREFIXaa on; the rebuilt name is not stored
  Hexadecimal,  // GNU split -x: PREFIX000 ... PREFIX00f, PREFIX010 ...; the name is not stored
  Decimal,      // GNU split -d: PREFIX00 ... PREFIX89, PREFIX9000 ...; the name is not stored
};

// Why the names beside a piece are not taken for a set.
enum class ForeignSetProblem {
  None,
  // Two naming rules read the names beside it as two different sets.
  Ambiguous,
  // More pieces would be missing than are present (and over 99): the name only looks like a
  // piece's, as log.20240101 does.
  TooSparse,
};

struct ForeignSet {
  ForeignSetKind kind = ForeignSetKind::Numbered;
  ForeignSetProblem problem = ForeignSetProblem::None;
  PieceNaming naming;           // the rule the pieces follow
  std::string rebuiltName;      // NAME for a numbered set; empty for GNU split's pieces
  std::vector<SetFile> pieces;  // from the first piece to the last one present, gaps included
  int missingCount = 0;         // pieces missing between the first and the last one present
  // Every piece present has the same size, so a last, shorter piece may be missing unseen.
  bool lastMayBeMissing = false;
  std::string nextPiece;  // the path the piece after the last one present would have
  // For an ambiguous set: a name each reading takes as a piece and the other does not (either
  // may be empty); for a sparse one, the count of pieces present and of pieces missing.
  std::string oneReading;
  std::string otherReading;
  std::uint64_t presentCount = 0;
  std::uint64_t sparseMissing = 0;
};

// The set a numbered piece or a piece of a GNU split set (any of them) belongs to, found by the
// names in its directory, by the naming rule those names follow (PieceNamingsOf). A GNU split
// set is taken only with its first piece beside it (aa, 00 or 01, 000 or 001 ...), so a name
// that merely ends in letters or digits is no piece. Nothing when `path` has no piece's name; a
// set with a problem and no pieces when the names cannot be read as one set. A gap at the end of
// a set cannot be seen: the set ends at the last piece present. The work is bounded by the names
// in the directory, never by a number in a name.
[[nodiscard]] std::optional<ForeignSet> FindForeignSet(const std::string& path);

// Why a set with a problem is not joined, for "PROGRAM: PATH: reason".
[[nodiscard]] std::string ForeignSetProblemText(const ForeignSet& set);

// The warning for a set whose pieces all have the same size.
[[nodiscard]] std::string LastPieceMayBeMissingText(const ForeignSet& set);

}  // namespace kelvora
