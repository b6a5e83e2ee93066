// Split, then inspect and join again: the rebuilt file is the source, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/ops/join.h"
#include "engine/ops/split.h"
#include "engine/sets/inspect.h"
#include "tests/support/test_support.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;
using test::ForEachSplitOrJoinPath;
using test::MakeBytes;
using test::PathTaps;
using test::ReadFile;
using test::RecordingSink;
using test::SizeOf;
using test::TempDir;
using test::WriteFile;

struct Sizes {
  std::uint32_t sourceSize;
  std::uint32_t partSize;
};

void PrintTo(const Sizes& sizes, std::ostream* out) {
  *out << sizes.sourceSize << " bytes at " << sizes.partSize;
}

class RoundTrip : public ::testing::TestWithParam<Sizes> {};

TEST_P(RoundTrip, JoinGivesBackTheSource) {
  const auto [sourceSize, partSize] = GetParam();
  const auto partCount = static_cast<std::int32_t>(CountParts(sourceSize, partSize));
  TempDir dir;
  const std::string source = MakeBytes(sourceSize, partSize);
  WriteFile(dir / "data.bin", source);
  const std::string head = dir / "data.dlv";

  ForEachSplitOrJoinPath([&] {
    RecordingSink splitSink;
    ASSERT_EQ(SplitFile(dir / "data.bin", head, sourceSize, partSize, partCount, splitSink, {},
                        PathTaps())
                  .outcome,
              SplitOutcome::SplitDone);

    // Independently of the join: every file but the last is a full part, and the files in
    // order, less the 9 header bytes, are the source.
    std::string concatenated = ReadFile(head);
    EXPECT_EQ(concatenated.size(), partSize);
    for (std::int32_t k = 1; k < partCount; ++k) {
      const std::string part = ReadFile(MakeContinuationPartName(head, k));
      EXPECT_EQ(part.size(), k == partCount - 1 ? LastPartSize(sourceSize, partSize) : partSize);
      concatenated += part;
    }
    EXPECT_TRUE(concatenated.substr(SET_HEADER_SIZE) == source);

    const PartSetInspection inspection = InspectPartSet(head);
    EXPECT_EQ(inspection.outcome, InspectionOutcome::AllPartsFound);
    EXPECT_EQ(inspection.partCount, partCount);
    EXPECT_EQ(inspection.totalSize - SET_HEADER_SIZE, sourceSize);
    EXPECT_EQ(inspection.headPartSize, partSize);
    EXPECT_EQ(inspection.rebuiltName, dir / "data.bin");

    RecordingSink joinSink;
    const JoinResult result = JoinPartSet(head, dir / "rebuilt.bin", joinSink, {}, PathTaps());
    EXPECT_EQ(result.outcome, JoinOutcome::Joined);
    EXPECT_TRUE(ReadFile(dir / "rebuilt.bin") == source);
    EXPECT_EQ(joinSink.positions.size(),
              splitSink.positions.size() - 1);  // the split's first position precedes any block
  });
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, RoundTrip,
    ::testing::Values(Sizes{254800, 102400},   // two blocks per full part, a short last part
                      Sizes{204791, 102400},   // the last part is a full part
                      Sizes{1126395, 102400},  // the last part is 4 bytes
                      Sizes{1024005, 102400},  // the last part is 14 bytes
                      Sizes{409591, 4096},     // 100 parts
                      Sizes{102401, 102400},   // two parts, the last of 10 bytes
                      Sizes{4097, 4096},       // the smallest part size
                      Sizes{191991, 64000},    // parts of one block, all full
                      Sizes{200000, 64000},    //
                      Sizes{200000, 64001},    // parts of one block and one byte
                      Sizes{200000, 64009},    // the head part's data is one block
                      Sizes{200000, 64010},    // the head part's data is one block and a byte
                      Sizes{3000000, 1310720}  // the largest preset
                      ),
    [](const ::testing::TestParamInfo<Sizes>& param) {
      return std::to_string(param.param.sourceSize) + "_bytes_at_" +
             std::to_string(param.param.partSize);
    });

TEST(RoundTrip, PathsAreBytesThatRoundTrip) {
  TempDir dir;
  const std::string folder = dir / "d\xC3\xA9j\xC3\xA0 vu \xFF\xFE";
  fs::create_directory(folder);
  const std::string sourcePath = folder + "/r\xC3\xA9sum\xC3\xA9 \x80\x01.t\xE9xt";
  const std::string source = MakeBytes(20000);
  WriteFile(sourcePath, source);
  const std::string head = MakeHeadPartName(sourcePath);
  EXPECT_EQ(head, folder + "/r\xC3\xA9sum\xC3\xA9 \x80\x01.dlv");

  RecordingSink sink;
  ASSERT_EQ(SplitFile(sourcePath, head, 20000, 8192, 3, sink).outcome, SplitOutcome::SplitDone);
  const PartSetInspection inspection = InspectPartSet(head);
  EXPECT_EQ(inspection.outcome, InspectionOutcome::AllPartsFound);
  EXPECT_EQ(inspection.rebuiltName, folder + "/r\xC3\xA9sum\xC3\xA9 \x80\x01.t\xE9xt");
  fs::rename(sourcePath, folder + "/original");
  EXPECT_EQ(JoinPartSet(head, inspection.rebuiltName, sink).outcome, JoinOutcome::Joined);
  EXPECT_TRUE(ReadFile(sourcePath) == source);
}

}  // namespace
}  // namespace kelvora
