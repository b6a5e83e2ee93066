// Joining: the rebuilt file's layout, the progress positions, and every way a join fails.
#include "engine/ops/join.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/ops/checked_split.h"
#include "engine/ops/join_set.h"
#include "tests/support/test_support.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;
using test::FileExists;
using test::ForEachSplitOrJoinPath;
using test::MakeBytes;
using test::MakeHeadPart;
using test::Nobody;
using test::PathTaps;
using test::ReadFile;
using test::RecordingSink;
using test::SizeOf;
using test::SplitIntoSet;
using test::TempDir;
using test::WriteFile;

TEST(JoinPartSet, RebuildsSplitSetAndStartsProgressOneStepAhead) {
  TempDir dir;
  const std::string source = SplitIntoSet(dir.Path(), "report", 254800, 102400);
  std::optional<std::vector<RecordingSink::Move>> firstMoves;
  ForEachSplitOrJoinPath([&] {
    fs::remove(dir / "report.doc");
    RecordingSink sink;
    const JoinResult result =
        JoinPartSet(dir / "report.dlv", dir / "report.doc", sink, {}, PathTaps());
    EXPECT_EQ(result.outcome, JoinOutcome::Joined);
    EXPECT_EQ(result.partCount, 3);
    EXPECT_EQ(result.missingCount, 0);
    EXPECT_EQ(result.rebuiltName, dir / "report.doc");
    EXPECT_EQ(sink.positions, (std::vector<int>{33, 50, 66, 83, 100}));
    EXPECT_EQ(sink.moves, firstMoves.value_or(sink.moves));
    firstMoves = sink.moves;
    EXPECT_EQ(ReadFile(dir / "report.doc"), source);
    if (const test::RecordingTaps* taps = PathTaps()) {
      // The taps were handed each file as read, the head part's header first, and the output.
      ASSERT_EQ(taps->parts.size(), 3u);
      EXPECT_EQ(taps->parts[0].bytes, ReadFile(dir / "report.dlv"));
      EXPECT_EQ(taps->parts[2].bytes, ReadFile(dir / "report.d02"));
      EXPECT_EQ(taps->output.bytes, source);
    }
  });
}

// Writes a file at `path` the first time the join reports progress: another program that takes
// the output's name while the join is still copying.
class IntruderSink final : public ProgressSink {
 public:
  explicit IntruderSink(std::string path) : m_path(std::move(path)) {}
  void SetPosition(int) override {
    if (!m_written) {
      m_written = true;
      WriteFile(m_path, "theirs");
    }
  }

 private:
  std::string m_path;
  bool m_written = false;
};

TEST(JoinPartSet, NeverReplacesAFileThatAppearsMeanwhileUnlessReplacingIsAllowed) {
  TempDir dir;
  const std::string source = SplitIntoSet(dir.Path(), "report", 254800, 102400);
  for (const Replacing replacing : {Replacing::Refused, Replacing::Allowed}) {
    fs::remove(dir / "copy.doc");
    IntruderSink sink(dir / "copy.doc");
    const JoinResult result =
        JoinPartSet(dir / "report.dlv", dir / "copy.doc", sink, {}, nullptr, replacing);
    if (replacing == Replacing::Refused) {
      EXPECT_EQ(result.outcome, JoinOutcome::OutputExists);
      EXPECT_EQ(ReadFile(dir / "copy.doc"), "theirs");
    } else {
      EXPECT_EQ(result.outcome, JoinOutcome::Joined);
      EXPECT_EQ(ReadFile(dir / "copy.doc"), source);
    }
    // Nothing else is left in the folder: the set, its source and the one output.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator{}), 5);
  }
}

// A set built by hand: a head part with `headData` after its header and the continuation parts
// `parts`, which need not have the sizes a split would give them.
struct HandMadeSet {
  const char* name;
  std::uint16_t storedCount;
  std::string headData;
  std::vector<std::string> parts;
  std::string rebuilt;
  std::vector<int> positions;
};

