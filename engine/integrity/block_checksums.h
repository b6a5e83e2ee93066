// Block checksums: a CRC32C (the Castagnoli polynomial, as iSCSI and ext4 use it) of every
// 64 KiB block of a file, so damage can be found block by block instead of file by file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/copy/keep_going.h"
#include "engine/fs/block_tap.h"

namespace kelvora {

inline constexpr std::uint32_t CHECKSUM_BLOCK_BYTES = 64 * 1024;

// The standard CRC32C of `count` bytes (check value: "123456789" gives 0xE3069283).
[[nodiscard]] std::uint32_t Crc32c(const unsigned char* data, std::size_t count);

// The number of blocks of a file of `size` bytes: the last one may be shorter.
[[nodiscard]] constexpr std::uint64_t BlockCount(std::uint64_t size) {
  return (size + CHECKSUM_BLOCK_BYTES - 1) / CHECKSUM_BLOCK_BYTES;
}

// Computes the block checksums of a stream handed over in pieces of any size; as a tap it
// checksums what a copy moves.
class BlockChecksummer final : public BlockTap {
 public:
  void Update(const unsigned char* data, std::size_t count);
  void Take(const char* data, std::size_t count) override {
    Update(reinterpret_cast<const unsigned char*>(data), count);
  }
  // The checksums of everything given since the last Finish (a last short block included);
  // starts the next stream.
  [[nodiscard]] std::vector<std::uint32_t> Finish();

 private:
  std::vector<std::uint32_t> m_checksums;
  std::uint32_t m_crc = 0;
  std::uint32_t m_filled = 0;  // bytes of the current block taken so far
};

enum class BlockCheckOutcome { Checked, Missing, NotRegular, ReadFailed, Cancelled };

struct BlockChecksums {
  BlockCheckOutcome outcome = BlockCheckOutcome::Missing;
  std::uint64_t size = 0;
  std::vector<std::uint32_t> checksums;
};

// The block checksums of the file at `path`, asking keepGoing before each block.
[[nodiscard]] BlockChecksums ChecksumBlocks(const std::string& path,
                                            const KeepGoing& keepGoing = {});

// A damaged block: its index and the bytes [begin, end) of the file it covers.
struct DamagedBlock {
  std::uint64_t index = 0;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  friend bool operator==(const DamagedBlock&, const DamagedBlock&) = default;
};

// Blocks [first, last) of a file, covering its bytes [begin, end), lost together: the blocks a
// short file lacks, or every block of a missing one. They are counted, never listed one by one,
// so what a stranger's figures claim costs no memory.
struct BlockRun {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  [[nodiscard]] bool Empty() const { return first >= last; }
  [[nodiscard]] std::uint64_t Count() const { return Empty() ? 0 : last - first; }
  [[nodiscard]] bool Holds(std::uint64_t index) const { return first <= index && index < last; }
  friend bool operator==(const BlockRun&, const BlockRun&) = default;
};

// Every block of a file of `size` bytes, as one run.
[[nodiscard]] BlockRun EveryBlockOf(std::uint64_t size);

struct BlockComparison {
  BlockCheckOutcome outcome = BlockCheckOutcome::Missing;
  std::vector<DamagedBlock> damaged;  // ascending
  BlockRun lost;                      // the blocks the file lacks altogether, not in `damaged`
};

// Compares the blocks of `actual` (a file of actualSize bytes) with the `expected` checksums
// of a file of expectedSize bytes. A block the file has is damaged when its checksum differs or
// when it is not wholly there (the file ends inside it); bytes beyond the expected size, when the
// file is longer, form one more damaged range after the last block. The blocks the file lacks
// altogether (it is shorter by a block or more) are the `lost` run, not listed, so the list is
// bounded by the file's real size whatever the expected figures claim.
[[nodiscard]] BlockComparison CompareBlocks(std::span<const std::uint32_t> expected,
                                            std::uint64_t expectedSize,
                                            std::span<const std::uint32_t> actual,
                                            std::uint64_t actualSize);

// Reads the file at `path` and compares its blocks with `expected` (the checksums of a file of
// expectedSize bytes), as CompareBlocks does; a missing file is Missing with nothing named.
[[nodiscard]] BlockComparison FindDamagedBlocks(const std::string& path,
                                                std::span<const std::uint32_t> expected,
                                                std::uint64_t expectedSize,
                                                const KeepGoing& keepGoing = {});

}  // namespace kelvora
