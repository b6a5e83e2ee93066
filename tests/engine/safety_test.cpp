// What an interrupted, damaged or interfered-with split or join leaves: never a set that joins
// into a wrong file, never a changed output path after a failed join.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/ops/join.h"
#include "engine/ops/split.h"
#include "engine/sets/inspect.h"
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
using test::SizeOf;
using test::SplitIntoSet;
using test::TempDir;
using test::WriteFile;

// Asks to stop after block number stopAt, and runs `onPosition` on every position it is sent.
class CancellingSink final : public ProgressSink {
 public:
  explicit CancellingSink(int stopAt) : m_stopAt(stopAt) {}
  // Counts the call before running the hook, so a hook that reads positions sees the current call
  // included: 1 on the first.
  void SetPosition(int position) override {
    ++positions;
    if (onPosition) {
      onPosition(position);
    }
  }
  // Answers "go on" until it is asked for the stopAt-th time.
  KeepGoing UntilStop() {
    // The count lives in the sink, not in the returned function, so the sink must outlive that
    // function and cannot start a second run from zero. With stopAt 1 the first question is
    // already answered no; with 5, four are answered yes first.
    return [this] { return ++m_blocks < m_stopAt; };
  }

  int positions = 0;
  // May stay empty: SetPosition tests it first, since calling an empty std::function throws.
  std::function<void(int)> onPosition;

 private:
  int m_stopAt;
  int m_blocks = 0;
};

std::vector<std::string> NamesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no fixed order; sorting lets the result be compared with a literal
  // list or an earlier listing.
  std::sort(names.begin(), names.end());
  return names;
}

// Bytes the file system holds for a file, beyond which nothing should stay set aside.
std::uint64_t AllocatedBytes(const std::string& path) {
  struct stat status {};
  // st_blocks counts units of 512 bytes, whatever the file system's own block size. A path that
  // cannot be examined counts as 0.
  return ::stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_blocks) * 512
                                            : 0;
}

// 200000 bytes cut at 70000: head data, middle part and last part take 2 + 2 + 1 blocks.
constexpr std::uint32_t SOURCE_SIZE = 200000;
constexpr std::uint32_t PART_SIZE = 70000;
// With its 9-byte header the set takes 200009 bytes. The head's 69991 data bytes and the middle
// part's 70000 each spill past one 64000-byte block; the last part's 60009 fit in one.
constexpr int SPLIT_BLOCKS = 5;

TEST(Interruption, SplitStoppedAtAnyBlockLeavesAHeadPartThatIsRefused) {
  ForEachSplitOrJoinPath([&] {
    // The range includes the last block: at 5 every block has been reported, yet the split must
    // still end as cancelled with its head part unsigned.
    for (int stopAt = 1; stopAt <= SPLIT_BLOCKS; ++stopAt) {
      SCOPED_TRACE(stopAt);
      TempDir dir;
      // An older, larger set of the same name: the new head part must not join with its parts.
      SplitIntoSet(dir.Path(), "report", 600000, PART_SIZE);
      const std::string source = MakeBytes(SOURCE_SIZE, 5);
      WriteFile(dir / "new.bin", source);

      CancellingSink sink(stopAt);
      const SplitResult result = SplitFile(dir / "new.bin", dir / "report.dlv", SOURCE_SIZE,
                                           PART_SIZE, 3, sink, sink.UntilStop(), PathTaps());
      EXPECT_EQ(result.outcome, SplitOutcome::Cancelled);
      // The head part is the path reported wherever the stop falls, in its own data (1) or in the
      // last part (5).
      EXPECT_EQ(result.path, dir / "report.dlv");
      EXPECT_EQ(sink.positions, stopAt + 1);  // the first step, then one per block

      // The older set had 9 parts (600009 bytes at 70000), so a file existed for every number the
      // new set uses. Only the missing signature keeps this head part from being taken for a
      // usable one.
      EXPECT_EQ(InspectPartSet(dir / "report.dlv").outcome, InspectionOutcome::BadSignature);
      RecordingSink joinSink;
      EXPECT_EQ(JoinPartSet(dir / "report.dlv", dir / "out.bin", joinSink).outcome,
                JoinOutcome::BadSignature);
      EXPECT_FALSE(FileExists(dir / "out.bin"));
      EXPECT_EQ(ReadFile(dir / "new.bin"), source);
      // Looks at every file in the folder, the source included. Allocation is rounded up to file
      // system blocks, so less than one copy block above the file's size is tolerated.
      for (const std::string& name : NamesIn(dir.Path())) {
        EXPECT_LT(AllocatedBytes(dir / name), SizeOf(dir / name) + COPY_BLOCK_SIZE) << name;
      }
    }
  });
}

