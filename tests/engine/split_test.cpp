// Splitting: the files and progress positions of a split, and every way a split is refused or
// fails.
#include "engine/ops/split.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <vector>

#include "tests/support/test_support.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;
using test::FileExists;
using test::ForEachSplitOrJoinPath;
using test::MakeBytes;
using test::PathTaps;
using test::ReadFile;
using test::RecordingSink;
using test::RecordingTaps;
using test::SizeOf;
using test::TempDir;
using test::WriteFile;

// One split and its results. The number of files is taken from fileSizes, whose first entry is the
// head part with its 9 header bytes included.
struct SplitCase {
  std::uint32_t sourceSize;
  std::uint32_t partSize;
  // Percentages in the order they are sent, beginning with the step that is sent before any block
  // is copied.
  std::vector<int> positions;
  std::vector<std::uint64_t> fileSizes;
};

class SplitWritesSet : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitWritesSet, WritesFilesAndSendsOnePositionPerBlock) {
  const SplitCase& c = GetParam();
  TempDir dir;
  const std::string source = MakeBytes(c.sourceSize);
  WriteFile(dir / "report.doc", source);
  // Holds the moves of the first path to run. While it is empty, value_or compares a run with
  // itself, so the first path passes and sets the measure for the others.
  std::optional<std::vector<RecordingSink::Move>> firstMoves;
  // The body runs once for each way of copying, in the same directory, so later runs replace the
  // files of earlier ones. An ASSERT in here leaves just the current run, not the whole test.
  ForEachSplitOrJoinPath([&] {
    RecordingSink sink;
    const auto partCount = static_cast<std::int32_t>(c.fileSizes.size());
    ASSERT_EQ(SplitFile(dir / "report.doc", dir / "report.dlv", c.sourceSize, c.partSize, partCount,
                        sink, {}, PathTaps())
                  .outcome,
              SplitOutcome::SplitDone);
    EXPECT_EQ(sink.positions, c.positions);
    // Every path reports the same bytes done, of the same total, in the same files.
    EXPECT_EQ(sink.moves, firstMoves.value_or(sink.moves));
    firstMoves = sink.moves;
    // Not every path has taps; a null pointer means there is nothing to compare.
    if (const RecordingTaps* taps = PathTaps()) {
      // The taps were handed the source, and each file as written, the head part signed.
      EXPECT_TRUE(taps->source.bytes == source);
      // This must stop the run on a mismatch, since the loop below indexes the parts by file
      // number.
      ASSERT_EQ(taps->parts.size(), c.fileSizes.size());
      for (std::int32_t k = 0; k < partCount; ++k) {
        const std::string path =
            k == 0 ? dir / "report.dlv" : MakeContinuationPartName(dir / "report.dlv", k);
        EXPECT_TRUE(taps->parts[static_cast<std::size_t>(k)].bytes == ReadFile(path)) << path;
      }
    }

    const std::string head = ReadFile(dir / "report.dlv");
    // The header is 9 bytes: the mark, the source's extension and a zero, then the file count and
    // another zero. The length 7 is given explicitly because a plain C string would end at the
    // embedded zero.
    EXPECT_EQ(head.substr(0, 9),
              std::string("DlVdoc\0", 7) + static_cast<char>(partCount) + std::string(1, '\0'));
    EXPECT_EQ(head.size(), c.fileSizes[0]);
    for (std::int32_t k = 1; k < partCount; ++k) {
      EXPECT_EQ(SizeOf(MakeContinuationPartName(dir / "report.dlv", k)), c.fileSizes[k]);
    }
    // The name after the last part must stay unused, which catches a split that writes one file
    // too many.
    EXPECT_FALSE(FileExists(MakeContinuationPartName(dir / "report.dlv", partCount)));
  });
}

// GoogleTest finds this by argument type and uses it in failure messages in place of a dump of the
// raw bytes.
void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << c.sourceSize << " bytes at " << c.partSize;
}

