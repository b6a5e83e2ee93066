// The split as the front ends ask for it: the names an earlier set left, links and the source
// at a name of the set, and files refused by identity once open.
#include "engine/ops/split_set.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "engine/format/set_names.h"
#include "engine/fs/file_io.h"
#include "engine/integrity/checksum.h"
#include "engine/ops/join_set.h"
#include "tests/support/test_support.h"

namespace kelvora::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t PART = 4096;

// Splits dir/report.doc (sourceSize bytes of `seed`) into parts of PART bytes.
SplitResult Split(const TempDir& dir, std::uint32_t sourceSize, const SplitOptions& options,
                  unsigned seed = 1) {
  WriteFile(dir / "report.doc", MakeBytes(sourceSize, seed));
  RecordingSink sink;
  return SplitSet(dir / "report.doc", dir / "report.dlv", sourceSize, PART,
                  static_cast<std::int32_t>(CountParts(sourceSize, PART)), options, sink);
}

SplitOptions Checked(int recovery, bool replace) {
  SplitOptions options;
  options.writeChecksums = true;
  options.recoveryCount = recovery;
  options.replace = replace;
  return options;
}

// As the window splits: replacing, without a checksum file.
SplitOptions Plain() {
  SplitOptions options;
  options.replace = true;
  return options;
}

struct StaleCase {
  const char* name;
  SplitOptions again;             // the second split, over the set of the first
  std::uint32_t secondSize;       // its source's size
  std::vector<const char*> gone;  // names of the first set that must not stay
};

void PrintTo(const StaleCase& c, std::ostream* os) {
  *os << c.name;
}

class StaleSetTest : public ::testing::TestWithParam<StaleCase> {};

// A split over an earlier set leaves nothing of it that describes the new set wrongly, and the
// new set joins into the new source.
TEST_P(StaleSetTest, SplitOverAnEarlierSetLeavesNothingOfItThatLies) {
  const StaleCase& c = GetParam();
  TempDir dir;
  ASSERT_EQ(Split(dir, 10 * PART, Checked(2, false), 1).outcome, SplitOutcome::SplitDone);
  ASSERT_TRUE(FileExists(dir / "report.r02"));
  ASSERT_EQ(Split(dir, c.secondSize, c.again, 2).outcome, SplitOutcome::SplitDone);
  for (const char* name : c.gone) {
    EXPECT_FALSE(FileExists(dir / name)) << name;
  }
  const std::string source = ReadFile(dir / "report.doc");
  fs::remove(dir / "report.doc");
  RecordingSink sink;
  const SetJoinResult joined = JoinSet(dir / "report.dlv", JoinOptions{}, sink);
  ASSERT_EQ(joined.outcome, JoinOutcome::Joined) << joined.path;
  EXPECT_TRUE(ReadFile(dir / "report.doc") == source);
}

INSTANTIATE_TEST_SUITE_P(
    Splits, StaleSetTest,
    ::testing::Values(StaleCase{"without_checksum_file",
                                Plain(),
                                10 * PART,
                                {"report.sha256", "report.r01", "report.r02"}},
                      StaleCase{"fewer_parts",
                                Plain(),
                                4 * PART,
                                {"report.sha256", "report.r01", "report.d05", "report.d10"}},
                      StaleCase{
                          "fewer_recovery_parts", Checked(1, true), 10 * PART, {"report.r02"}}),
    [](const ::testing::TestParamInfo<StaleCase>& param) { return param.param.name; });

TEST(SplitSet, WithoutReplacingRefusesAnEarlierChecksumFileBeforeWritingAnything) {
  TempDir dir;
  WriteFile(dir / "report.sha256", "an earlier set's sums");
  const SplitResult result = Split(dir, 3 * PART, SplitOptions{});
  EXPECT_EQ(result.outcome, SplitOutcome::OutputExists);
  EXPECT_EQ(result.path, dir / "report.sha256");
  EXPECT_FALSE(FileExists(dir / "report.dlv"));
  EXPECT_EQ(ReadFile(dir / "report.sha256"), "an earlier set's sums");
}

