// The recovery parts a split encodes from its source while it writes the set: byte for byte
// those encoded from the set's files once written, which repair the set; and, when the source
// changes under the split, still those of the set as written.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>

#include "engine/integrity/digest.h"
#include "engine/ops/checked_split.h"
#include "engine/ops/repair.h"
#include "engine/ops/verify.h"
#include "engine/recovery/recovery_set.h"
#include "tests/engine/case_name.h"
#include "tests/support/test_support.h"

namespace kelvora::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t BLOCK = CHECKSUM_BLOCK_BYTES;

struct EarlyCase {
  const char* what;
  std::uint32_t sourceSize;
  std::uint32_t partSize;
  int recovery;
};

class EarlyRecovery : public ::testing::TestWithParam<EarlyCase> {};

// The set's files as the split wrote them, the recovery parts left out.
RecoverySetInput InputOfSet(const TempDir& dir, const EarlyCase& c, int partCount) {
  RecoverySetInput input;
  for (int k = 0; k < partCount; ++k) {
    const std::string path =
        dir / (k == 0 ? std::string("report.dlv") : MakeContinuationPartName("report.dlv", k));
    const FileHash hash = HashFile(path);
    input.data.push_back(WideShard{path, hash.size});
    input.digests.push_back(hash.digest);
  }
  const FileHash source = HashFile(dir / "report.doc");
  input.sourceName = "report.doc";
  input.sourceSize = c.sourceSize;
  input.sourceDigest = source.digest;
  input.shardSize = c.partSize;
  for (int j = 1; j <= c.recovery; ++j) {
    input.recoveryPaths.push_back(dir / MakeRecoveryPartName("report.dlv", j));
  }
  return input;
}

// Encoded beside the split, the recovery parts equal those encoded from the written set, and
// they rebuild as many lost files as there are of them.
TEST_P(EarlyRecovery, EqualsTheEncodingOfTheWrittenSetAndRepairsIt) {
  const EarlyCase& c = GetParam();
  TempDir dir;
  WriteFile(dir / "report.doc", MakeBytes(c.sourceSize, c.sourceSize));
  const auto partCount = static_cast<std::int32_t>(CountParts(c.sourceSize, c.partSize));
  RecordingSink sink;
  const IntegritySplitResult split =
      SplitWithChecksums(dir / "report.doc", dir / "report.dlv", c.sourceSize, c.partSize,
                         partCount, c.recovery, sink);
  ASSERT_EQ(split.outcome, IntegrityOutcome::Written) << split.path;

  const RecoverySetInput input = InputOfSet(dir, c, partCount);
  std::map<std::string, std::string> early;
  for (const std::string& path : input.recoveryPaths) {
    early[path] = ReadFile(path);
    fs::remove(path);
  }
  const WideCodeResult again = WriteRecoverySet(input);
  ASSERT_EQ(again.outcome, WideCodeOutcome::Done) << again.path;
  for (const std::string& path : input.recoveryPaths) {
    EXPECT_EQ(ReadFile(path), early[path]) << path;
  }

  // As many lost files as recovery parts, spread over the set.
  std::map<std::string, std::string> before;
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    before[entry.path().string()] = ReadFile(entry.path().string());
  }
  for (int i = 0; i < c.recovery; ++i) {
    fs::remove(
        input.data[static_cast<std::size_t>(i * (partCount - 1) / std::max(1, c.recovery - 1))]
            .path);
  }
  const SetRepair repaired = RepairSetOf(dir / "report.sha256");
  ASSERT_EQ(repaired.repair.outcome, RepairOutcome::Repaired) << repaired.repair.path;
  for (const auto& [path, bytes] : before) {
    EXPECT_EQ(ReadFile(path), bytes) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EarlyRecovery,
    ::testing::Values(
        // Each part several stripe rows long, the last part short and of odd length.
        EarlyCase{"parts of three blocks", 7 * 3 * BLOCK - 9 - 1001, 3 * BLOCK, 3},
        // Parts shorter than one stripe: the head part's header inside the only row.
        EarlyCase{"parts shorter than a block", 9 * 5000 - 9 - 7, 5000, 2},
        // The source's last byte ends the last part exactly, on a block's end.
        EarlyCase{"parts ending on block ends", 4 * 2 * BLOCK - 9, 2 * BLOCK, 1},
        // More recovery parts than data files.
        EarlyCase{"more recovery parts than files", 2 * BLOCK + 300, BLOCK + 200, 4}),
    NameByWhat{});

// A source written to while the split reads it: whichever bytes each reading saw, the recovery
// parts are those of the set as written, which verifies whole.
TEST(EarlyRecoveryOfAChangingSource, DescribesTheSetAsWritten) {
  TempDir dir;
  constexpr std::uint32_t PART = 4 * BLOCK;
  constexpr std::uint32_t SIZE = 24 * PART - 9;
  WriteFile(dir / "report.doc", MakeBytes(SIZE, 5));
  std::atomic<int> asked{0};
  const KeepGoing changeSource = [&] {
    // Once the split has copied a few parts, the second half of the source changes.
    if (asked.fetch_add(1) == 2) {
      std::fstream source(dir / "report.doc", std::ios::in | std::ios::out | std::ios::binary);
      const std::string other = MakeBytes(SIZE - 12 * PART, 6);
      source.seekp(12 * PART);
      source.write(other.data(), static_cast<std::streamsize>(other.size()));
    }
    return true;
  };
  RecordingSink sink;
  const IntegritySplitResult split =
      SplitWithChecksums(dir / "report.doc", dir / "report.dlv", SIZE, PART,
                         static_cast<std::int32_t>(CountParts(SIZE, PART)), 2, sink, changeSource);
  ASSERT_EQ(split.outcome, IntegrityOutcome::Written) << split.path;
  const SetCheck check = VerifySetOf(dir / "report.dlv");
  ASSERT_TRUE(check.verification.record);
  EXPECT_TRUE(check.verification.SetIsWhole());
  for (const auto& part : check.verification.recoveryParts) {
    EXPECT_EQ(part.state, FileState::Good);
  }
  // The recovery parts rebuild what the split wrote.
  const std::string written = ReadFile(dir / "report.d05");
  fs::remove(dir / "report.d05");
  fs::remove(dir / "report.d20");
  const SetRepair repaired = RepairSetOf(dir / "report.dlv");
  ASSERT_EQ(repaired.repair.outcome, RepairOutcome::Repaired) << repaired.repair.path;
  EXPECT_EQ(ReadFile(dir / "report.d05"), written);
}

}  // namespace
}  // namespace kelvora::test
