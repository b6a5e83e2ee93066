/*
 * Works out how many files a source fills and how large they are; the part-set functions count the
 * header's 9 bytes as part of the data to be cut.
 */
#include "engine/format/set_sizes.h"

#include <algorithm>

#include "engine/format/partset.h"

namespace kelvora {

std::uint64_t PieceCount(std::uint64_t total, std::uint64_t pieceSize) {
  if (pieceSize == 0) {
    return 0;
  }
  // Rounds up without first adding pieceSize - 1, which could overflow; an empty total still takes
  // one piece.
  return std::max<std::uint64_t>(1, total / pieceSize + (total % pieceSize != 0 ? 1 : 0));
}

std::uint64_t PieceSizeForCount(std::uint64_t total, std::uint64_t count) {
  // count must not be 0. The size may fill fewer pieces than asked: 10 bytes in 6 give size 2, so
  // 5 pieces.
  return std::max<std::uint64_t>(1, total / count + (total % count != 0 ? 1 : 0));
}

std::uint64_t PartSetFileCount(std::uint64_t sourceSize, std::uint64_t partSize) {
  return PieceCount(sourceSize + SET_HEADER_SIZE, partSize);
}

std::uint64_t PartSizeForCount(std::uint64_t sourceSize, std::uint64_t count) {
  return PieceSizeForCount(sourceSize + SET_HEADER_SIZE, count);
}

std::uint64_t MostPartSetFiles(std::uint64_t sourceSize, std::uint64_t partSize) {
  return (sourceSize + SET_HEADER_SIZE) / partSize;
}

std::uint32_t CountParts(std::uint32_t sourceSize, std::uint32_t partSize) {
  // The format's sizes are 32-bit: a source beyond MAX_SOURCE_SIZE wraps, as the format does.
  const std::uint32_t streamSize = sourceSize + SET_HEADER_SIZE;
  return static_cast<std::uint32_t>(PieceCount(streamSize, partSize));
}

std::uint32_t LastPartSize(std::uint32_t sourceSize, std::uint32_t partSize) {
  if (partSize == 0) {
    return 0;
  }
  const std::uint32_t rest = (sourceSize + SET_HEADER_SIZE) % partSize;
  // No remainder means a full last part: 8183 + 9 = 8192 in parts of 4096 returns 4096, not 0.
  return rest != 0 ? rest : partSize;
}

std::uint32_t CountProgressBlocks(std::uint32_t fileCount, std::uint32_t partSize) {
  if (partSize <= COPY_BLOCK_SIZE) {
    return fileCount;
  }
  // Counts the last file as full-sized too: 3 files of 100000 bytes take 2 blocks each, 6 in all.
  return fileCount * static_cast<std::uint32_t>(PieceCount(partSize, COPY_BLOCK_SIZE));
}

}  // namespace kelvora
