// A run of bytes of one file of a set: what a join copies, in order, to rebuild the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/fs/file_io.h"
#include "engine/sets/set_listing.h"

namespace kelvora {

// The bytes of one file from `offset` to its end, which must be `length` bytes on: a file of
// another size has changed or does not belong to the set. With `identity` (the file's when the
// set was measured) the file must still be that one: the checks before the copy then use it
// instead of opening every piece once more.
struct PieceRange {
  std::string path;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::optional<FileIdentity> identity;
};

// The ranges that rebuild the file of a complete part set: the head part after its header, every
// middle part in full (each as long as the head part), the last part in full.
[[nodiscard]] std::vector<PieceRange> PartSetRanges(const std::vector<SetFile>& files);

// Every piece in full.
[[nodiscard]] std::vector<PieceRange> WholeFileRanges(const std::vector<SetFile>& files);

}  // namespace kelvora
