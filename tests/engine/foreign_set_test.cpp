// Sets found from any of their files, sets of other tools, and the join of pieces.
#include "engine/foreign_set.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "engine/piece_join.h"
#include "engine/set_listing.h"
#include "tests/support/test_support.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;
using test::FileExists;
using test::MakeBytes;
using test::ReadFile;
using test::SplitIntoSet;
using test::TempDir;
using test::WriteFile;

std::vector<std::string> Paths(const std::vector<SetFile>& files) {
  std::vector<std::string> paths;
  for (const SetFile& file : files) {
    paths.push_back(file.path);
  }
  return paths;
}

bool HasTemporaryFile(const std::string& directory) {
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    if (entry.path().filename().string().front() == '.') {
      return true;
    }
  }
  return false;
}

TEST(FindHeadPartOf, FindsTheHeadPartThatCountsThePart) {
  TempDir dir;
  SplitIntoSet(dir.Path(), "report", 254800, 102400);
  EXPECT_EQ(FindHeadPartOf(dir / "report.d02"), dir / "report.dlv");

  // A head part named with a second '.' has parts named after its first one.
  fs::create_directory(dir / "dotted");
  SplitIntoSet(dir / "dotted", "x", 254800, 102400);
  fs::rename(dir / "dotted/x.dlv", dir / "dotted/x.v2.dlv");
  EXPECT_EQ(FindHeadPartOf(dir / "dotted/x.d01"), dir / "dotted/x.v2.dlv");

  EXPECT_EQ(FindHeadPartOf(dir / "report.d05"), std::nullopt);  // beyond the set's count
  WriteFile(dir / "stray.d01", "no head");
  EXPECT_EQ(FindHeadPartOf(dir / "stray.d01"), std::nullopt);
  EXPECT_TRUE(HasContinuationPartName(dir / "a.D07"));
  EXPECT_FALSE(HasContinuationPartName(dir / "a.dlv"));
  EXPECT_EQ(GuessHeadPartName("dir/a.D07"), "dir/a.DLV");
}

TEST(MakeAlphabeticPieceName, WidensLikeGnuSplit) {
  struct Case {
    std::uint64_t index;
    const char* name;
  };
  const Case cases[] = {
      {0, "xaa"},
      {1, "xab"},
      {25, "xaz"},
      {26, "xba"},
      {649, "xyz"},
      {650, "xzaaa"},
      {651, "xzaab"},
      {650 + 16899, "xzyzz"},
      {650 + 16900, "xzzaaaa"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeAlphabeticPieceName("x", c.index), c.name) << c.index;
  }
}

TEST(FindForeignSet, ReadsTheNamesGnuSplitWrites) {
  TempDir dir;
  WriteFile(dir / "source", MakeBytes(700));
  const std::string command = "cd '" + dir.Path() + "' && split -b 1 source piece. 2>/dev/null";
  if (std::system(command.c_str()) != 0) {
    GTEST_SKIP() << "no GNU split here";
  }
  fs::remove(dir / "piece.ac");
  const std::optional<ForeignSet> set = FindForeignSet(dir / "piece.aa");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->kind, ForeignSetKind::Alphabetic);
  ASSERT_EQ(set->pieces.size(), 700u);
  EXPECT_EQ(set->missingCount, 1);
  EXPECT_FALSE(set->pieces[2].present);
  EXPECT_EQ(set->pieces[699].path, dir / "piece.zabx");
  EXPECT_TRUE(set->pieces[699].present);
}

TEST(FindForeignSet, FindsNumberedPiecesFromAnyOfThemAndNamesTheGaps) {
  TempDir dir;
  for (const char* name : {"v.tar.001", "v.tar.002", "v.tar.004", "v.tar.005", "v.tar.0x6",
                           "v.tar.00007", "other.003"}) {
    WriteFile(dir / name, name);
  }
  const std::optional<ForeignSet> set = FindForeignSet(dir / "v.tar.004");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->kind, ForeignSetKind::Numbered);
  EXPECT_EQ(set->rebuiltName, dir / "v.tar");
  EXPECT_EQ(Paths(set->pieces),
            (std::vector<std::string>{dir / "v.tar.001", dir / "v.tar.002", dir / "v.tar.003",
                                      dir / "v.tar.004", dir / "v.tar.005"}));
  EXPECT_EQ(set->missingCount, 1);
  EXPECT_FALSE(set->pieces[2].present);

  for (const char* name : {"a.01", ".001", "a.0x1", "a.dlv", "xab"}) {
    EXPECT_EQ(FindForeignSet(dir / name), std::nullopt) << name;
  }
}