TEST(Interruption, SplitThatIsNotStoppedSignsItsHeadPartLast) {
  TempDir dir;
  const std::string source = MakeBytes(SOURCE_SIZE, 5);
  WriteFile(dir / "new.bin", source);
  // Looks at the head part while the last block is reported: still unsigned.
  CancellingSink sink(SPLIT_BLOCKS + 1);
  // Overwritten at every position, so what remains is the head part's state at the last one,
  // before SplitFile returns.
  std::string signatureWhileWriting;
  sink.onPosition = [&](int) { signatureWhileWriting = ReadFile(dir / "new.dlv").substr(0, 3); };
  ASSERT_EQ(
      SplitFile(dir / "new.bin", dir / "new.dlv", SOURCE_SIZE, PART_SIZE, 3, sink, sink.UntilStop())
          .outcome,
      SplitOutcome::SplitDone);
  // The length is spelled out because a plain literal of NULs would read as an empty string. Zeros
  // show that the header's place is held while data is written and that the signature comes after
  // the last reported position.
  EXPECT_EQ(signatureWhileWriting, std::string(3, '\0'));
  EXPECT_EQ(ReadFile(dir / "new.dlv").substr(0, 3), "DlV");
  RecordingSink joinSink;
  // With the source gone, the file compared below can only come from the parts.
  fs::remove(dir / "new.bin");
  EXPECT_EQ(JoinPartSet(dir / "new.dlv", dir / "new.bin", joinSink).outcome, JoinOutcome::Joined);
  EXPECT_EQ(ReadFile(dir / "new.bin"), source);
}

TEST(Interruption, JoinStoppedAtAnyBlockLeavesTheOutputPathAsItWas) {
  ForEachSplitOrJoinPath([&] {
    TempDir dir;
    SplitIntoSet(dir.Path(), "report", SOURCE_SIZE, PART_SIZE);
    WriteFile(dir / "kept.doc", "what was there");
    ::chmod((dir / "kept.doc").c_str(), 0640);
    // Taken after the set-up, so a temporary file left by a cancelled join shows up as an extra
    // name. One folder serves all rounds because each must leave it unchanged.
    const std::vector<std::string> before = NamesIn(dir.Path());
    // The join's progress counts a full part for every file: 2 blocks each, 5 copied.
    for (int stopAt = 1; stopAt <= SPLIT_BLOCKS; ++stopAt) {
      SCOPED_TRACE(stopAt);
      // One output exists and must keep its content; the other does not, and the unchanged listing
      // shows that it was not created.
      for (const char* output : {"kept.doc", "new.doc"}) {
        CancellingSink sink(stopAt);
        const JoinResult result =
            JoinPartSet(dir / "report.dlv", dir / output, sink, sink.UntilStop(), PathTaps());
        EXPECT_EQ(result.outcome, JoinOutcome::Cancelled);
        EXPECT_EQ(result.path, dir / output);
        EXPECT_EQ(ReadFile(dir / "kept.doc"), "what was there");
        EXPECT_EQ(NamesIn(dir.Path()), before);
      }
    }
  });
}