// In the first case, two blocks for each of three parts make six steps of 100 / 6 percent. The
// last part's 50009 bytes fit in one block, so five blocks are sent and the row ends at 83, not
// 100. The second case has three blocks for three steps and does reach 100. Its sizes follow from
// the header: 39991 + 40000 + 20009 source bytes are 100000.
INSTANTIATE_TEST_SUITE_P(Sizes, SplitWritesSet,
                         ::testing::Values(
                             // Two blocks per full part; the step is sent once before any block.
                             SplitCase{
                                 254800, 102400, {16, 16, 33, 50, 66, 83}, {102400, 102400, 50009}},
                             // One block per part.
                             SplitCase{100000, 40000, {33, 33, 66, 100}, {40000, 40000, 20009}}),
                         [](const ::testing::TestParamInfo<SplitCase>& param) {
                           // Test names may hold letters, digits and underscores alone, so the
                           // text from PrintTo, with its spaces, would not do here.
                           return std::to_string(param.param.sourceSize) + "_bytes_at_" +
                                  std::to_string(param.param.partSize);
                         });

// A split of 254800 bytes at 102400 into `head`, from a source at `source`.
SplitResult SplitExample(const std::string& source, const std::string& head, RecordingSink& sink) {
  // The size and the count are fixed, whatever the source really holds, and some tests rely on
  // that. The head part takes 102391 source bytes after its header, the next part 102400 and the
  // last 50009.
  return SplitFile(source, head, 254800, 102400, 3, sink, {}, PathTaps());
}

TEST(SplitFile, HeadPartInMissingDirectoryWritesNothing) {
  TempDir dir;
  WriteFile(dir / "report.doc", MakeBytes(254800));
  RecordingSink sink;
  const SplitResult result = SplitExample(dir / "report.doc", dir / "missing/report.dlv", sink);
  EXPECT_EQ(result.outcome, SplitOutcome::OutputNotCreated);
  EXPECT_EQ(result.path, dir / "missing/report.dlv");
  EXPECT_EQ(result.error, ENOENT);
  // Even the step that comes before the first block is held back until the files are open.
  EXPECT_TRUE(sink.positions.empty());
  EXPECT_FALSE(FileExists(dir / "missing"));
  EXPECT_EQ(SizeOf(dir / "report.doc"), 254800u);
}

// A missing source is noticed once the head part has been created, so an empty file stays behind.
// A source of the wrong kind or size is refused earlier and leaves none.
TEST(SplitFile, VanishedSourceLeavesEmptyHeadPart) {
  TempDir dir;
  RecordingSink sink;
  const SplitResult result = SplitExample(dir / "report.doc", dir / "report.dlv", sink);
  EXPECT_EQ(result.outcome, SplitOutcome::SourceNotOpened);
  EXPECT_EQ(result.path, dir / "report.doc");
  EXPECT_EQ(result.error, ENOENT);
  EXPECT_TRUE(sink.positions.empty());
  EXPECT_EQ(SizeOf(dir / "report.dlv"), 0u);
  EXPECT_FALSE(FileExists(dir / "report.d01"));
}

// Each case names the source and the head part so that some file of the set is the source.
TEST(SplitFile, RefusesSetThatWouldOverwriteSourceBeforeWritingAnything) {
  struct Case {
    const char* name;
    const char* source;
    const char* head;
    const char* hardLinkOfSource;  // made as another name of the source, when set
  };
  // A set of three files covers the head and the names ending in d01 and d02, so each row puts the
  // source at one of these. Comparing path strings would miss the last three rows: one spells the
  // path differently, two reach the file through a second name.
  const Case cases[] = {
      {"source is a continuation part of an earlier set", "set.d01", "set.dlv", nullptr},
      {"source is the last continuation part", "set.d02", "set.dlv", nullptr},
      {"source is the head part itself, spelt otherwise", "set.dlv", "./sub/../set.dlv", nullptr},
      {"a continuation name is a hard link to the source", "data.bin", "other.dlv", "other.d02"},
      {"the head name is a hard link to the source", "data.bin", "linked.dlv", "linked.dlv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The spelling that goes through sub and back resolves only if that directory exists.
    fs::create_directory(dir / "sub");
    const std::string source = MakeBytes(254800, 7);
    WriteFile(dir / c.source, source);
    if (c.hardLinkOfSource != nullptr) {
      fs::create_hard_link(dir / c.source, dir / c.hardLinkOfSource);
    }
    // Files of the set that are not the source are left alone as well.
    const std::string bystander = "an earlier head part";
    const std::string head = dir / c.head;
    // In two rows the head is the source under another name. Writing the bystander there would
    // destroy the source before the split is even tried.
    if (!FileExists(head)) {
      WriteFile(head, bystander);
    }
    const std::string headBefore = ReadFile(head);

    RecordingSink sink;
    EXPECT_EQ(SplitExample(dir / c.source, head, sink).outcome, SplitOutcome::WouldOverwriteSource);
    EXPECT_TRUE(sink.positions.empty());
    EXPECT_EQ(ReadFile(dir / c.source), source);
    EXPECT_EQ(ReadFile(head), headBefore);
  }
}

// Opening a pipe for reading normally waits for a writer, and there is none here, so a split that
// opened it in the ordinary way would hang. The zero device opens at once but has no end.
TEST(SplitFile, RefusesSourceThatIsNotARegularFileWithoutBlocking) {
  TempDir dir;
  fs::create_directory(dir / "folder.bin");
  ASSERT_EQ(::mkfifo((dir / "pipe.bin").c_str(), 0600), 0);
  const std::string sources[] = {dir / "folder.bin", dir / "pipe.bin", "/dev/zero"};
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    RecordingSink sink;
    EXPECT_EQ(SplitExample(source, dir / "out.dlv", sink).outcome, SplitOutcome::SourceNotRegular);
    EXPECT_FALSE(FileExists(dir / "out.dlv"));
  }
}