std::vector<HandMadeSet> HandMadeSets() {
  const std::string h5000 = MakeBytes(5000 - 9, 1);
  const std::string last = MakeBytes(4000, 2);
  const std::string data63991 = MakeBytes(63991, 4);
  const std::string full64000 = MakeBytes(64000, 5);
  const std::string data63992 = MakeBytes(63992, 6);
  const std::string full64001 = MakeBytes(64001, 7);
  const std::string data64001 = MakeBytes(64001, 8);
  return {
      // Two files: the only continuation part is the last and gives its own size.
      {"two parts, last shorter than head", 2, h5000, {last}, h5000 + last, {100, 150}},
      // One file: the head part's data alone; a stray .d01 is not read.
      {"one part", 1, h5000, {last}, h5000, {200}},
      {"head part of exactly the header", 1, "", {}, "", {200}},
      // Counts below 1 are taken as one block of progress.
      {"stored count 0", 0, h5000, {last}, h5000, {200}},
      {"stored count -1", 0xFFFF, h5000, {last}, h5000, {200}},
      {"stored count -32768", 0x8000, h5000, {}, h5000, {200}},
      {"three parts",
       3,
       h5000,
       {MakeBytes(5000, 3), last},
       h5000 + MakeBytes(5000, 3) + last,
       {66, 100, 133}},
      // Head part of 64000 bytes: one block per file; positions pass 100.
      {"head part of one block",
       3,
       data63991,
       {full64000, full64000},
       data63991 + full64000 + full64000,
       {66, 100, 133}},
      // Head part of 64001 bytes: two blocks counted per file, head data in one block.
      {"head part just over one block",
       2,
       data63992,
       {full64001},
       data63992 + full64001,
       {50, 75, 100}},
      // Head part of 64010 bytes: the head data is 64000 + 1 bytes.
      {"head data just over one block",
       2,
       data64001,
       {MakeBytes(10, 9)},
       data64001 + MakeBytes(10, 9),
       {50, 75, 100}},
  };
}

TEST(JoinPartSet, LaysOutHandMadeSets) {
  for (const HandMadeSet& set : HandMadeSets()) {
    SCOPED_TRACE(set.name);
    TempDir dir;
    WriteFile(dir / "set.dlv", MakeHeadPart("bin", set.storedCount, set.headData));
    for (std::size_t k = 0; k < set.parts.size(); ++k) {
      WriteFile(MakeContinuationPartName(dir / "set.dlv", static_cast<int>(k) + 1), set.parts[k]);
    }
    ForEachSplitOrJoinPath([&] {
      RecordingSink sink;
      const JoinResult result = JoinPartSet(dir / "set.dlv", dir / "out.bin", sink, {}, PathTaps());
      EXPECT_EQ(result.outcome, JoinOutcome::Joined);
      EXPECT_EQ(result.partCount, static_cast<std::int16_t>(set.storedCount));
      EXPECT_EQ(ReadFile(dir / "out.bin"), set.rebuilt);
      EXPECT_EQ(sink.positions, set.positions);
    });
  }
}

TEST(JoinPartSet, RefusesSetWithAMissingPartBeforeWriting) {
  TempDir dir;
  SplitIntoSet(dir.Path(), "report", 254800, 102400);
  fs::remove(dir / "report.d01");
  WriteFile(dir / "out.doc", "kept");
  RecordingSink sink;
  const JoinResult result = JoinPartSet(dir / "report.dlv", dir / "out.doc", sink);
  EXPECT_EQ(result.outcome, JoinOutcome::PartsMissing);
  EXPECT_EQ(result.missingCount, 1);
  EXPECT_EQ(result.rebuiltName, dir / "report.doc");
  EXPECT_TRUE(sink.positions.empty());
  EXPECT_EQ(ReadFile(dir / "out.doc"), "kept");
}

TEST(JoinPartSet, OutputInMissingDirectoryWritesNothing) {
  TempDir dir;
  SplitIntoSet(dir.Path(), "report", 254800, 102400);
  RecordingSink sink;
  const JoinResult result = JoinPartSet(dir / "report.dlv", dir / "missing/out.doc", sink);
  EXPECT_EQ(result.outcome, JoinOutcome::OutputNotCreated);
  EXPECT_TRUE(sink.positions.empty());
  EXPECT_FALSE(FileExists(dir / "missing"));
}