TEST(Interference, JoinNoticesAPartChangedWhileItRuns) {
  struct Case {
    const char* name;
    const char* part;
    int atPosition;  // the count of positions sent when the part changes
    // Added to the part's size: -30000 cuts the 60009-byte last part to 30009, and 5000 grows it
    // to 65009.
    std::int64_t sizeChange;
  };
  // Both directions are covered, down to a single byte: the middle part goes from 70000 to 69999
  // or 70001, and either must be noticed.
  const Case cases[] = {
      {"last part truncated before it is copied", "report.d02", 1, -30000},
      {"last part truncated while it is copied", "report.d02", 4, -30000},
      {"last part grown while it is copied", "report.d02", 4, 5000},
      {"middle part truncated before it is copied", "report.d01", 1, -1},
      {"middle part grown while it is copied", "report.d01", 3, 1},
      {"head part grown while it is copied", "report.dlv", 1, 100},
  };
  ForEachSplitOrJoinPath([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      TempDir dir;
      SplitIntoSet(dir.Path(), "report", SOURCE_SIZE, PART_SIZE);
      // A limit far above the set's five blocks, so this sink never stops the join and serves only
      // for its hook.
      CancellingSink sink(1000);
      sink.onPosition = [&](int) {
        // Equality, not "at least", makes the change happen once; otherwise each later position
        // would resize the part again.
        if (sink.positions == c.atPosition) {
          const std::uint64_t size = SizeOf(dir / c.part);
          // The sum is done in signed arithmetic because sizeChange may be negative, then turned
          // back into the unsigned size resize_file takes.
          fs::resize_file(dir / c.part, static_cast<std::uint64_t>(static_cast<std::int64_t>(size) +
                                                                   c.sizeChange));
        }
      };
      const JoinResult result =
          JoinPartSet(dir / "report.dlv", dir / "out.doc", sink, sink.UntilStop(), PathTaps());
      EXPECT_EQ(result.outcome, JoinOutcome::PartChanged);
      EXPECT_EQ(result.path, dir / c.part);
      EXPECT_FALSE(FileExists(dir / "out.doc"));
      // The set and the source that SplitIntoSet leaves beside it, and nothing else: no temporary
      // file outlives the failed join.
      EXPECT_EQ(NamesIn(dir.Path()),
                (std::vector<std::string>{"report.d01", "report.d02", "report.dlv", "report.doc"}));
    }
  });
}

// A part removed once the join has begun, before its turn, is missing on every path: the tapped
// join opens it early but looks at its name again when its turn comes.
TEST(Interference, JoinNoticesAPartRemovedBeforeItsTurn) {
  ForEachSplitOrJoinPath([&] {
    for (const char* part : {"report.d01", "report.d02"}) {
      SCOPED_TRACE(part);
      TempDir dir;
      SplitIntoSet(dir.Path(), "report", SOURCE_SIZE, PART_SIZE);
      CancellingSink sink(1000);
      sink.onPosition = [&](int) {
        if (sink.positions == 1) {
          fs::remove(dir / part);
        }
      };
      const JoinResult result =
          JoinPartSet(dir / "report.dlv", dir / "out.doc", sink, sink.UntilStop(), PathTaps());
      // Removal is told apart from a change of size: the outcome is PartsMissing, not PartChanged,
      // and only the removed part is counted.
      EXPECT_EQ(result.outcome, JoinOutcome::PartsMissing);
      EXPECT_EQ(result.missingCount, 1);
      EXPECT_FALSE(FileExists(dir / "out.doc"));
    }
  });
}

TEST(Interference, RefusesSetTwoOfWhoseNamesAreOneFile) {
  TempDir dir;
  const std::string source = MakeBytes(SOURCE_SIZE, 6);
  WriteFile(dir / "n.bin", source);
  WriteFile(dir / "n.dlv", "an older head part");
  // Two names for one file: writing part 1 would overwrite the head part.
  fs::create_hard_link(dir / "n.dlv", dir / "n.d01");
  RecordingSink sink;
  const SplitResult split =
      SplitFile(dir / "n.bin", dir / "n.dlv", SOURCE_SIZE, PART_SIZE, 3, sink);
  EXPECT_EQ(split.outcome, SplitOutcome::SetFilesShared);
  EXPECT_EQ(split.path, dir / "n.d01");
  // No position was sent, so the refusal comes before the split's first step, and the old content
  // below is still whole.
  EXPECT_TRUE(sink.positions.empty());
  EXPECT_EQ(ReadFile(dir / "n.dlv"), "an older head part");
  EXPECT_FALSE(FileExists(dir / "n.d02"));

  SplitIntoSet(dir.Path(), "set", SOURCE_SIZE, PART_SIZE);
  fs::remove(dir / "set.d02");
  // The link makes report of the second name necessary on the join side too: set.d02 now has the
  // middle part's 70000 bytes instead of its own 60009, and the outcome must still be
  // SetFilesShared.
  fs::create_hard_link(dir / "set.d01", dir / "set.d02");
  const JoinResult join = JoinPartSet(dir / "set.dlv", dir / "out.bin", sink);
  EXPECT_EQ(join.outcome, JoinOutcome::SetFilesShared);
  EXPECT_EQ(join.path, dir / "set.d02");
  EXPECT_FALSE(FileExists(dir / "out.bin"));
}