// A symbolic link at a name of the set, dangling or not, is neither written through nor removed,
// whatever the split is asked to write and whether it may replace files.
TEST(SplitSet, NeverWritesThroughALinkAtANameOfTheSet) {
  const struct {
    const char* label;
    SplitOptions options;
  } splits[] = {{"checked", Checked(1, false)},
                {"checked, replacing", Checked(1, true)},
                {"plain, replacing", Plain()}};
  for (const char* name :
       {"report.dlv", "report.d01", "report.r01", "report.sha256", "report.d07"}) {
    for (const auto& split : splits) {
      SCOPED_TRACE(std::string(name) + ", " + split.label);
      TempDir dir;
      fs::create_directory(dir / "outside");
      fs::create_symlink("outside/planted", dir / name);
      EXPECT_EQ(FirstLinkAtSetName(dir / "report.dlv", 3, 1), dir / name);
      const SplitResult result = Split(dir, 3 * PART, split.options);
      EXPECT_EQ(result.outcome, name == std::string("report.dlv") ? SplitOutcome::OutputNotCreated
                                                                  : SplitOutcome::PartNotCreated);
      EXPECT_EQ(result.path, dir / name);
      EXPECT_FALSE(FileExists(dir / "outside/planted"));
      EXPECT_TRUE(fs::is_symlink(dir / name));
    }
  }
}

TEST(SplitSet, RefusesTheSourceAtARecoveryPartsName) {
  TempDir dir;
  WriteFile(dir / "report.doc", MakeBytes(3 * PART, 4));
  fs::create_hard_link(dir / "report.doc", dir / "report.r01");
  RecordingSink sink;
  const SplitResult result =
      SplitSet(dir / "report.doc", dir / "report.dlv", 3 * PART, PART, 4, Checked(1, true), sink);
  EXPECT_EQ(result.outcome, SplitOutcome::WouldOverwriteSource);
  EXPECT_EQ(result.path, dir / "report.r01");
  EXPECT_TRUE(ReadFile(dir / "report.doc") == MakeBytes(3 * PART, 4));
}

TEST(OutputFileCreate, ChecksIdentityOnTheOpenedFileBeforeEmptyingIt) {
  TempDir dir;
  WriteFile(dir / "kept", "keep me");
  fs::create_hard_link(dir / "kept", dir / "other-name");
  const std::optional<FileIdentity> kept = IdentifyFile(dir / "kept");
  ASSERT_TRUE(kept);
  OutputFile file;
  EXPECT_FALSE(file.Create(dir / "other-name", CreateMode::ReplaceInSet, {*kept}));
  EXPECT_EQ(file.KeptFile(), std::optional<std::size_t>(0));
  EXPECT_EQ(ReadFile(dir / "kept"), "keep me");

  fs::create_symlink("missing-target", dir / "dangling");
  EXPECT_FALSE(file.Create(dir / "dangling", CreateMode::New));
  EXPECT_EQ(file.Error(), EEXIST);
  EXPECT_FALSE(file.Create(dir / "dangling", CreateMode::ReplaceInSet));
  EXPECT_EQ(file.Error(), ELOOP);
  EXPECT_FALSE(FileExists(dir / "missing-target"));
  EXPECT_FALSE(file.Create(dir / "kept", CreateMode::New));
  EXPECT_EQ(file.Error(), EEXIST);
  EXPECT_TRUE(file.Create(dir / "fresh", CreateMode::New));
}

TEST(SetNames, ListsEveryNameTheSetOwnsAndWhatAnEarlierSetMayHaveLeft) {
  const SetNames names = NamesOfSet("/d/report.dlv", 3, 2);
  EXPECT_EQ(names.All(),
            (std::vector<std::string>{"/d/report.dlv", "/d/report.d01", "/d/report.d02",
                                      "/d/report.r01", "/d/report.r02", "/d/report.sha256"}));
  const std::vector<std::string> earlier = EarlierSetNames("/d/report.dlv", 3);
  EXPECT_EQ(earlier.front(), "/d/report.sha256");
  EXPECT_EQ(earlier[1], "/d/report.r01");
  EXPECT_EQ(earlier[MAX_RECOVERY_NAMES], "/d/report.r99");
  EXPECT_EQ(earlier[MAX_RECOVERY_NAMES + 1], "/d/report.d03");
  EXPECT_EQ(earlier.back(), "/d/report.d99");
}

}  // namespace
}  // namespace kelvora::test