TEST(JoinPartSet, RefusesOutputThatIsPartOfTheSet) {
  TempDir dir;
  SplitIntoSet(dir.Path(), "report", 254800, 102400);
  fs::create_directory(dir / "sub");
  fs::create_hard_link(dir / "report.d02", dir / "alias.bin");
  const std::string before[] = {ReadFile(dir / "report.dlv"), ReadFile(dir / "report.d01"),
                                ReadFile(dir / "report.d02")};
  const std::string outputs[] = {dir / "report.dlv", dir / "sub/../report.dlv", dir / "report.d01",
                                 dir / "alias.bin"};
  for (const std::string& output : outputs) {
    RecordingSink sink;
    const JoinResult result = JoinPartSet(dir / "report.dlv", output, sink);
    EXPECT_EQ(result.outcome, JoinOutcome::OutputIsInput) << output;
    EXPECT_TRUE(sink.positions.empty());
  }
  EXPECT_EQ(ReadFile(dir / "report.dlv"), before[0]);
  EXPECT_EQ(ReadFile(dir / "report.d01"), before[1]);
  EXPECT_EQ(ReadFile(dir / "report.d02"), before[2]);
}

// The checksum file and the recovery parts are files of the set too, and so is a link at one of
// their names: the output may be none of them, whether it is a file or standard output, and the
// file stays as it was.
TEST(JoinPartSet, RefusesAnOutputThatIsAnotherFileOfItsSet) {
  TempDir dir;
  constexpr std::uint32_t SOURCE = 5 * 4096 + 100;
  WriteFile(dir / "report.doc", MakeBytes(SOURCE, 3));
  RecordingSink split;
  ASSERT_EQ(SplitWithChecksums(dir / "report.doc", dir / "report.dlv", SOURCE, 4096,
                               static_cast<std::int32_t>(CountParts(SOURCE, 4096)), 2, split)
                .outcome,
            IntegrityOutcome::Written);
  fs::create_hard_link(dir / "report.r01", dir / "alias.bin");
  WriteFile(dir / "elsewhere", "not the set's");
  fs::remove(dir / "report.r02");
  fs::create_symlink("elsewhere", dir / "report.r02");
  const std::string sums = ReadFile(dir / "report.sha256");
  const std::string first = ReadFile(dir / "report.r01");
  for (const std::string& output :
       {dir / "report.sha256", dir / "report.r01", dir / "alias.bin", dir / "report.r02"}) {
    SCOPED_TRACE(output);
    RecordingSink sink;
    EXPECT_EQ(JoinPartSet(dir / "report.dlv", output, sink).outcome, JoinOutcome::OutputIsInput);
    EXPECT_TRUE(sink.positions.empty());
  }
  const int fd = ::open((dir / "report.sha256").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  ASSERT_EQ(::dup2(fd, STDOUT_FILENO), STDOUT_FILENO);
  JoinOptions options;
  options.toStandardOutput = true;
  const SetJoinResult onStandardOutput = JoinSet(dir / "report.dlv", options, Nobody());
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(fd);
  EXPECT_EQ(onStandardOutput.outcome, JoinOutcome::OutputIsInput);
  EXPECT_EQ(onStandardOutput.path, dir / "report.sha256");
  EXPECT_EQ(ReadFile(dir / "report.sha256"), sums);
  EXPECT_EQ(ReadFile(dir / "report.r01"), first);
  EXPECT_TRUE(fs::is_symlink(dir / "report.r02"));
  EXPECT_EQ(ReadFile(dir / "elsewhere"), "not the set's");
}

TEST(JoinPartSet, ReportsFullDisk) {
  TempDir dir;
  SplitIntoSet(dir.Path(), "report", 254800, 102400);
  ForEachSplitOrJoinPath([&] {
    RecordingSink sink;
    EXPECT_EQ(JoinPartSet(dir / "report.dlv", "/dev/full", sink, {}, PathTaps()).outcome,
              JoinOutcome::WriteFailed);
  });
}

TEST(JoinPartSet, ReportsFileSystemFilledDuringJoinAndLeavesNothingThere) {
  TempDir dir;
  test::TinyFileSystem tiny(dir, 150);
  if (!tiny.Mounted()) {
    GTEST_SKIP() << "cannot mount a small file system here";
  }
  SplitIntoSet(dir.Path(), "report", 254800, 102400);
  ForEachSplitOrJoinPath([&] {
    RecordingSink sink;
    const JoinResult result =
        JoinPartSet(dir / "report.dlv", tiny.Path() + "/report.doc", sink, {}, PathTaps());
    EXPECT_EQ(result.outcome, JoinOutcome::WriteFailed);
    EXPECT_EQ(result.path, tiny.Path() + "/report.doc");
    EXPECT_EQ(result.error, ENOSPC);
    EXPECT_TRUE(fs::is_empty(tiny.Path()));
  });
}

// The fault of a middle part of another size than the head part, or of a last part longer than
// it (bytes appended), joined over the original file: the set is refused before anything is
// written, and the original stays whole.
TEST(JoinPartSet, RefusesWronglySizedPartBeforeWriting) {
  const struct {
    const char* part;
    std::uint64_t size;
  } cases[] = {{"report.d01", 0},      {"report.d01", 1000},   {"report.d01", 102399},
               {"report.d01", 102401}, {"report.d02", 102401}, {"report.d02", 150009}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.part) + " of " + std::to_string(c.size));
    TempDir dir;
    const std::string source = SplitIntoSet(dir.Path(), "report", 254800, 102400);
    fs::resize_file(dir / c.part, c.size);
    RecordingSink sink;
    const JoinResult result = JoinPartSet(dir / "report.dlv", dir / "report.doc", sink);
    EXPECT_EQ(result.outcome, JoinOutcome::PartWrongSize);
    EXPECT_EQ(result.wrongSizedPart.path, dir / c.part);
    EXPECT_EQ(result.wrongSizedPart.size, c.size);
    EXPECT_EQ(result.wrongSizedPart.expected, 102400u);
    EXPECT_TRUE(sink.positions.empty());
    EXPECT_EQ(ReadFile(dir / "report.doc"), source);
  }
}

