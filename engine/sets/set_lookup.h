// Finding the set a file belongs to, whatever file of it was given and whichever tool wrote it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/sets/inspect.h"
#include "engine/sets/piece_range.h"
#include "engine/sets/set_listing.h"

namespace kelvora {

enum class SetKind {
  Kelvora,     // a head part NAME.dlv and continuation parts NAME.d01 ...
  Numbered,    // NAME.001, NAME.002, ...
  Alphabetic,  // GNU split's xaa, xab, ...
};

struct FoundSet {
  SetKind kind = SetKind::Kelvora;
  std::vector<SetFile> files;  // in order: the head part or first piece first
  int missingCount = 0;
  std::optional<std::string> rebuiltName;  // not stored for GNU split's pieces
  std::string piecePrefix;       // other tools' pieces: a piece's file name up to its number
  PartSetInspection inspection;  // for a Kelvora set
  // For a complete Kelvora set: the inspection's wrongly sized part (a middle part of another
  // size than the head part, or a last part longer than it), which makes the set damaged or
  // mixed from two sets.
  std::optional<SetFile> wrongSizedPart;
  // Said with a join: pieces all of one size may have lost a shorter last one. A join checked
  // against a checksum file, which counts them, clears it.
  std::string warning;
};

enum class LookupFailure {
  NotOpened,     // the file given cannot be read
  NoHeadPart,    // a continuation part whose head part is not there (`headName` is expected)
  NotAHeadPart,  // named as a head part, but without the DlV header
  UnsignedHead,  // a head part left unsigned by a split that did not finish (`headName` is it)
  NotASet,       // neither a head part nor a piece by its name
  BadPieces,     // pieces by their names that cannot be read as one set (`reason` says why)
};

struct SetLookup {
  std::optional<FoundSet> set;
  LookupFailure failure = LookupFailure::NotOpened;
  std::string headName;  // for NoHeadPart and UnsignedHead: the head part's file name
  std::string reason;    // for BadPieces
};

[[nodiscard]] SetLookup FindSet(const std::string& path);

// The set of the head part at headPath, whatever its name: NotOpened when it cannot be read,
// NotAHeadPart when it has no DlV header.
[[nodiscard]] SetLookup FindHeadPartSet(const std::string& headPath);

// The ranges of bytes that rebuild the set's file.
[[nodiscard]] std::vector<PieceRange> RangesOf(const FoundSet& set);

// The bytes those ranges hold.
[[nodiscard]] std::uint64_t RebuiltSize(const FoundSet& set);

}  // namespace kelvora
