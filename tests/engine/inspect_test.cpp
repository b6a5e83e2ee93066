// Inspecting a part set: the header read, the parts probed, the sizes summed.
#include "engine/sets/inspect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <vector>

#include "tests/support/test_support.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;
using test::MakeBytes;
using test::MakeHeadPart;
using test::SplitIntoSet;
using test::TempDir;
using test::WriteFile;

// Checks that InspectPartSet learns the shape of a set from the head part's header, probes the
// continuation parts that header implies, and reports outcome, counts and sizes together. Tests
// build a set in their own scratch directory, either by splitting a source with SplitIntoSet or by
// writing a head part by hand, then remove, resize, rename or replace files before inspecting. The
// 254800-byte source cut at 102400 recurs: the 9-byte header leaves 102391 data bytes in the head
// part, 102400 go to report.d01 and the remaining 50009 to report.d02. Several sets are
// deliberately broken, and the sizes and counts that could still be determined are expected beside
// the failing outcome.
TEST(InspectPartSet, FindsEveryPartOfSplitSet) {
  TempDir dir;
  SplitIntoSet(dir.Path(), "report", 254800, 102400);
  const PartSetInspection inspection = InspectPartSet(dir / "report.dlv");
  EXPECT_EQ(inspection.outcome, InspectionOutcome::AllPartsFound);
  EXPECT_EQ(inspection.partCount, 3);
  EXPECT_EQ(inspection.headPartSize, 102400u);
  // The sum covers the files on disk, so the header counts too: 254800 + 9.
  EXPECT_EQ(inspection.totalSize, 254809u);
  EXPECT_EQ(inspection.missingCount, 0);
  EXPECT_EQ(inspection.rebuiltName, dir / "report.doc");
  // The explicit lengths bring the terminating NUL into the comparison; a plain C string would
  // stop before it.
  EXPECT_EQ(std::string(inspection.storedExtension.data(), 4), std::string("doc\0", 4));
  // The head part has no entry here: index 0 is report.d01, so a count of 3 gives two sizes.
  EXPECT_EQ(inspection.partSizes, (std::vector<std::optional<std::uint64_t>>{102400u, 50009u}));
}

