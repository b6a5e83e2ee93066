// The wide code: any R lost shards of K + R, wherever they are, rebuild byte for byte; R + 1
// are refused. In memory for the code itself, through files for the streaming.
#include "engine/recovery/wide_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>

#include "engine/recovery/gf_affine.h"
#include "tests/engine/case_name.h"
#include "tests/engine/coded_stripes.h"
#include "tests/support/test_support.h"

namespace kelvora {
namespace {

using test::MakeBytes;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

using Stripes = test::CodedStripes<Gf16>;
using test::LoseAndRebuild;

// Indices in `lost` count the data shards first and the recovery shards after them: with K = 5 and
// R = 3, 0 to 4 are data and 5 to 7 are recovery.
struct LossCase {
  const char* what;
  int dataCount;
  int recoveryCount;
  std::vector<int> lost;
};

class WideCodeLoss : public ::testing::TestWithParam<LossCase> {};

TEST_P(WideCodeLoss, RebuildsEveryLostShardByteForByte) {
  const LossCase& c = GetParam();
  const std::optional<WideCode> code = WideCode::Create(c.dataCount, c.recoveryCount);
  ASSERT_TRUE(code);
  // 4098 bytes are 64 runs of 64 bytes and 2 bytes more, so the length does not end on a round
  // block.
  Stripes stripes(*code, 4096 + 2, 7);
  EXPECT_TRUE(LoseAndRebuild(*code, stripes, c.lost));
}

// The lists need not be sorted: {9, 0, 12, 5} with K = 10 names three data shards and, as 12, the
// third recovery shard. In the case of 300 + 20, the indices 255 and 256 sit on either side of
// what one byte can hold, 299 and 300 on either side of the border between data and recovery, and
// 319 is the last shard. {3, 3} has two entries but loses one shard.
INSTANTIATE_TEST_SUITE_P(
    Patterns, WideCodeLoss,
    ::testing::Values(LossCase{"nothing", 5, 3, {}}, LossCase{"one data shard", 5, 3, {2}},
                      LossCase{"one recovery shard", 5, 3, {6}},
                      LossCase{"every recovery shard", 5, 3, {5, 6, 7}},
                      LossCase{"as many data shards as recovery shards", 5, 3, {0, 2, 4}},
                      LossCase{"all data lost, R = K", 4, 4, {0, 1, 2, 3}},
                      LossCase{"data and recovery mixed", 10, 4, {9, 0, 12, 5}},
                      LossCase{"a single data shard with one recovery", 1, 1, {0}},
                      LossCase{"more than 255 shards", 300, 20, {1, 100, 255, 256, 299, 300, 319}},
                      LossCase{"indices given twice", 6, 2, {3, 3}}),
    test::NameByWhat{});

TEST(WideCode, RebuildsRandomLossPatternsOfUpToRShards) {
  // The fixed seed gives the same sequence of numbers in every run, and a failure prints K and R.
  std::mt19937 random(11);
  for (int round = 0; round < 40; ++round) {
    const int k = 1 + static_cast<int>(random() % 40);
    const int r = 1 + static_cast<int>(random() % 12);
    const std::optional<WideCode> code = WideCode::Create(k, r);
    ASSERT_TRUE(code);
    Stripes stripes(*code, 512, static_cast<std::uint32_t>(round));
    std::vector<int> all(static_cast<std::size_t>(k + r));
    std::iota(all.begin(), all.end(), 0);
    std::shuffle(all.begin(), all.end(), random);
    // The remainder by r + 1 runs from 0 to r, so a round may lose nothing or use up all the
    // recovery shards, but never asks for more than can be rebuilt.
    const auto lose = static_cast<std::size_t>(random() % static_cast<unsigned>(r + 1));
    // The front of a shuffled list of all the indices gives distinct shards, in no order, with
    // data and recovery mixed.
    const std::vector<int> lost(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(lose));
    EXPECT_TRUE(LoseAndRebuild(*code, stripes, lost)) << "K=" << k << " R=" << r;
  }
}

TEST(WideCode, RebuildsFiftyOfAThousandDataShards) {
  const std::optional<WideCode> code = WideCode::Create(1000, 50);
  ASSERT_TRUE(code);
  Stripes stripes(*code, 256, 3);
  std::vector<int> lost;
  // The last index is 49 * 19 + 7 = 938, still a data shard, and the 50 distinct losses equal R,
  // so every recovery shard is needed.
  for (int i = 0; i < 50; ++i) {
    lost.push_back(i * 19 + 7);  // spread over the whole set
  }
  EXPECT_TRUE(LoseAndRebuild(*code, stripes, lost));
}

// So many coefficients that their tables are made a group of rows at a time, not kept.
TEST(WideCode, RebuildsWhenItsTablesAreTooLargeToKeep) {
  // 3000 * 200 makes 600,000 coefficients.
  const std::optional<WideCode> code = WideCode::Create(3000, 200);
  ASSERT_TRUE(code);
  Stripes stripes(*code, 64, 8);
  std::vector<int> lost;
  // The indices go from 3 to 189 * 15 + 3 = 2838, so all 190 are data shards.
  for (int i = 0; i < 190; ++i) {
    lost.push_back(i * 15 + 3);
  }
  // The first, a middle and the last recovery shard go too, which makes 193 lost of the 200
  // allowed.
  lost.insert(lost.end(), {3000, 3100, 3199});
  EXPECT_TRUE(LoseAndRebuild(*code, stripes, lost));
}

TEST(WideCode, RefusesMoreLostShardsThanRecoveryShardsAndIndicesOutOfRange) {
  const std::optional<WideCode> code = WideCode::Create(6, 3);
  ASSERT_TRUE(code);
  WideRebuildPlan plan;
  // All four indices are in range, 8 being the last recovery shard, so only their number, one more
  // than R, can be the reason for the refusal.
  const std::vector<int> fourLost{0, 1, 2, 8};
  EXPECT_EQ(code->Plan(fourLost, plan), WideCodeOutcome::TooManyLost);
  const std::vector<int> negative{-1};
  EXPECT_EQ(code->Plan(negative, plan), WideCodeOutcome::BadCounts);
  // 9 is K + R, the first index past the last shard.
  const std::vector<int> beyond{9};
  EXPECT_EQ(code->Plan(beyond, plan), WideCodeOutcome::BadCounts);
}

// The limit is on K + R together, at 65536, the number of elements in a 16-bit field: 60000 + 5537
// = 65537 is one too many, while 65535 + 1 just fits. Neither count may be 0.
TEST(WideCode, IsRefusedForCountsTheFieldCannotHold) {
  EXPECT_FALSE(WideCode::Create(0, 1));
  EXPECT_FALSE(WideCode::Create(1, 0));
  EXPECT_FALSE(WideCode::Create(65536, 1));
  EXPECT_FALSE(WideCode::Create(60000, 5537));
  EXPECT_TRUE(WideCode::Create(65535, 1));
}

// Recovery shard j has the same bytes whatever R is, so shards made with a smaller R stay valid
// beside those made with a larger one. With K = 8, shards 8 and 9 are the first two recovery
// shards of both sets, which are made with the same length and seed.
TEST(WideCode, RecoveryShardsDoNotDependOnHowManyThereAre) {
  const std::optional<WideCode> two = WideCode::Create(8, 2);
  const std::optional<WideCode> five = WideCode::Create(8, 5);
  ASSERT_TRUE(two && five);
  const Stripes few(*two, 64, 5);
  const Stripes more(*five, 64, 5);
  EXPECT_EQ(few.shards[8], more.shards[8]);
  EXPECT_EQ(few.shards[9], more.shards[9]);
}

// As in LossCase, with the length of a shard added, since the length decides how much falls into
// whole runs and how much into the tail.
struct AffineCase {
  const char* what;
  int dataCount;
  int recoveryCount;
  std::size_t bytes;
  std::vector<int> lost;
};

class AffineCode : public ::testing::TestWithParam<AffineCase> {
 protected:
  // The switch outlives a single test, so it is set back here, which also runs after a skip or a
  // failed assertion; otherwise later tests would run with the affine code off.
  void TearDown() override { EnableAffineCode(true); }
};

// The processor's affine instructions compute the very bytes ISA-L's tables do: the recovery
// shards, and the shards a rebuild writes back (whole 64-byte runs, a short tail, odd rows).
TEST_P(AffineCode, GivesTheBytesOfIsalsTables) {
  const AffineCase& c = GetParam();
  EnableAffineCode(true);
  if (!AffineCodeAvailable()) {
    GTEST_SKIP() << "the processor has no AVX-512 with GFNI";
  }
  const std::optional<WideCode> affine = WideCode::Create(c.dataCount, c.recoveryCount);
  // The switch is thrown between the two calls of Create, so both kinds exist side by side. Both
  // encode and rebuild after it is off, so the comparison relies on a code keeping the choice that
  // held when it was created.
  EnableAffineCode(false);
  const std::optional<WideCode> tables = WideCode::Create(c.dataCount, c.recoveryCount);
  ASSERT_TRUE(affine && tables);
  Stripes byAffine(*affine, c.bytes, 11);
  Stripes byTables(*tables, c.bytes, 11);
  // Compared before any loss, so a difference here comes from encoding and not from the rebuild.
  EXPECT_EQ(byAffine.shards, byTables.shards);
  EXPECT_TRUE(LoseAndRebuild(*affine, byAffine, c.lost));
  EXPECT_TRUE(LoseAndRebuild(*tables, byTables, c.lost));
}

// The short tail is 202 bytes, or two halves of 101, each a 64-byte run and 37 bytes over. The
// case of fifteen recovery shards loses eight data and seven recovery shards, exactly R.
INSTANTIATE_TEST_SUITE_P(
    Cases, AffineCode,
    ::testing::Values(AffineCase{"one data shard", 1, 1, 64, {0}},
                      AffineCase{"a short tail", 5, 3, 2 * 64 + 2 * 37, {0, 2, 6}},
                      AffineCase{"less than one run", 9, 2, 30, {8, 9}},
                      // More rows than one group of eight, and a group of seven.
                      AffineCase{"fifteen recovery shards",
                                 40,
                                 15,
                                 4096 + 128,
                                 {0, 3, 7, 11, 19, 23, 31, 39, 40, 41, 45, 49, 50, 53, 54}},
                      // Large enough rows for two threads.
                      AffineCase{
                          "a full stripe row", 100, 10, 64 * 1024, {1, 20, 33, 47, 99, 100, 109}}),
    test::NameByWhat{});

TEST(WideStripe, StaysAPowerOfTwoWithinTheRowBudget) {
  // A row of 100 shards at 64 KiB is 6.25 MiB. For 1100 shards that stripe would make 68.75 MiB,
  // so it is halved to give about 34.4 MiB.
  EXPECT_EQ(WideStripeBytes(100), 64U * 1024);
  EXPECT_EQ(WideStripeBytes(1100), 32U * 1024);
  EXPECT_EQ(WideStripeBytes(65536), 4U * 1024);
}

// Files of unequal length (zero padded to the shard size, one of odd length), written through
// the streaming functions and rebuilt into new files.
class WideFiles : public ::testing::Test {
 protected:
  static constexpr std::uint64_t SHARD = 150'001;  // odd: the recovery shards are one longer
  void SetUp() override {
    const std::vector<std::uint64_t> lengths{SHARD, SHARD, 70'000, 1, SHARD, 99'999};
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      const std::string path = dir / ("data" + std::to_string(i));
      // The seed differs from file to file, so shards that were mixed up would not pass for one
      // another.
      contents.push_back(MakeBytes(lengths[i], static_cast<std::uint32_t>(i + 1)));
      WriteFile(path, contents.back());
      // The shard is entered with its true length, not the padded one; a rebuilt file has to end
      // there.
      shards.push_back(WideShard{path, lengths[i]});
    }
    for (int j = 0; j < 3; ++j) {
      // Only the paths are made here, not the files, so a test can tell whether writing left one
      // behind.
      recovery.push_back(dir / ("rec" + std::to_string(j)));
    }
  }