TEST(JoinPartSet, RejectsHeadPartWithoutFullHeader) {
  const std::string heads[] = {"", "DlV", std::string("DlVdoc\0\x02", 8),
                               std::string("DLVdoc\0\x02\0data", 13)};
  for (const std::string& head : heads) {
    TempDir dir;
    WriteFile(dir / "set.dlv", head);
    RecordingSink sink;
    EXPECT_EQ(JoinPartSet(dir / "set.dlv", dir / "out.bin", sink).outcome,
              JoinOutcome::BadSignature)
        << head.size() << " bytes";
    EXPECT_FALSE(FileExists(dir / "out.bin"));
  }
}

TEST(JoinPartSet, ReportsHeadPartThatCannotBeOpened) {
  TempDir dir;
  fs::create_directory(dir / "folder.dlv");
  ASSERT_EQ(::mkfifo((dir / "pipe.dlv").c_str(), 0600), 0);
  for (const std::string& path : {dir / "missing.dlv", dir / "folder.dlv", dir / "pipe.dlv"}) {
    RecordingSink sink;
    EXPECT_EQ(JoinPartSet(path, dir / "out.bin", sink).outcome, JoinOutcome::HeadNotOpened) << path;
    EXPECT_FALSE(FileExists(dir / "out.bin"));
  }
}

TEST(JoinPartSet, KeepsRebuiltNameInTheHeadPartsDirectory) {
  TempDir dir;
  fs::create_directory(dir / "sets");
  WriteFile(dir / "sets/set.dlv", MakeHeadPart(std::string("../x", 4), 1, "payload"));
  RecordingSink sink;
  const JoinResult result = JoinPartSet(dir / "sets/set.dlv", "", sink);
  EXPECT_EQ(result.rebuiltName, dir / "sets/set...");
  const JoinResult joined = JoinPartSet(dir / "sets/set.dlv", result.rebuiltName, sink);
  EXPECT_EQ(joined.outcome, JoinOutcome::Joined);
  EXPECT_EQ(ReadFile(dir / "sets/set..."), "payload");
  EXPECT_FALSE(FileExists(dir / "x"));
}

}  // namespace
}  // namespace kelvora
