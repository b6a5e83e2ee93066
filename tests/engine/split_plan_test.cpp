// The split planned in one place: the layout, sizes and counts a request comes to, the first rule
// it breaks, and what a planned split leaves when its source shrinks or it is stopped.
#include "engine/ops/split_plan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/format/set_names.h"
#include "engine/format/set_sizes.h"
#include "engine/fs/file_io.h"
#include "engine/sets/set_lookup.h"
#include "tests/support/test_support.h"

namespace kelvora::test {
namespace {

namespace fs = std::filesystem;

// Each size formula, for a part set and for numbered pieces.
TEST(SplitSizes, CountsFilesAndSizesForBothLayouts) {
  EXPECT_EQ(PieceCount(0, 100), 1u);  // an empty stream still makes one piece
  // The count is the quotient rounded up: 100 bytes at 100 fill one piece exactly, and byte 101
  // opens a second.
  EXPECT_EQ(PieceCount(100, 100), 1u);
  EXPECT_EQ(PieceCount(101, 100), 2u);
  // A piece size of zero comes back as a count of 0 instead of being divided by.
  EXPECT_EQ(PieceCount(5, 0), 0u);
  // The size is rounded up as well. 300000 / 7 is 42857.14, and seven pieces of 42857 would hold
  // 299999 bytes, leaving one byte for an eighth file.
  EXPECT_EQ(PieceSizeForCount(300000, 7), 42858u);
  // With fewer bytes than pieces asked for, the size stops at 1 instead of falling to 0, which
  // PieceCount could not count with.
  EXPECT_EQ(PieceSizeForCount(3, 7), 1u);
  // A part set holds 9 bytes more than its source, the header that opens the head part. Here
  // 254809 / 102400 is 2.49, so three files.
  EXPECT_EQ(PartSetFileCount(254800, 102400), 3u);
  // This is the exact fit: 204791 + 9 is 204800, twice 102400. One more source byte would need a
  // third file.
  EXPECT_EQ(PartSetFileCount(204791, 102400), 2u);
  // The header counts here too: 254809 / 3 is 84936.33, rounded up.
  EXPECT_EQ(PartSizeForCount(254800, 3), 84937u);
  EXPECT_EQ(CountParts(254800, 102400), PartSetFileCount(254800, 102400));
  // Size and count must agree in both directions: 1000009 / 7 rounds up to 142859, and that size
  // gives seven files again.
  EXPECT_EQ(PartSetFileCount(1000000, PartSizeForCount(1000000, 7)), 7u);
  // The largest count whose parts still reach the given size is rounded down: 300009 / 4096 is
  // 73.24.
  EXPECT_EQ(MostPartSetFiles(300000, 4096), 73u);
  // These two lines pin that limit from both sides: 73 files come to parts of 4110 bytes, 74 files
  // to parts of 4055, which is below 4096.
  EXPECT_GE(PartSizeForCount(300000, MostPartSetFiles(300000, 4096)), 4096u);
  EXPECT_LT(PartSizeForCount(300000, MostPartSetFiles(300000, 4096) + 1), 4096u);
}

// One request and what it must come to. Rows that expect a refusal fill the last three fields with
// SET, 0, 0 as placeholders, since the test compares those fields just when a plan exists.
struct PlanCase {
  // Doubles as the test's name, so it must be unique and hold nothing but letters, digits and
  // underscores, as GoogleTest demands.
  const char* label;
  std::uint64_t sourceSize;
  // Zero in the rows that ask for a count, where the plan has to derive the size.
  std::uint64_t partSize;
  std::optional<std::uint64_t> partCount;
  LayoutRequest layout;
  // A file name inside the test's temporary directory. Its extension matters: data.dlx is refused
  // for a part set.
  const char* head;
  // The flag tells a share (true) from a plain number of recovery parts (false).
  std::optional<RecoveryRequest> recovery;
  SplitRefusal refusal;
  SetLayout planned;
  std::uint64_t fileCount;
  std::uint64_t plannedSize;
};

class SplitPlanTest : public ::testing::TestWithParam<PlanCase> {};

// Both a head part path and a name for pieces are filled in for every row, so the plan is free to
// choose either layout and the row's layout request decides.
TEST_P(SplitPlanTest, ComesToOneLayoutOrTheFirstRuleBroken) {
  const PlanCase& c = GetParam();
  TempDir dir;
  WriteFile(dir / "data.bin", "");
  // The file is stretched instead of written, so the rows of 5000000000 bytes need no such amount
  // of data; a plan looks at the size, not at the content.
  fs::resize_file(dir / "data.bin", c.sourceSize);
  SplitRequest request;
  request.sourcePath = dir / "data.bin";
  request.partSize = c.partSize;
  request.partCount = c.partCount;
  request.layout = c.layout;
  request.headPartPath = dir / c.head;
  request.piecesName = dir / "data.bin";
  request.writeChecksums = true;
  request.recovery = c.recovery;
  const PlannedSplit planned = PlanSplit(request);
  EXPECT_EQ(planned.refusal, c.refusal);
  // A plan exists exactly when nothing was refused. The assertion ends the test on a mismatch,
  // before the plan is looked into.
  ASSERT_EQ(planned.plan.has_value(), c.refusal == SplitRefusal::None);
  if (planned.plan) {
    EXPECT_EQ(planned.plan->layout, c.planned);
    EXPECT_EQ(planned.plan->fileCount, c.fileCount);
    EXPECT_EQ(planned.plan->partSize, c.plannedSize);
    // The plan carries its source already open, so the split that follows works on the file that
    // was measured and need not look the path up again.
    ASSERT_TRUE(planned.plan->source);
    EXPECT_TRUE(planned.plan->source->IsOpen());
  }
}

// The first three names are layouts a caller asks for, SET and NUMBERED are layouts a plan settles
// on. DLV and SET are therefore values of different types, although both say PartSet.
constexpr auto FIT = LayoutRequest::Fitting;
constexpr auto DLV = LayoutRequest::PartSet;
constexpr auto PIECES = LayoutRequest::Pieces;
constexpr auto NONE = SplitRefusal::None;
constexpr auto SET = SetLayout::PartSet;
constexpr auto NUMBERED = SetLayout::NumberedPieces;

// Refusal rows are chosen so that one rule stands out. At 4000 bytes a part, 254800 bytes need
// just 64 files, so the size is what fails; 101 files of 1000000 bytes would be 9901 bytes each,
// so the count is. The same 1000000 bytes at 4096 come to 245 files: refused when a part set is
// demanded, turned into numbered pieces when the layout is left to fit. Pieces may also be smaller
// than 4096, as the 250 pieces of 4000 show.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitPlanTest,
    ::testing::Values(
        PlanCase{"part_set", 254800, 102400, {}, FIT, "data.dlv", {}, NONE, SET, 3, 102400},
        PlanCase{"count_of_a_part_set", 1000000, 0, 7, FIT, "data.dlv", {}, NONE, SET, 7, 142859},
        PlanCase{"many_files_as_pieces",
                 1000000,
                 4096,
                 {},
                 FIT,
                 "data.dlv",
                 {},
                 NONE,
                 NUMBERED,
                 245,
                 4096},
        PlanCase{
            "count_beyond_a_set", 1000000, 0, 250, FIT, "data.dlv", {}, NONE, NUMBERED, 250, 4000},
        PlanCase{
            "pieces_asked", 254800, 102400, {}, PIECES, "data.dlv", {}, NONE, NUMBERED, 3, 102400},
        PlanCase{"large_source_as_pieces",
                 5000000000,
                 1 << 30,
                 {},
                 FIT,
                 "data.dlv",
                 {},
                 NONE,
                 NUMBERED,
                 5,
                 1 << 30},
        PlanCase{"large_source_refused",
                 5000000000,
                 1 << 30,
                 {},
                 DLV,
                 "data.dlv",
                 {},
                 SplitRefusal::SourceTooLarge,
                 SET,
                 0,
                 0},
        PlanCase{"small_source",
                 4000,
                 4096,
                 {},
                 DLV,
                 "data.dlv",
                 {},
                 SplitRefusal::SourceTooSmall,
                 SET,
                 0,
                 0},
        PlanCase{"size_not_below",
                 254800,
                 254800,
                 {},
                 DLV,
                 "data.dlv",
                 {},
                 SplitRefusal::PartSizeNotBelowSource,
                 SET,
                 0,
                 0},
        PlanCase{"size_too_small",
                 254800,
                 4000,
                 {},
                 DLV,
                 "data.dlv",
                 {},
                 SplitRefusal::PartSizeTooSmall,
                 SET,
                 0,
                 0},
        PlanCase{"too_many_parts",
                 1000000,
                 4096,
                 {},
                 DLV,
                 "data.dlv",
                 {},
                 SplitRefusal::TooManyParts,
                 SET,
                 0,
                 0},
        PlanCase{"too_many_asked",
                 1000000,
                 0,
                 101,
                 DLV,
                 "data.dlv",
                 {},
                 SplitRefusal::TooManyParts,
                 SET,
                 0,
                 0},
        PlanCase{"bad_head_name",
                 254800,
                 102400,
                 {},
                 DLV,
                 "data.dlx",
                 {},
                 SplitRefusal::BadHeadPartExtension,
                 SET,
                 0,
                 0},
        PlanCase{"recovery_share",
                 254800,
                 102400,
                 {},
                 FIT,
                 "data.dlv",
                 RecoveryRequest{50, true},
                 NONE,
                 SET,
                 3,
                 102400},
        PlanCase{"too_many_recovery_parts",
                 254800,
                 102400,
                 {},
                 FIT,
                 "data.dlv",
                 RecoveryRequest{300, false},
                 SplitRefusal::TooManyRecoveryParts,
                 SET,
                 0,
                 0},
        PlanCase{"recovery_beyond_pieces",
                 100000000,
                 4096,
                 {},
                 PIECES,
                 "data.dlv",
                 RecoveryRequest{2, false},
                 SplitRefusal::RecoveryTooLarge,
                 SET,
                 0,
                 0}),
    [](const ::testing::TestParamInfo<PlanCase>& param) { return param.param.label; });

// The source that does not open, or is no file, is refused by the plan before any name is taken.
TEST(SplitPlan, RefusesASourceThatIsNoFile) {
  TempDir dir;
  SplitRequest request;
  request.sourcePath = dir / "missing.bin";
  request.partSize = 4096;
  request.headPartPath = dir / "missing.dlv";
  PlannedSplit planned = PlanSplit(request);
  EXPECT_EQ(planned.refusal, SplitRefusal::SourceNotOpened);
  // The system's error number travels with the refusal, so a caller can tell why the open failed.
  EXPECT_NE(planned.error, 0);
  // A directory can be opened for reading, so it has to be refused by its kind and not by a
  // failing open.
  request.sourcePath = dir.Path();
  planned = PlanSplit(request);
  EXPECT_EQ(planned.refusal, SplitRefusal::SourceNotRegular);
  // Planning creates no files, not even an empty head part.
  EXPECT_TRUE(ListDirectory(dir.Path()).empty());
}

// A stream has no size: no part set, no count of files, no share of recovery parts.
TEST(SplitPlan, RefusesWhatAStreamCannotTell) {
  // One request is changed step by step, and each broken rule is mended before the next is tried;
  // otherwise the earlier refusal could hide the later one. The pieces' directory need not exist,
  // because a plan writes nothing.
  SplitRequest request;
  request.streamFd = 0;
  request.partSize = 4096;
  request.piecesName = "/nowhere/tape";
  request.layout = LayoutRequest::PartSet;
  EXPECT_EQ(PlanSplit(request).refusal, SplitRefusal::StreamAsPartSet);
  request.layout = LayoutRequest::Fitting;
  request.partCount = 3;
  EXPECT_EQ(PlanSplit(request).refusal, SplitRefusal::CountOfStream);
  request.partCount.reset();
  request.writeChecksums = true;
  request.recovery = RecoveryRequest{10, true};
  EXPECT_EQ(PlanSplit(request).refusal, SplitRefusal::RecoveryShareOfStream);
  // A fixed number of recovery parts needs no total size, so this request is planned where the
  // share was refused.
  request.recovery = RecoveryRequest{2, false};
  const PlannedSplit planned = PlanSplit(request);
  ASSERT_TRUE(planned.plan);
  EXPECT_EQ(planned.plan->layout, SetLayout::NumberedPieces);
  EXPECT_EQ(planned.plan->recoveryCount, 2);
  // The two recovery parts are still asked for here; it is their combination with a cut by lines
  // that is refused.
  request.lines = LineCut{LineRule::Lines, 10, '\n'};
  EXPECT_EQ(PlanSplit(request).refusal, SplitRefusal::RecoveryNeedsFiles);
}

// Moves of the copy from a position on truncate the source: a source that shrinks mid-split.
class ShrinkingSink final : public ProgressSink {
 public:
  ShrinkingSink(std::string path, std::uint64_t at) : m_path(std::move(path)), m_at(at) {}
  void Moved(std::uint64_t done, std::uint64_t /*total*/, const std::string& /*file*/) override {
    // Progress is reported in steps, so the bytes done may already lie past the mark when the file
    // is cut. The flag limits this to one cut per split.
    if (!m_done && done >= m_at) {
      m_done = true;
      fs::resize_file(m_path, m_at);
    }
  }
  void SetPosition(int /*position*/) override {}