// The claimed 368640 bytes at 4096 do come to 91 files with the header, so the arguments agree
// with one another and the refusal has to come from the real size of the file.
TEST(SplitFile, RefusesSourceBeyondTheFormatsSizes) {
  TempDir dir;
  WriteFile(dir / "huge.bin", "");
  fs::resize_file(dir / "huge.bin", MAX_SOURCE_SIZE + 1);  // 4 GiB - 9 bytes, sparse
  RecordingSink sink;
  // The caller measured it wrapped to 32 bits; the split measures it again.
  EXPECT_EQ(SplitFile(dir / "huge.bin", dir / "huge.dlv", 4096 * 90, 4096, 91, sink).outcome,
            SplitOutcome::SourceTooLarge);
  EXPECT_FALSE(FileExists(dir / "huge.dlv"));
}

TEST(SplitFile, StopsWhenContinuationPartCannotBeCreated) {
  TempDir dir;
  const std::string source = MakeBytes(254800);
  WriteFile(dir / "report.doc", source);
  // A directory cannot be opened for writing, so creating this part fails with EISDIR after two
  // parts are complete.
  fs::create_directory(dir / "report.d02");  // the name of the last part is taken
  ForEachSplitOrJoinPath([&] {
    RecordingSink sink;
    const SplitResult result = SplitExample(dir / "report.doc", dir / "report.dlv", sink);
    EXPECT_EQ(result.outcome, SplitOutcome::PartNotCreated);
    EXPECT_EQ(result.path, dir / "report.d02");
    EXPECT_EQ(result.error, EISDIR);
    // What was written before stays as written.
    EXPECT_EQ(ReadFile(dir / "report.dlv").substr(9), source.substr(0, 102391));
    EXPECT_EQ(ReadFile(dir / "report.d01"), source.substr(102391, 102400));
    EXPECT_TRUE(fs::is_directory(dir / "report.d02"));
    // The first step, then two blocks for each of the two full parts; the third part adds nothing.
    EXPECT_EQ(sink.positions, (std::vector<int>{16, 16, 33, 50, 66}));
  });
}

TEST(SplitFile, ReportsFullDiskForHeadAndContinuationParts) {
  TempDir dir;
  const std::string source = MakeBytes(254800);
  WriteFile(dir / "report.doc", source);
  ForEachSplitOrJoinPath([&] {
    // Every write to this device fails with ENOSPC, while opening it succeeds. The link puts that
    // failure at the name of a chosen file of the set.
    fs::create_symlink("/dev/full", dir / "full.dlv");
    RecordingSink sink;
    const SplitResult headFailed = SplitExample(dir / "report.doc", dir / "full.dlv", sink);
    EXPECT_EQ(headFailed.outcome, SplitOutcome::WriteFailed);
    EXPECT_EQ(headFailed.path, dir / "full.dlv");
    EXPECT_EQ(headFailed.error, ENOSPC);
    EXPECT_FALSE(FileExists(dir / "full.d01"));
    // The link has to go before the next path runs, because creating it again at an existing name
    // would throw.
    fs::remove(dir / "full.dlv");

    fs::create_symlink("/dev/full", dir / "part.d01");
    const SplitResult partFailed = SplitExample(dir / "report.doc", dir / "part.dlv", sink);
    EXPECT_EQ(partFailed.outcome, SplitOutcome::WriteFailed);
    EXPECT_EQ(partFailed.path, dir / "part.d01");
    EXPECT_EQ(partFailed.error, ENOSPC);
    // The failure in the second file leaves the finished head part whole: 102400 bytes less the
    // header.
    EXPECT_EQ(ReadFile(dir / "part.dlv").substr(9), source.substr(0, 102391));
    EXPECT_FALSE(FileExists(dir / "part.d02"));
    fs::remove(dir / "part.d01");
  });
}

