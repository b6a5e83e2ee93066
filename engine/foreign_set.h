// Sets written by other tools: numbered pieces NAME.001, NAME.002, ... and GNU split's pieces
// PREFIXaa, PREFIXab, ... Each piece holds nothing but data; the file is their concatenation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/set_listing.h"

namespace kelvora {

enum class ForeignSetKind {
  Numbered,    // NAME.001, NAME.002, ... (three digits or more); the rebuilt file is NAME
  Alphabetic,  // GNU split's default names from PREFIXaa on; the rebuilt name is not stored
};

struct ForeignSet {
  ForeignSetKind kind = ForeignSetKind::Numbered;
  std::string rebuiltName;      // NAME for a numbered set; empty for an alphabetic one
  std::vector<SetFile> pieces;  // from the first piece to the last one present, gaps included
  int missingCount = 0;         // pieces missing between the first and the last one present
};

// True when the file name of `path` is that of a numbered piece: NAME, '.', three digits or more.
[[nodiscard]] bool HasNumberedPieceName(const std::string& path);

// True when the file name of `path` is that of the first piece of a GNU split set: ending "aa".
[[nodiscard]] bool HasFirstAlphabeticPieceName(const std::string& path);

// The name of piece `index` (from 0) of a GNU split set whose pieces start with `prefix`: two
// letters "aa" … "yz", then "zaaa" … "zyzz", then "zzaaaa" and so on, as GNU split widens them.
[[nodiscard]] std::string MakeAlphabeticPieceName(const std::string& prefix, std::uint64_t index);

// The set a numbered piece (any of them) or the first piece of a GNU split set belongs to, found
// by the names in its directory. Nothing when `path` has neither kind of name. A gap at the end
// of a set cannot be seen: the set ends at the last piece present.
[[nodiscard]] std::optional<ForeignSet> FindForeignSet(const std::string& path);

}  // namespace kelvora
