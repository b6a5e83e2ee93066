// The set of a file a user chose (in a window's join panel, or from a file manager), and what it
// comes to before it is joined: its figures and the path its rebuilt file is proposed at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/sets/set_on_disk.h"

namespace kelvora {

// The set `path` belongs to: a file that starts with the set header is the head part of its set,
// whatever its name; any other file is taken by its name as a file of a set (a continuation part,
// a numbered piece, GNU split's first piece, a checksum file, a recovery part). When that finds
// no set either, the head part's failure: NotOpened, or NotAHeadPart for a file that opened.
[[nodiscard]] SetOnDisk FindSetOfChosenFile(const std::string& path);

// What a set found comes to before it is joined.
struct SetFigures {
  // The files of the set, present or not: as found, or as many as its reference lists when that
  // counts more (pieces missing at the end, which their names cannot show).
  std::uint64_t fileCount = 0;
  std::uint64_t missingCount = 0;
  std::uint64_t firstFileSize = 0;           // the head part, or the first piece
  std::optional<std::uint64_t> rebuiltSize;  // once nothing is missing and no file is misfit
};

// The figures of the set found; all 0 when none was found.
[[nodiscard]] SetFigures FiguresOf(const SetOnDisk& found);

// Where a join writes the set's file unless told otherwise: the original file's name kept in the
// set's reference (its checksum file, or the record standing in for it), in the set's folder;
// else the name the set keeps; else, for GNU split's pieces, which keep none, their prefix
// without the '.', '-' or '_' that ends it (photo.jpg.aa gives photo.jpg, xaa gives x). "" when
// no set was found.
[[nodiscard]] std::string SuggestedRebuiltPath(const SetOnDisk& found);

}  // namespace kelvora