TEST(SplitFile, ReportsFileSystemFilledDuringSplit) {
  TempDir dir;
  // The room is enough for the head part but not for all of the next one, so writing fails partway
  // through a real file instead of at its first byte.
  test::TinyFileSystem tiny(dir, 150);
  // Mounting needs rights that a test run may lack, so the test is skipped there instead of
  // failing.
  if (!tiny.Mounted()) {
    GTEST_SKIP() << "cannot mount a small file system here";
  }
  const std::string source = MakeBytes(254800);
  WriteFile(dir / "report.doc", source);
  ForEachSplitOrJoinPath([&] {
    RecordingSink sink;
    const std::string head = tiny.Path() + "/report.dlv";
    EXPECT_EQ(SplitExample(dir / "report.doc", head, sink).outcome, SplitOutcome::WriteFailed);
    EXPECT_EQ(ReadFile(head).substr(9), source.substr(0, 102391));
    EXPECT_LT(SizeOf(tiny.Path() + "/report.d01"), 102400u);
    // Both files are removed to free their space; otherwise the next path would start on a full
    // file system and fail in the head part.
    fs::remove(head);
    fs::remove(tiny.Path() + "/report.d01");
  });
}

TEST(SplitFile, ReportsSourceThatShrankAfterItWasMeasured) {
  TempDir dir;
  const std::string source = MakeBytes(200000);
  WriteFile(dir / "report.doc", source);
  ForEachSplitOrJoinPath([&] {
    RecordingSink sink;
    // The split is told 254800 bytes but finds 200000. The head part takes 102391, and the second
    // file gets the remaining 97609 of the 102400 it should hold. What could be read is kept.
    EXPECT_EQ(SplitExample(dir / "report.doc", dir / "report.dlv", sink).outcome,
              SplitOutcome::ReadFailed);
    EXPECT_EQ(ReadFile(dir / "report.dlv").substr(9) + ReadFile(dir / "report.d01"), source);
  });
}

TEST(ProbeSourceFile, MeasuresOrRefusesChosenSource) {
  TempDir dir;
  WriteFile(dir / "plain.bin", MakeBytes(5000));
  WriteFile(dir / "smallest.bin", MakeBytes(4096));
  WriteFile(dir / "small.bin", MakeBytes(4095));
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  WriteFile(dir / "largest.bin", "");
  // The largest and the huge file differ by one byte and stand on either side of the limit, as
  // 4096 and 4095 do at the lower end.
  fs::resize_file(dir / "largest.bin", MAX_SOURCE_SIZE);
  WriteFile(dir / "huge.bin", "");
  fs::resize_file(dir / "huge.bin", MAX_SOURCE_SIZE + 1);

  struct Case {
    std::string path;
    SourceProbeOutcome outcome;
    std::uint32_t size;
  };
  // A source that is too small still reports its size, while one that is too large reports 0, as
  // do those that were not measured at all.
  const Case cases[] = {
      {dir / "plain.bin", SourceProbeOutcome::Measured, 5000},
      {dir / "smallest.bin", SourceProbeOutcome::Measured, 4096},
      {dir / "small.bin", SourceProbeOutcome::TooSmall, 4095},
      {dir / "largest.bin", SourceProbeOutcome::Measured, 4294967286u},
      {dir / "huge.bin", SourceProbeOutcome::TooLarge, 0},
      {dir / "missing.bin", SourceProbeOutcome::NotOpened, 0},
      {dir / "folder", SourceProbeOutcome::NotRegular, 0},
      {dir / "pipe", SourceProbeOutcome::NotRegular, 0},
      {"/dev/null", SourceProbeOutcome::NotRegular, 0},
  };
  for (const Case& c : cases) {
    const SourceProbe probe = ProbeSourceFile(c.path);
    EXPECT_EQ(probe.outcome, c.outcome) << c.path;
    EXPECT_EQ(probe.size, c.size) << c.path;
  }
}

}  // namespace
}  // namespace kelvora