  TempDir dir;
  // What was written to each data file, kept in memory so that a test may damage the file and
  // still know the right bytes.
  std::vector<std::string> contents;
  std::vector<WideShard> shards;
  std::vector<std::string> recovery;
};

TEST_F(WideFiles, RebuildsLostDataAndRecoveryFilesOfUnequalLength) {
  const WideCodeResult written = WriteWideRecovery(shards, recovery, SHARD);
  ASSERT_EQ(written.outcome, WideCodeOutcome::Done);
  ASSERT_EQ(written.digests.size(), 3U);
  // The data shards come first and the recovery files after them, so with six data files index 7
  // is recovery[1].
  std::vector<WideShard> all = shards;
  for (const std::string& path : recovery) {
    EXPECT_EQ(test::SizeOf(path), WideShardBytes(SHARD));
    all.push_back(WideShard{path, WideShardBytes(SHARD)});
  }
  // Read before the rebuild, as the bytes to expect of the lost recovery file.
  const std::vector<std::string> recoveryBytes{ReadFile(recovery[0]), ReadFile(recovery[1]),
                                               ReadFile(recovery[2])};
  const std::vector<int> lost{3, 5, 7};  // the one-byte file, the odd one, a recovery file
  // Sized once, before any address is taken: growing the vector later would leave the pointers in
  // `outputs` dangling.
  std::vector<OutputFile> files(lost.size());
  std::vector<OutputFile*> outputs;
  for (std::size_t i = 0; i < lost.size(); ++i) {
    // Outputs go by position in `lost`, not by shard index: out0 receives shard 3, out1 shard 5
    // and out2 shard 7.
    ASSERT_TRUE(files[i].Create(dir / ("out" + std::to_string(i))));
    outputs.push_back(&files[i]);
  }
  ASSERT_TRUE(test::FileExists(shards[3].path));
  WriteFile(shards[3].path, "x");  // damaged: the rebuild must not read it
  const WideCodeResult rebuilt = RebuildWideShards(all, 6, lost, outputs, SHARD);
  ASSERT_EQ(rebuilt.outcome, WideCodeOutcome::Done);
  // Closed before they are read back, so that the comparison sees the finished files.
  for (OutputFile& file : files) {
    ASSERT_TRUE(file.Close());
  }
  // This file is one byte long although the code works on shards padded to 150,001, so equality
  // also shows that the padding was cut off.
  EXPECT_EQ(ReadFile(dir / "out0"), contents[3]);
  EXPECT_EQ(ReadFile(dir / "out1"), contents[5]);
  EXPECT_EQ(ReadFile(dir / "out2"), recoveryBytes[1]);
}

TEST_F(WideFiles, ThatIsCancelledLeavesNoRecoveryFile) {
  // The callback returns true to go on: the first call lets the work continue and the second stops
  // it.
  int asked = 0;
  const WideCodeResult written =
      WriteWideRecovery(shards, recovery, SHARD, [&] { return ++asked < 2; });
  EXPECT_EQ(written.outcome, WideCodeOutcome::Cancelled);
  for (const std::string& path : recovery) {
    EXPECT_FALSE(test::FileExists(path));
  }
}

TEST_F(WideFiles, WithAMissingDataFileIsRefusedAndLeavesNoRecoveryFile) {
  // The third data file is pointed at a name that does not exist; the result must name that very
  // path, and the data files before it being readable must not leave recovery files behind.
  shards[2].path = dir / "absent";
  const WideCodeResult written = WriteWideRecovery(shards, recovery, SHARD);
  EXPECT_EQ(written.outcome, WideCodeOutcome::NotOpened);
  EXPECT_EQ(written.path, dir / "absent");
  for (const std::string& path : recovery) {
    EXPECT_FALSE(test::FileExists(path));
  }
}

}  // namespace
}  // namespace kelvora
