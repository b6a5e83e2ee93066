/*
 * Turns a set's measured files, in join order, into the byte ranges that rebuild its file, without
 * opening any of them.
 */
#include "engine/sets/piece_range.h"

#include "engine/format/partset.h"

namespace kelvora {

std::vector<PieceRange> PartSetRanges(const std::vector<SetFile>& files) {
  std::vector<PieceRange> ranges;
  // A shorter head part would make the unsigned subtraction below wrap round to a huge length.
  if (files.empty() || files.front().size < SET_HEADER_SIZE) {
    return ranges;
  }
  const std::uint64_t headSize = files.front().size;
  ranges.push_back(PieceRange{files.front().path, SET_HEADER_SIZE, headSize - SET_HEADER_SIZE,
                              files.front().identity});
  for (std::size_t k = 1; k < files.size(); ++k) {
    // Of three files, k = 1 takes the head part's size and k = 2, the last, its own.
    const std::uint64_t length = k + 1 < files.size() ? headSize : files[k].size;
    ranges.push_back(PieceRange{files[k].path, 0, length, files[k].identity});
  }
  return ranges;
}

std::vector<PieceRange> WholeFileRanges(const std::vector<SetFile>& files) {
  std::vector<PieceRange> ranges;
  ranges.reserve(files.size());
  for (const SetFile& file : files) {
    ranges.push_back(PieceRange{file.path, 0, file.size, file.identity});
  }
  return ranges;
}

}  // namespace kelvora
