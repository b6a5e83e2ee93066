// Block checksums: the standard CRC32C, the same list whatever pieces a stream comes in, and the
// damaged blocks of a file named with their byte ranges.
#include "engine/integrity/block_checksums.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/engine/case_name.h"
#include "tests/support/test_support.h"

namespace kelvora {
namespace {

using test::MakeBytes;
using test::TempDir;
using test::WriteFile;

// Case sizes and offsets are multiples of the engine's own block size, so the cases move with it
// if it changes.
constexpr std::uint64_t BLOCK = CHECKSUM_BLOCK_BYTES;

// The pointer borrows the string's buffer. A literal argument makes a temporary that lives to the
// end of the full expression, long enough for the Crc32c call around it.
const unsigned char* Bytes(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

TEST(Crc32c, GivesTheStandardCheckValues) {
  EXPECT_EQ(Crc32c(Bytes("123456789"), 9), 0xE3069283U);
  EXPECT_EQ(Crc32c(nullptr, 0), 0U);
  const std::string zeros(32, '\0');
  EXPECT_EQ(Crc32c(Bytes(zeros), zeros.size()), 0x8A9136AAU);  // RFC 3720, B.4
}

TEST(BlockChecksummer, GivesTheSameListWhateverPiecesTheStreamComesIn) {
  const std::string data = MakeBytes(3 * BLOCK + 1234, 4);
  std::vector<std::uint32_t> whole;
  for (std::uint64_t at = 0; at < data.size(); at += BLOCK) {
    // With 3 * BLOCK + 1234 bytes the fourth pass has 1234 left, and min keeps the read inside the
    // buffer.
    whole.push_back(Crc32c(Bytes(data) + at, std::min<std::uint64_t>(BLOCK, data.size() - at)));
  }
  // The fixed seed gives the same piece sizes on every run, so a failure can be repeated.
  std::mt19937 random(9);
  for (const std::size_t largest : {std::size_t{1} << 20, std::size_t{7000}, std::size_t{3}}) {
    BlockChecksummer checksummer;
    for (std::size_t at = 0; at < data.size();) {
      // Adding 1 keeps a piece from being empty, which would leave the loop standing still: for a
      // largest of 3 the remainders 0, 1, 2 give 1, 2, 3 bytes.
      const std::size_t piece = std::min(data.size() - at, 1 + random() % largest);
      checksummer.Take(data.data() + at, piece);
      at += piece;
    }
    EXPECT_EQ(checksummer.Finish(), whole) << "pieces of up to " << largest;
  }
  BlockChecksummer empty;
  EXPECT_TRUE(empty.Finish().empty());
}

// One row: a file of `size` bytes is checksummed, the bytes at `flippedBytes` are changed, then
// its end is cut or grown. Offsets must be below `size`, as the test indexes the data directly.
struct DamageCase {
  const char* what;
  std::uint64_t size;
  std::vector<std::uint64_t> flippedBytes;
  std::int64_t sizeChange;  // bytes cut off (negative) or added at the end
  std::vector<DamagedBlock> expected;
};

class BlockDamage : public ::testing::TestWithParam<DamageCase> {};

// The damaged blocks of a comparison and then those of its lost run, one by one.
std::vector<DamagedBlock> EveryDamagedBlock(const BlockComparison& found, std::uint64_t size) {
  std::vector<DamagedBlock> blocks = found.damaged;
  for (std::uint64_t index = found.lost.first; index < found.lost.last; ++index) {
    // Ranges are half-open and the last block stops at the stored size: index 2 of 2 * BLOCK + 100
    // bytes ends there, not at 3 * BLOCK.
    blocks.push_back({index, index * BLOCK, std::min((index + 1) * BLOCK, size)});
  }
  return blocks;
}

TEST_P(BlockDamage, NamesTheDamagedBlocksAndTheirBytes) {
  const DamageCase& c = GetParam();
  TempDir dir;
  const std::string path = dir / "part";
  std::string data = MakeBytes(c.size, 2);
  WriteFile(path, data);
  const BlockChecksums stored = ChecksumBlocks(path);
  ASSERT_EQ(stored.outcome, BlockCheckOutcome::Checked);
  ASSERT_EQ(stored.checksums.size(), BlockCount(c.size));
  for (const std::uint64_t at : c.flippedBytes) {
    // XOR with a set bit changes the byte whatever its value; writing a fixed value could leave it
    // as it was.
    data[at] = static_cast<char>(data[at] ^ 0x10);
  }
  if (c.sizeChange < 0) {
    data.resize(data.size() - static_cast<std::size_t>(-c.sizeChange));
  } else {
    data.append(static_cast<std::size_t>(c.sizeChange), 'z');
  }
  WriteFile(path, data);
  // The size given is the one from before the change, matching the stored list.
  const BlockComparison found = FindDamagedBlocks(path, stored.checksums, c.size);
  ASSERT_EQ(found.outcome, BlockCheckOutcome::Checked);
  EXPECT_EQ(EveryDamagedBlock(found, c.size), c.expected);
}

// Cutting BLOCK + 1 bytes from 3 * BLOCK leaves 2 * BLOCK - 1, so block 1 is a byte short and
// block 2 is gone. Bytes added after a short last block form an entry of their own, starting at
// the old end.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlockDamage,
    ::testing::Values(
        DamageCase{"intact", 2 * BLOCK + 5, {}, 0, {}},
        DamageCase{
            "one byte in the middle block", 3 * BLOCK, {BLOCK + 7}, 0, {{1, BLOCK, 2 * BLOCK}}},
        DamageCase{"first and short last block",
                   2 * BLOCK + 100,
                   {0, 2 * BLOCK + 99},
                   0,
                   {{0, 0, BLOCK}, {2, 2 * BLOCK, 2 * BLOCK + 100}}},
        DamageCase{"cut inside the last block",
                   2 * BLOCK + 100,
                   {},
                   -1,
                   {{2, 2 * BLOCK, 2 * BLOCK + 100}}},
        DamageCase{"cut by more than a block",
                   3 * BLOCK,
                   {},
                   -static_cast<std::int64_t>(BLOCK + 1),
                   {{1, BLOCK, 2 * BLOCK}, {2, 2 * BLOCK, 3 * BLOCK}}},
        DamageCase{
            "grown after a whole last block", 2 * BLOCK, {}, 10, {{2, 2 * BLOCK, 2 * BLOCK + 10}}},
        DamageCase{"grown after a short last block",
                   BLOCK + 3,
                   {},
                   10,
                   {{1, BLOCK, BLOCK + 3}, {2, BLOCK + 3, BLOCK + 13}}}),
    test::NameByWhat{});

TEST(BlockDamage, OfAMissingFileOrADirectoryIsAnOutcomeNotAList) {
  TempDir dir;
  const std::vector<std::uint32_t> expected{1, 2};
  // Two checksums fit BLOCK + 1 bytes, so only the path can decide the outcome.
  EXPECT_EQ(FindDamagedBlocks(dir / "absent", expected, BLOCK + 1).outcome,
            BlockCheckOutcome::Missing);
  EXPECT_EQ(FindDamagedBlocks(dir.Path(), expected, BLOCK + 1).outcome,
            BlockCheckOutcome::NotRegular);
  int asked = 0;
  WriteFile(dir / "part", MakeBytes(3 * BLOCK));
  // The callback returns true on its first call and false on its second, which stops the work.
  EXPECT_EQ(ChecksumBlocks(dir / "part", [&] { return ++asked < 2; }).outcome,
            BlockCheckOutcome::Cancelled);
}

}  // namespace
}  // namespace kelvora
