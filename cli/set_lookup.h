// Finding the set a file given on the command line belongs to, whatever file of it was given
// and whichever tool wrote it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/inspect.h"
#include "engine/piece_join.h"
#include "engine/set_listing.h"

namespace kelvora::cli {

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
  PartSetInspection inspection;            // for a Kelvora set
  // For a complete Kelvora set: the first part other than the head and the last whose size is
  // not the head part's, which makes the set damaged or mixed from two sets.
  std::optional<SetFile> wrongSizedPart;
  // Said before a join: another tool's pieces all of one size may have lost a shorter last one.
  std::string warning;
};

// Why a part of a Kelvora set has the wrong size, for "kelvora-cli: PATH: reason".
[[nodiscard]] std::string WrongSizeReason(const FoundSet& set);

enum class LookupFailure {
  NotOpened,   // the file given cannot be read
  NoHeadPart,  // a continuation part whose head part is not there
  NotASet,     // neither a head part nor a piece by its name
};

struct SetLookup {
  std::optional<FoundSet> set;
  LookupFailure failure = LookupFailure::NotOpened;
  std::string reason;  // why, for "kelvora-cli: PATH: reason"
};

[[nodiscard]] SetLookup FindSet(const std::string& path);

// The ranges of bytes that rebuild the set's file.
[[nodiscard]] std::vector<PieceRange> RangesOf(const FoundSet& set);

// "Kelvora part set", "numbered pieces", "GNU split pieces".
[[nodiscard]] const char* KindText(SetKind kind);

}  // namespace kelvora::cli
