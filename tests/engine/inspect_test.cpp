// Inspecting a part set: the header read, the parts probed, the sizes summed.
#include "engine/inspect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;
using test::MakeBytes;
using test::MakeHeadPart;
using test::SplitIntoSet;
using test::TempDir;
using test::WriteFile;

TEST(InspectPartSet, FindsEveryPartOfSplitSet) {
  TempDir dir;
  SplitIntoSet(dir.Path(), "report", 254800, 102400);
  const PartSetInspection inspection = InspectPartSet(dir / "report.dlv");
  EXPECT_EQ(inspection.outcome, InspectionOutcome::AllPartsFound);
  EXPECT_EQ(inspection.partCount, 3);
  EXPECT_EQ(inspection.headPartSize, 102400u);
  EXPECT_EQ(inspection.totalSize, 254809u);
  EXPECT_EQ(inspection.missingCount, 0);
  EXPECT_EQ(inspection.rebuiltName, dir / "report.doc");
  EXPECT_EQ(std::string(inspection.storedExtension.data(), 4), std::string("doc\0", 4));
}

TEST(InspectPartSet, CountsMissingPartsAndSumsTheOthers) {
  struct Case {
    const char* name;
    std::vector<const char*> removed;
    int missing;
    std::uint32_t totalSize;
  };
  const Case cases[] = {
      {"first continuation part gone", {"report.d01"}, 1, 152409},
      {"every continuation part gone", {"report.d01", "report.d02"}, 2, 102400},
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
  ASSERT_EQ(::mkfifo((dir / "report.d02").c_str(), 0600), 0);
  const PartSetInspection inspection = InspectPartSet(dir / "report.dlv");
  EXPECT_EQ(inspection.outcome, InspectionOutcome::PartsMissing);
  EXPECT_EQ(inspection.missingCount, 2);
}

TEST(InspectPartSet, TakesAnyPartThatOpensWhateverItsSize) {
  TempDir dir;
  SplitIntoSet(dir.Path(), "report", 254800, 102400);
  WriteFile(dir / "report.d01", "");
  const PartSetInspection inspection = InspectPartSet(dir / "report.dlv");
  EXPECT_EQ(inspection.outcome, InspectionOutcome::AllPartsFound);
  EXPECT_EQ(inspection.totalSize, 102400u + 50009u);
}

TEST(InspectPartSet, JudgesByTheSignatureNotTheName) {
  TempDir dir;
  SplitIntoSet(dir.Path(), "report", 254800, 102400);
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
  WriteFile(dir / "set.d:0", "xy");  // part 100
  const PartSetInspection inspection = InspectPartSet(dir / "set.dlv");
  EXPECT_EQ(inspection.partCount, 102);
  EXPECT_EQ(inspection.missingCount, 100);  // 1 to 99 and 101 are missing
  EXPECT_EQ(inspection.totalSize, 13u + 2u);
}

TEST(InspectPartSet, RejectsFileWithoutFullSignedHeader) {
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
  fs::create_directory(dir / "folder.dlv");
  ASSERT_EQ(::mkfifo((dir / "pipe.dlv").c_str(), 0600), 0);
  for (const std::string& path : {dir / "missing.dlv", dir / "folder.dlv", dir / "pipe.dlv"}) {
    EXPECT_EQ(InspectPartSet(path).outcome, InspectionOutcome::HeadNotOpened) << path;
  }
}

}  // namespace
}  // namespace kelvora
