/*
 * Computes a CRC32C for each block of a stream or file and compares two such lists to tell damaged
 * blocks from lost ones. BlockChecksummer takes pieces of any size and carries the open block's
 * state between calls until Finish, while ChecksumBlocks reads a file a block at a time and needs
 * no such state. FindDamagedBlocks hands the result of ChecksumBlocks to CompareBlocks, which
 * touches no file itself.
 */
#include "engine/integrity/block_checksums.h"

#include <isa-l/crc.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/fs/file_io.h"

namespace kelvora {

namespace {

// ISA-L's crc32_iscsi takes an int length and leaves the customary inversions to its caller.
std::uint32_t ExtendCrc32c(std::uint32_t crc, const unsigned char* data, std::size_t count) {
  // Inverting a finished CRC gives back the running state, so a block can be extended piece by
  // piece; a new block starts from 0, which becomes all ones.
  std::uint32_t state = ~crc;
  while (count > 0) {
    // At most 2^30 bytes go into one call, so the length fits an int.
    const auto piece = static_cast<int>(std::min<std::size_t>(count, 1U << 30));
    state = crc32_iscsi(const_cast<unsigned char*>(data), piece, state);
    data += piece;
    count -= static_cast<std::size_t>(piece);
  }
  return ~state;
}

}  // namespace

std::uint32_t Crc32c(const unsigned char* data, std::size_t count) {
  return ExtendCrc32c(0, data, count);
}

void BlockChecksummer::Update(const unsigned char* data, std::size_t count) {
  while (count > 0) {
    // A piece stops at the block's end: with 65,000 bytes taken, 1,000 more are split into 536
    // that complete the block and 464 that start the next.
    const auto piece = std::min<std::size_t>(count, CHECKSUM_BLOCK_BYTES - m_filled);
    m_crc = ExtendCrc32c(m_crc, data, piece);
    m_filled += static_cast<std::uint32_t>(piece);
    data += piece;
    count -= piece;
    if (m_filled == CHECKSUM_BLOCK_BYTES) {
      m_checksums.push_back(m_crc);
      m_crc = 0;
      m_filled = 0;
    }
  }
}

std::vector<std::uint32_t> BlockChecksummer::Finish() {
  // A stream that ended on a block boundary has no open block, so nothing is added for it, and an
  // empty stream gives an empty list.
  if (m_filled > 0) {
    m_checksums.push_back(m_crc);
  }
  m_crc = 0;
  m_filled = 0;
  return std::exchange(m_checksums, {});
}

BlockChecksums ChecksumBlocks(const std::string& path, const KeepGoing& keepGoing) {
  BlockChecksums result;
  InputFile file;
  switch (file.OpenInSet(path)) {
    case OpenForReading::NotOpened:
      result.outcome = BlockCheckOutcome::Missing;
      return result;
    case OpenForReading::NotRegular:
      result.outcome = BlockCheckOutcome::NotRegular;
      return result;
    case OpenForReading::Opened:
      break;
  }
  const auto buffer = std::make_unique_for_overwrite<char[]>(CHECKSUM_BLOCK_BYTES);
  bool failed = false;
  for (;;) {
    if (!GoOn(keepGoing)) {
      result.outcome = BlockCheckOutcome::Cancelled;
      return result;
    }
    const std::size_t got = file.Read(buffer.get(), CHECKSUM_BLOCK_BYTES, failed);
    if (failed) {
      result.outcome = BlockCheckOutcome::ReadFailed;
      return result;
    }
    if (got > 0) {
      result.checksums.push_back(Crc32c(reinterpret_cast<unsigned char*>(buffer.get()), got));
    }
    result.size += got;
    // A short read is taken as the end of the file. A file of exactly two blocks needs a third
    // read, which brings 0 bytes and adds no checksum.
    if (got < CHECKSUM_BLOCK_BYTES) {
      break;
    }
  }
  result.outcome = BlockCheckOutcome::Checked;
  return result;
}

BlockRun EveryBlockOf(std::uint64_t size) {
  return BlockRun{0, BlockCount(size), 0, size};
}

BlockComparison CompareBlocks(std::span<const std::uint32_t> expected, std::uint64_t expectedSize,
                              std::span<const std::uint32_t> actual, std::uint64_t actualSize) {
  BlockComparison result;
  result.outcome = BlockCheckOutcome::Checked;
  // Blocks from `had` on start at or past the file's end: the file lacks them altogether.
  const std::uint64_t had = std::min<std::uint64_t>(expected.size(), BlockCount(actualSize));
  for (std::uint64_t index = 0; index < had; ++index) {
    const std::uint64_t begin = index * CHECKSUM_BLOCK_BYTES;
    const std::uint64_t end = std::min<std::uint64_t>(begin + CHECKSUM_BLOCK_BYTES, expectedSize);
    // The file's own block at this index must cover exactly the same bytes: when the file is
    // shorter or longer, its last block differs in length and so cannot be whole.
    const std::uint64_t actualEnd =
        std::min<std::uint64_t>(begin + CHECKSUM_BLOCK_BYTES, actualSize);
    const bool whole = index < actual.size() && actualEnd == end;
    if (!whole || actual[index] != expected[index]) {
      result.damaged.push_back(DamagedBlock{index, begin, end});
    }
  }
  // With 200,000 bytes (4 blocks) expected and 70,000 found, block 1 is damaged as [65536, 131072)
  // and blocks [2, 4) are lost as bytes [131072, 200000).
  if (had < expected.size()) {
    result.lost = BlockRun{had, expected.size(), had * CHECKSUM_BLOCK_BYTES, expectedSize};
  }
  if (actualSize > expectedSize) {
    const std::uint64_t index = expected.size();
    // With 100,000 bytes expected and 100,010 found there are two entries: block 1, whose length
    // differs, and index 2 for bytes [100000, 100010).
    result.damaged.push_back(DamagedBlock{index, expectedSize, actualSize});
  }
  return result;
}

BlockComparison FindDamagedBlocks(const std::string& path, std::span<const std::uint32_t> expected,
                                  std::uint64_t expectedSize, const KeepGoing& keepGoing) {
  const BlockChecksums found = ChecksumBlocks(path, keepGoing);
  if (found.outcome != BlockCheckOutcome::Checked) {
    BlockComparison result;
    result.outcome = found.outcome;
    return result;
  }
  return CompareBlocks(expected, expectedSize, found.checksums, found.size);
}

}  // namespace kelvora