TEST(Replacement, JoinReplacesAFileKeepingItsModeAndALinkItselfNeverItsTarget) {
  TempDir dir;
  const std::string source = SplitIntoSet(dir.Path(), "report", SOURCE_SIZE, PART_SIZE);
  WriteFile(dir / "private.doc", "old");
  ::chmod((dir / "private.doc").c_str(), 0604);
  fs::create_directory(dir / "real");
  WriteFile(dir / "real/target.doc", "old");
  // The relative target is resolved from the link's own folder, so it reaches real/target.doc.
  fs::create_symlink("real/target.doc", dir / "link.doc");
  const std::vector<std::string> before = NamesIn(dir.Path());

  RecordingSink sink;
  ASSERT_EQ(JoinPartSet(dir / "report.dlv", dir / "private.doc", sink).outcome,
            JoinOutcome::Joined);
  EXPECT_EQ(ReadFile(dir / "private.doc"), source);
  struct stat status {};
  ASSERT_EQ(::stat((dir / "private.doc").c_str(), &status), 0);
  // The mask drops the file type bits and keeps the permission and special bits. 0604 is an
  // unusual mode, so a default such as 0644 or 0600 would not pass by chance.
  EXPECT_EQ(status.st_mode & 07777, 0604u);

  ASSERT_EQ(JoinPartSet(dir / "report.dlv", dir / "link.doc", sink).outcome, JoinOutcome::Joined);
  // is_symlink looks at the link itself, while ReadFile follows it; without this check, a join
  // that wrote through the link would pass the next comparison.
  EXPECT_FALSE(fs::is_symlink(dir / "link.doc"));
  EXPECT_EQ(ReadFile(dir / "link.doc"), source);
  EXPECT_EQ(ReadFile(dir / "real/target.doc"), "old");
  EXPECT_EQ(NamesIn(dir / "real"), std::vector<std::string>{"target.doc"});
  EXPECT_EQ(NamesIn(dir.Path()), before);
}

// Folders whose names hold a '.' keep the whole set and the rebuilt file inside them.
TEST(DottedFolders, SplitAndJoinStayInTheSourcesFolder) {
  TempDir dir;
  fs::create_directories(dir / "a.b/c.d");
  const std::string sourcePath = dir / "a.b/c.d/file.bin";
  const std::string source = MakeBytes(SOURCE_SIZE, 7);
  WriteFile(sourcePath, source);
  const std::string head = MakeHeadPartName(sourcePath);
  // Only the dot after the last slash starts the extension; those in a.b and c.d belong to folder
  // names.
  EXPECT_EQ(head, dir / "a.b/c.d/file.dlv");

  RecordingSink sink;
  ASSERT_EQ(SplitFile(sourcePath, head, SOURCE_SIZE, PART_SIZE, 3, sink).outcome,
            SplitOutcome::SplitDone);
  EXPECT_EQ(NamesIn(dir / "a.b/c.d"),
            (std::vector<std::string>{"file.bin", "file.d01", "file.d02", "file.dlv"}));
  // A name cut at a folder's dot would put files in one of these upper folders, so both must hold
  // nothing but the next folder.
  EXPECT_EQ(NamesIn(dir / "a.b"), std::vector<std::string>{"c.d"});
  EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"a.b"});

  const PartSetInspection inspection = InspectPartSet(head);
  EXPECT_EQ(inspection.outcome, InspectionOutcome::AllPartsFound);
  EXPECT_EQ(inspection.rebuiltName, sourcePath);
  // The rebuilt name equals the source's path, so the source is removed first to prove that the
  // join creates it anew.
  fs::remove(sourcePath);
  ASSERT_EQ(JoinPartSet(head, inspection.rebuiltName, sink).outcome, JoinOutcome::Joined);
  EXPECT_EQ(ReadFile(sourcePath), source);
  EXPECT_EQ(NamesIn(dir / "a.b/c.d"),
            (std::vector<std::string>{"file.bin", "file.d01", "file.d02", "file.dlv"}));
}

}  // namespace
}  // namespace kelvora
