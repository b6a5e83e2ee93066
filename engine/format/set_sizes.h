// The size arithmetic of a split, defined once: how many files a size cuts a source into, the
// size that gives a count of files, and the length of the last file, for part sets (whose head
// part carries the 9-byte header) and for numbered pieces (nothing but data).
#pragma once

#include <cstdint>

namespace kelvora {

// Files of `pieceSize` bytes that hold `total` bytes, the last one shorter: at least one (an
// empty stream still makes one); 0 when pieceSize is 0.
[[nodiscard]] std::uint64_t PieceCount(std::uint64_t total, std::uint64_t pieceSize);

// The smallest size that cuts `total` bytes into at most `count` pieces: at least 1 byte;
// count must be at least 1.
[[nodiscard]] std::uint64_t PieceSizeForCount(std::uint64_t total, std::uint64_t count);

// The files of a part set of `sourceSize` bytes cut at `partSize`, the header counted.
[[nodiscard]] std::uint64_t PartSetFileCount(std::uint64_t sourceSize, std::uint64_t partSize);

// The smallest part size that cuts a source into `count` files of a part set (the head part's
// header counted); count must be at least 1.
[[nodiscard]] std::uint64_t PartSizeForCount(std::uint64_t sourceSize, std::uint64_t count);

// The most files of a part set that are each at least `partSize` bytes (the header counted).
[[nodiscard]] std::uint64_t MostPartSetFiles(std::uint64_t sourceSize, std::uint64_t partSize);

// PartSetFileCount in the format's 32-bit sizes; 0 when partSize is 0.
[[nodiscard]] std::uint32_t CountParts(std::uint32_t sourceSize, std::uint32_t partSize);

// Length of the last file of the set; 0 when partSize is 0 (figures of no set).
[[nodiscard]] std::uint32_t LastPartSize(std::uint32_t sourceSize, std::uint32_t partSize);

// Number of blocks the progress bar of a split or join is divided into (an unsigned 32-bit
// product that counts a full part for every file).
[[nodiscard]] std::uint32_t CountProgressBlocks(std::uint32_t fileCount, std::uint32_t partSize);

}  // namespace kelvora