TEST(InspectPartSet, CountsMissingPartsAndSumsTheOthers) {
  struct Case {
    const char* name;
    std::vector<const char*> removed;
    int missing;
    std::uint32_t totalSize;
    // A missing part keeps its slot as nullopt, so an index still identifies its part. With
    // report.d01 gone the sum is 102400 + 50009 = 152409.
    std::vector<std::optional<std::uint64_t>> partSizes;
  };
  const Case cases[] = {
      {"first continuation part gone", {"report.d01"}, 1, 152409, {std::nullopt, 50009u}},
      {"every continuation part gone",
       {"report.d01", "report.d02"},
       2,
       102400,
       {std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SplitIntoSet(dir.Path(), "report", 254800, 102400);
    for (const char* name : c.removed) {
      fs::remove(dir / name);
    }
    const PartSetInspection inspection = InspectPartSet(dir / "report.dlv");
    EXPECT_EQ(inspection.outcome, InspectionOutcome::PartsMissing);
    EXPECT_EQ(inspection.missingCount, c.missing);
    EXPECT_EQ(inspection.totalSize, c.totalSize);
    EXPECT_EQ(inspection.partSizes, c.partSizes);
    // The count and the rebuilt name come from the head part, so lost continuation parts don't
    // change them.
    EXPECT_EQ(inspection.partCount, 3);
    EXPECT_EQ(inspection.rebuiltName, dir / "report.doc");
  }
}

TEST(InspectPartSet, PartThatIsNotARegularFileCountsAsMissing) {
  TempDir dir;
  SplitIntoSet(dir.Path(), "report", 254800, 102400);
  fs::remove(dir / "report.d01");
  fs::create_directory(dir / "report.d01");
  fs::remove(dir / "report.d02");
  // A plain blocking open of a FIFO for reading waits for a writer, and there is none here, so a
  // probe that did that would hang the test.
  ASSERT_EQ(::mkfifo((dir / "report.d02").c_str(), 0600), 0);
  const PartSetInspection inspection = InspectPartSet(dir / "report.dlv");
  EXPECT_EQ(inspection.outcome, InspectionOutcome::PartsMissing);
  EXPECT_EQ(inspection.missingCount, 2);
}

// Every file but the last must be as long as the head part; the last may be shorter, or as long,
// but no longer.
TEST(InspectPartSet, ReportsWronglySizedPartAsDamaged) {
  struct Case {
    const char* name;
    std::uint64_t middleSize;
    std::uint64_t lastSize;
    InspectionOutcome outcome;
    // Cases that damage the middle part rely on this default; it is read only when the outcome is
    // PartWrongSize.
    const char* wrongPart = "report.d01";
  };
  const Case cases[] = {
      {"middle part empty", 0, 50009, InspectionOutcome::PartWrongSize},
      {"middle part one byte short", 102399, 50009, InspectionOutcome::PartWrongSize},
      {"middle part one byte long", 102401, 50009, InspectionOutcome::PartWrongSize},
      {"last part empty", 102400, 0, InspectionOutcome::AllPartsFound},
      {"last part as long as the head part", 102400, 102400, InspectionOutcome::AllPartsFound},
      {"last part one byte longer than the head part", 102400, 102401,
       InspectionOutcome::PartWrongSize, "report.d02"},
      {"last part longer than the head part", 102400, 200000, InspectionOutcome::PartWrongSize,
       "report.d02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SplitIntoSet(dir.Path(), "report", 254800, 102400);
    // Resizing after the split leaves the header's count at 3, so only the length of a part is
    // wrong, never the number of parts.
    fs::resize_file(dir / "report.d01", c.middleSize);
    fs::resize_file(dir / "report.d02", c.lastSize);
    const PartSetInspection inspection = InspectPartSet(dir / "report.dlv");
    EXPECT_EQ(inspection.outcome, c.outcome);
    // The sizes are reported all the same.
    EXPECT_EQ(inspection.totalSize, 102400 + c.middleSize + c.lastSize);
    if (c.outcome == InspectionOutcome::PartWrongSize) {
      EXPECT_EQ(inspection.wrongSizedPart.path, dir / c.wrongPart);
      EXPECT_EQ(inspection.wrongSizedPart.size,
                c.wrongPart == std::string("report.d01") ? c.middleSize : c.lastSize);
      EXPECT_EQ(inspection.wrongSizedPart.expected, 102400u);
    }
  }
}

TEST(InspectPartSet, ReportsRebuiltSizeBeyondThirtyTwoBits) {
  TempDir dir;
  WriteFile(dir / "big.dlv", MakeHeadPart("bin", 2, ""));
  // The resize keeps the header just written and extends the file with zeros to 4294967295 bytes,
  // the largest 32-bit value.
  fs::resize_file(dir / "big.dlv", 0xFFFFFFFFull);  // sparse
  WriteFile(dir / "big.d01", MakeBytes(100));
  const PartSetInspection inspection = InspectPartSet(dir / "big.dlv");
  EXPECT_EQ(inspection.outcome, InspectionOutcome::AllPartsFound);
  EXPECT_EQ(inspection.rebuiltSize, 0xFFFFFFFFull - 9 + 100);
  // totalSize wraps at 32 bits: 4294967295 + 100 leaves 99, and taking off the 9 header bytes
  // gives 90. rebuiltSize holds the true 4294967386.
  EXPECT_EQ(inspection.totalSize - SET_HEADER_SIZE, 90u);  // the sum the window shows
}

// A count of 2551 or more would give names whose tens character is '/', inside a subfolder.
TEST(InspectPartSet, NeverLooksIntoASubfolderForAPart) {
  TempDir dir;
  WriteFile(dir / "h.dlv", MakeHeadPart("bin", 2560, "data"));
  fs::create_directory(dir / "h.d");
  // This is the path the name of part 2550 would give: its tens value 255 added to '0' (48) is
  // 303, which wraps in a byte to 47, the '/'. The file exists, yet all 2559 continuation parts
  // must count as missing.
  WriteFile(dir / "h.d/0", "not a part");
  const PartSetInspection inspection = InspectPartSet(dir / "h.dlv");
  EXPECT_EQ(inspection.outcome, InspectionOutcome::PartsMissing);
  EXPECT_EQ(inspection.missingCount, 2559);
  EXPECT_EQ(inspection.totalSize, SET_HEADER_SIZE + 4);
}

TEST(InspectPartSet, JudgesByTheSignatureNotTheName) {
  TempDir dir;
  SplitIntoSet(dir.Path(), "report", 254800, 102400);
  // The stem stays "report", so the continuation parts are still found, while the rebuilt name
  // takes its extension from the header and not from ".bin".
  fs::rename(dir / "report.dlv", dir / "report.bin");
  const PartSetInspection inspection = InspectPartSet(dir / "report.bin");
  EXPECT_EQ(inspection.outcome, InspectionOutcome::AllPartsFound);
  EXPECT_EQ(inspection.rebuiltName, dir / "report.doc");
  EXPECT_EQ(inspection.totalSize, 254809u);
}

TEST(InspectPartSet, ProbesNoPartForStoredCountBelowTwo) {
  struct Case {
    std::uint16_t stored;
    std::int16_t partCount;
  };
  // The stored 16 bits are read as signed, so 0xFFFF becomes -1 and 0x8000 becomes -32768. With no
  // continuation part to look for, none can be missing, and the total is the head part alone: 9 +
  // 500 bytes.
  const Case cases[] = {{1, 1}, {0, 0}, {0xFFFF, -1}, {0x8000, -32768}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.partCount);
    TempDir dir;
    WriteFile(dir / "set.dlv", MakeHeadPart("bin", c.stored, MakeBytes(500)));
    const PartSetInspection inspection = InspectPartSet(dir / "set.dlv");
    EXPECT_EQ(inspection.outcome, InspectionOutcome::AllPartsFound);
    EXPECT_EQ(inspection.partCount, c.partCount);
    EXPECT_EQ(inspection.totalSize, 509u);
    EXPECT_EQ(inspection.headPartSize, 509u);
  }
}

TEST(InspectPartSet, ReadsCountAboveHundredAsStored) {
  TempDir dir;
  WriteFile(dir / "set.dlv", MakeHeadPart("bin", 102, "data"));
  // The tens character runs on past '9': '0' + 10 is ':'.
  WriteFile(dir / "set.d:0", "xy");  // the name of the 100th continuation part
  const PartSetInspection inspection = InspectPartSet(dir / "set.dlv");
  EXPECT_EQ(inspection.partCount, 102);
  EXPECT_EQ(inspection.missingCount, 100);  // 1 to 99 and 101 are missing
  // The head part is 9 header bytes plus the 4 of "data"; the one part found adds 2.
  EXPECT_EQ(inspection.totalSize, 13u + 2u);
}

TEST(InspectPartSet, RejectsFileWithoutFullSignedHeader) {
  // Heads with an embedded NUL need an explicit length, or the string would end at "doc". Two of
  // them are complete headers whose signature differs from "DlV" only in the case of one letter.
  const std::string heads[] = {
      "",
      "DlV",
      std::string("DlVdoc\0\x03", 8),  // one byte short of the header
      std::string("DLVdoc\0\x03\0data", 13),
      std::string("dlVdoc\0\x03\0data", 13),
      MakeBytes(1000),
  };
  for (const std::string& head : heads) {
    TempDir dir;
    WriteFile(dir / "set.dlv", head);
    EXPECT_EQ(InspectPartSet(dir / "set.dlv").outcome, InspectionOutcome::BadSignature)
        << head.size() << " bytes";
  }
}

TEST(InspectPartSet, ReportsHeadPartThatCannotBeOpened) {
  TempDir dir;
  // On POSIX a directory can be opened read-only, so a successful open alone does not show that
  // the head part is a readable file.
  fs::create_directory(dir / "folder.dlv");
  ASSERT_EQ(::mkfifo((dir / "pipe.dlv").c_str(), 0600), 0);
  for (const std::string& path : {dir / "missing.dlv", dir / "folder.dlv", dir / "pipe.dlv"}) {
    EXPECT_EQ(InspectPartSet(path).outcome, InspectionOutcome::HeadNotOpened) << path;
  }
  // The system's error number is kept, so a caller can tell why the open failed.
  EXPECT_EQ(InspectPartSet(dir / "missing.dlv").error, ENOENT);
}

}  // namespace
}  // namespace kelvora