TEST(JoinPiecesToFile, ReplacesNothingItMayNotAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string source = MakeBytes(50000, 3);
  WriteFile(dir / "p.001", source.substr(0, 30000));
  WriteFile(dir / "p.002", source.substr(30000));
  const std::vector<PieceRange> ranges = WholeFileRanges(FindForeignSet(dir / "p.001")->pieces);

  WriteFile(dir / "p", "kept");
  PieceJoinResult result = JoinPiecesToFile(ranges, dir / "p", false, {});
  EXPECT_EQ(result.outcome, PieceJoinOutcome::OutputExists);
  EXPECT_EQ(ReadFile(dir / "p"), "kept");

  std::vector<std::uint64_t> seen;
  result = JoinPiecesToFile(ranges, dir / "p", true, [&](std::uint64_t done, std::size_t) {
    seen.push_back(done);
    return true;
  });
  ASSERT_EQ(result.outcome, PieceJoinOutcome::Joined);
  EXPECT_TRUE(ReadFile(dir / "p") == source);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), source.size());

  // Stopped after its first block, the join leaves the output as it was.
  WriteFile(dir / "p", "kept");
  result =
      JoinPiecesToFile(ranges, dir / "p", true, [](std::uint64_t, std::size_t) { return false; });
  EXPECT_EQ(result.outcome, PieceJoinOutcome::Cancelled);
  EXPECT_EQ(ReadFile(dir / "p"), "kept");

  result = JoinPiecesToFile(ranges, dir / "p.002", true, {});
  EXPECT_EQ(result.outcome, PieceJoinOutcome::OutputIsInput);
  EXPECT_EQ(ReadFile(dir / "p.002"), source.substr(30000));

  std::vector<PieceRange> wrong = ranges;
  wrong[0].length -= 1;
  result = JoinPiecesToFile(wrong, dir / "q", false, {});
  EXPECT_EQ(result.outcome, PieceJoinOutcome::PieceSizeWrong);
  EXPECT_EQ(result.path, dir / "p.001");
  EXPECT_EQ(result.expectedSize, 29999u);
  EXPECT_FALSE(FileExists(dir / "q"));
  EXPECT_FALSE(HasTemporaryFile(dir.Path()));
}

TEST(JoinPiecesToFile, ReportsAFullDiskWithItsReasonAndKeepsNothing) {
  TempDir dir;
  test::TinyFileSystem tiny(dir, 150);
  if (!tiny.Mounted()) {
    GTEST_SKIP() << "cannot mount a small file system here";
  }
  SplitIntoSet(dir.Path(), "report", 254800, 102400);
  const std::vector<PieceRange> ranges = PartSetRanges(ListPartSetFiles(dir / "report.dlv").files);
  const PieceJoinResult result = JoinPiecesToFile(ranges, tiny.Path() + "/report.doc", false, {});
  EXPECT_EQ(result.outcome, PieceJoinOutcome::WriteFailed);
  EXPECT_EQ(result.error, ENOSPC);
  EXPECT_FALSE(FileExists(tiny.Path() + "/report.doc"));
  EXPECT_FALSE(HasTemporaryFile(tiny.Path()));
}

TEST(PartSetRanges, TakesTheHeadAfterItsHeaderAndEveryOtherPartWhole) {
  TempDir dir;
  const std::string source = SplitIntoSet(dir.Path(), "report", 254800, 102400);
  const std::vector<PieceRange> ranges = PartSetRanges(ListPartSetFiles(dir / "report.dlv").files);
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(ranges[0].offset, SET_HEADER_SIZE);
  EXPECT_EQ(ranges[0].length + ranges[1].length + ranges[2].length, source.size());
  ASSERT_EQ(JoinPiecesToFile(ranges, dir / "out.doc", false, {}).outcome, PieceJoinOutcome::Joined);
  EXPECT_TRUE(ReadFile(dir / "out.doc") == source);
}

}  // namespace
}  // namespace kelvora