 private:
  std::string m_path;
  std::uint64_t m_at;
  bool m_done = false;
};

// A file's split that fails leaves nothing that joins: the set's files are removed.
TEST(SplitPlan, ASourceThatShrinksLeavesNothing) {
  for (const LayoutRequest layout : {LayoutRequest::Pieces, LayoutRequest::PartSet}) {
    for (const bool lines : {false, true}) {
      // Cutting by lines is tried with numbered pieces alone, which leaves three combinations.
      if (lines && layout == LayoutRequest::PartSet) {
        continue;
      }
      SCOPED_TRACE(std::to_string(static_cast<int>(layout)) + (lines ? " lines" : ""));
      TempDir dir;
      std::string text;
      // The text must reach well past the 700000 bytes where the source is cut, so that the copy
      // still has data to miss.
      while (text.size() < 2000000) {
        text += "line " + std::to_string(text.size()) + "\n";
      }
      WriteFile(dir / "data.txt", text);
      SplitRequest request;
      request.sourcePath = dir / "data.txt";
      request.partSize = 102400;
      if (lines) {
        request.lines = LineCut{LineRule::Lines, 5000, '\n'};
      }
      request.layout = layout;
      request.headPartPath = dir / "data.dlv";
      request.piecesName = dir / "data.txt";
      request.writeChecksums = true;
      request.leftovers = SplitLeftovers::Removed;
      PlannedSplit planned = PlanSplit(request);
      ASSERT_TRUE(planned.plan);
      // At 102400 bytes a file, six files are full by 614400 bytes and the seventh is under way
      // when the source is cut. There are finished files to remove as well as an unfinished one.
      ShrinkingSink shrinking(dir / "data.txt", 700000);
      const SplitRun run = SplitSet(*planned.plan, shrinking);
      EXPECT_FALSE(run.Done());
      EXPECT_FALSE(run.removed.empty());
      // The source itself stays, and neither a checksum file nor an incomplete mark may remain
      // beside it.
      EXPECT_EQ(ListDirectory(dir.Path()), std::vector<std::string>{"data.txt"});
    }
  }
}

// Pieces beside the incomplete mark are refused as a set, with the bytes they hold.
TEST(SplitPlan, PiecesMarkedIncompleteAreNoSet) {
  TempDir dir;
  WriteFile(dir / "tape.001", MakeBytes(1000, 1));
  WriteFile(dir / "tape.002", MakeBytes(234, 2));
  // The same two pieces form a set before the mark exists, so the refusal below can come from
  // nothing but the mark.
  ASSERT_TRUE(FindSet(dir / "tape.002").set);
  WriteFile(MakePieceIncompleteMarkName(dir / "tape"), "");
  const SetLookup lookup = FindSet(dir / "tape.002");
  EXPECT_FALSE(lookup.set);
  EXPECT_EQ(lookup.failure, LookupFailure::BadPieces);
  EXPECT_NE(lookup.reason.find("incomplete"), std::string::npos) << lookup.reason;
  // The total is that of both pieces, 1000 + 234, although the lookup started from the second.
  EXPECT_NE(lookup.reason.find("they hold 1234 bytes"), std::string::npos) << lookup.reason;
}

// A stream's split that stops keeps its pieces and leaves the mark; one that ends removes it.
TEST(SplitPlan, AStreamStoppedKeepsItsPiecesMarked) {
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop);
    TempDir dir;
    const std::string data = MakeBytes(300000, 4);
    FedPipe pipe(data);
    SplitRequest request;
    request.streamFd = pipe.ReadEnd();
    request.partSize = 100000;
    request.layout = LayoutRequest::Fitting;
    request.piecesName = dir / "tape";
    request.writeChecksums = true;
    // Removal is asked for in both rounds, yet a stopped stream keeps its pieces: what was read
    // from a pipe cannot be read again.
    request.leftovers = SplitLeftovers::Removed;
    PlannedSplit planned = PlanSplit(request);
    ASSERT_TRUE(planned.plan);
    RecordingSink sink;
    std::uint64_t calls = 0;
    // The callback answers whether to go on. When stopping, calls one and two return true and the
    // third returns false; otherwise it returns true without counting.
    const SplitRun run = SplitSet(*planned.plan, sink, [&] { return !stop || ++calls < 3; });
    EXPECT_EQ(run.Done(), !stop);
    EXPECT_EQ(FileExists(MakePieceIncompleteMarkName(dir / "tape")), stop);
    EXPECT_EQ(FileExists(dir / "tape.001"), true);
    // A stopped split may leave this piece short, so its content is compared with as much of the
    // data as it holds.
    const std::string kept = ReadFile(dir / "tape.001");
    EXPECT_TRUE(kept == data.substr(0, kept.size()));
  }
}

}  // namespace
}  // namespace kelvora::test
