// Self-describing recovery parts: a set repaired block by block, from any intact recovery part,
// with or without its checksum file; and sets written before them still repaired file by file.
#include "engine/recovery/recovery_set.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "engine/fs/file_io.h"
#include "engine/integrity/block_checksums.h"
#include "engine/integrity/checksum.h"
#include "engine/ops/checked_split.h"
#include "engine/ops/repair.h"
#include "engine/ops/verify.h"
#include "engine/recovery/legacy/gf8_recovery.h"
#include "tests/engine/case_name.h"
#include "tests/support/older_recovery_parts.h"
#include "tests/support/test_support.h"

namespace kelvora::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t BLOCK = CHECKSUM_BLOCK_BYTES;

// Splits dir/report.doc (sourceSize bytes) in parts of partSize with `recovery` recovery parts.
void SplitWithRecovery(const TempDir& dir, std::uint32_t sourceSize, std::uint32_t partSize,
                       int recovery) {
  WriteFile(dir / "report.doc", MakeBytes(sourceSize, sourceSize));
  RecordingSink sink;
  const IntegritySplitResult result = SplitWithChecksums(
      dir / "report.doc", dir / "report.dlv", sourceSize, partSize,
      static_cast<std::int32_t>(CountParts(sourceSize, partSize)), recovery, sink);
  ASSERT_EQ(result.outcome, IntegrityOutcome::Written) << result.path;
}

std::map<std::string, std::string> Snapshot(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    files[entry.path().filename().string()] = ReadFile(entry.path().string());
  }
  return files;
}

void FlipByte(const std::string& path, std::uint64_t at) {
  std::string bytes = ReadFile(path);
  bytes.at(at) = static_cast<char>(bytes.at(at) ^ 0x5A);
  WriteFile(path, bytes);
}

// The name of set file `index` (0: the head part).
std::string SetFile(int index) {
  return index == 0 ? "report.dlv" : MakeContinuationPartName("report.dlv", index);
}

struct LostDescriptionCase {
  const char* what;
  std::function<void(const TempDir&)> damage;
  ChecksumFileState checksumFile;  // as verification finds it
};

class LostDescription : public ::testing::TestWithParam<LostDescriptionCase> {};

// The checksum file gone or damaged and a part gone: the recovery parts describe the set, the
// part is rebuilt and the checksum file written again as the split wrote it.
TEST_P(LostDescription, IsWrittenAgainFromARecoveryPartWithTheLostFiles) {
  const LostDescriptionCase& c = GetParam();
  TempDir dir;
  SplitWithRecovery(dir, 6 * BLOCK + 100, 2 * BLOCK, 2);
  const std::map<std::string, std::string> before = Snapshot(dir);
  fs::remove(dir / "report.d02");
  c.damage(dir);

  const SetCheck check = VerifySetOf(dir / "report.d01");
  ASSERT_EQ(check.loaded.state, ChecksumFileState::Loaded);
  ASSERT_TRUE(check.verification.record);
  EXPECT_EQ(check.verification.checksumFile, c.checksumFile);
  EXPECT_FALSE(check.verification.SetIsWhole());
  EXPECT_TRUE(check.verification.Repairable());

  const SetRepair repaired = RepairSetOf(dir / "report.dlv");
  ASSERT_EQ(repaired.repair.outcome, RepairOutcome::Repaired) << repaired.repair.path;
  EXPECT_TRUE(repaired.repair.checksumFileWritten);
  EXPECT_EQ(Snapshot(dir), before);
  EXPECT_TRUE(VerifySetOf(dir / "report.dlv").verification.SetIsWhole());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LostDescription,
    ::testing::Values(
        LostDescriptionCase{"checksum file removed",
                            [](const TempDir& dir) { fs::remove(dir / "report.sha256"); },
                            ChecksumFileState::NotFound},
        LostDescriptionCase{"checksum file damaged",
                            [](const TempDir& dir) { FlipByte(dir / "report.sha256", 70); },
                            ChecksumFileState::Damaged},
        LostDescriptionCase{"checksum file removed and the first recovery part damaged",
                            [](const TempDir& dir) {
                              fs::remove(dir / "report.sha256");
                              const std::string part = dir / "report.r01";
                              FlipByte(part, SizeOf(part) - 40);  // in its record
                            },
                            ChecksumFileState::NotFound}),
    NameByWhat{});

// Twelve files each with one byte changed, spread so that no stripe row holds more damaged
// blocks than there are recovery parts: rebuilt byte for byte, whatever the number of files.
TEST(BlockRepair, RebuildsScatteredDamageInMoreFilesThanRecoveryParts) {
  TempDir dir;
  constexpr std::uint32_t PART = 4 * BLOCK;
  SplitWithRecovery(dir, 12 * PART - 9 - 5000, PART, 10);
  const std::map<std::string, std::string> before = Snapshot(dir);
  for (int i = 0; i < 12; ++i) {
    FlipByte(dir / SetFile(i), static_cast<std::uint64_t>(i % 4) * BLOCK + 1000 + i);
  }
  const SetCheck check = VerifySetOf(dir / "report.dlv");
  ASSERT_TRUE(check.verification.record);
  EXPECT_EQ(check.verification.lostCount, 12);
  EXPECT_EQ(check.verification.worstRow, 3);
  for (int i = 0; i < 12; ++i) {
    const std::uint64_t begin = static_cast<std::uint64_t>(i % 4) * BLOCK;
    const std::vector<DamagedBlock>& damaged =
        check.verification.setFiles.at(static_cast<std::size_t>(i)).damagedBlocks;
    ASSERT_EQ(damaged.size(), 1u) << SetFile(i);
    EXPECT_EQ(damaged[0].begin, begin);
  }
  const SetRepair repaired = RepairSetOf(dir / "report.dlv");
  ASSERT_EQ(repaired.repair.outcome, RepairOutcome::Repaired) << repaired.repair.path;
  EXPECT_EQ(repaired.repair.rebuilt.size(), 12u);
  EXPECT_EQ(Snapshot(dir), before);
}

// The rebuild plans a repair keeps are bounded whatever the rows' damage: rows with one pattern of
// damaged files share one plan, and a repair whose every row has a pattern of its own keeps no
// more than a few at once, making a pattern's plan again when it comes back after being let go.
TEST(BlockRepair, KeepsAFewRebuildPlansHoweverManyPatternsTheRowsHave) {
  struct Case {
    const char* label;
    std::vector<std::vector<int>> damaged;  // the files damaged in each of the rows, in order
    std::size_t made;
    std::size_t keptMost;
  };
  constexpr int ROWS = 10;
  std::vector<std::vector<int>> same(ROWS, std::vector<int>{1, 3});
  std::vector<std::vector<int>> distinct;
  for (int row = 0; row < ROWS; ++row) {
    distinct.push_back({row % 5, 5 + row % 5 + (row / 5)});
  }
  // Five patterns, then the first of them again once four others have come since.
  std::vector<std::vector<int>> returning = {{0}, {1}, {2}, {3}, {4}, {0}, {0}, {0}, {0}, {0}};
  for (const Case& c : {Case{"one pattern in every row", same, 1, 1},
                        Case{"a pattern of its own in every row", distinct, ROWS, 4},
                        Case{"a pattern let go, then met again", returning, 6, 4}}) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    constexpr std::uint32_t PART = ROWS * BLOCK;
    SplitWithRecovery(dir, 12 * PART - 9 - 5000, PART, 2);
    const std::map<std::string, std::string> before = Snapshot(dir);
    for (int row = 0; row < ROWS; ++row) {
      for (const int file : c.damaged[static_cast<std::size_t>(row)]) {
        FlipByte(dir / SetFile(file), static_cast<std::uint64_t>(row) * BLOCK + 77);
      }
    }
    const SetRepair repaired = RepairSetOf(dir / "report.dlv");
    ASSERT_EQ(repaired.repair.outcome, RepairOutcome::Repaired) << repaired.repair.path;
    EXPECT_EQ(repaired.repair.plansMade, c.made);
    EXPECT_EQ(repaired.repair.plansKeptMost, c.keptMost);
    EXPECT_EQ(Snapshot(dir), before);
  }
}

// A repair tells its progress in two runs of bytes, each from its start to its own whole: the
// files hashed (every file there, the source too), then the rows rebuilt.
TEST(BlockRepair, TellsTheBytesHashedThenTheBytesRebuilt) {
  struct Move {
    std::uint64_t done;
    std::uint64_t total;
  };
  class MoveLog final : public ProgressSink {
   public:
    void Moved(std::uint64_t done, std::uint64_t total, const std::string&) override {
      moves.push_back({done, total});
    }
    std::vector<Move> moves;
  };
  TempDir dir;
  constexpr std::uint32_t PART = 3 * BLOCK;
  SplitWithRecovery(dir, 5 * PART, PART, 2);
  fs::remove(dir / "report.d02");
  std::uint64_t there = 0;
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    if (entry.path().extension() != ".sha256") {
      there += entry.file_size();
    }
  }

  MoveLog log;
  const SetRepair repaired = RepairSetOf(dir / "report.dlv", log, {});
  ASSERT_EQ(repaired.repair.outcome, RepairOutcome::Repaired) << repaired.repair.path;
  ASSERT_FALSE(log.moves.empty());
  EXPECT_EQ(log.moves.front().total, there);
  std::size_t stage = 0;  // where the rebuild's run starts
  for (std::size_t i = 1; i < log.moves.size(); ++i) {
    if (log.moves[i].total != log.moves[i - 1].total) {
      EXPECT_EQ(stage, 0u) << "two runs only";
      stage = i;
    } else {
      EXPECT_GE(log.moves[i].done, log.moves[i - 1].done) << "at " << i;
    }
    EXPECT_LE(log.moves[i].done, log.moves[i].total);
  }
  ASSERT_NE(stage, 0u);
  EXPECT_EQ(log.moves[stage].done, 0u);
  EXPECT_EQ(log.moves.back().done, log.moves.back().total);
  EXPECT_GE(log.moves.back().total, std::uint64_t{PART});
}

// One stripe row with one damaged block more than there are recovery parts: refused whole.
TEST(BlockRepair, RefusesARowWithMoreDamagedBlocksThanRecoveryPartsChangingNothing) {
  TempDir dir;
  constexpr std::uint32_t PART = 2 * BLOCK;
  SplitWithRecovery(dir, 6 * PART - 9, PART, 2);
  FlipByte(dir / SetFile(1), BLOCK + 5);
  FlipByte(dir / SetFile(3), BLOCK + 6);
  FlipByte(dir / "report.r02", BLOCK + 7);
  FlipByte(dir / SetFile(4), 8);  // another row
  const std::map<std::string, std::string> damaged = Snapshot(dir);
  const std::map<std::string, FileIdentity> identities = [&] {
    std::map<std::string, FileIdentity> found;
    for (const auto& [name, bytes] : damaged) {
      found[name] = *IdentifyFile(dir / name);
    }
    return found;
  }();
  const SetRepair repaired = RepairSetOf(dir / "report.dlv");
  EXPECT_EQ(repaired.verification.worstRow, 3);
  EXPECT_FALSE(repaired.verification.Repairable());
  EXPECT_EQ(repaired.repair.outcome, RepairOutcome::TooManyLost);
  EXPECT_EQ(Snapshot(dir), damaged);
  for (const auto& [name, identity] : identities) {
    EXPECT_EQ(IdentifyFile(dir / name), identity) << name;
  }
}

// Files that verify are left as they are; a damaged recovery part is rebuilt, never used.
TEST(BlockRepair, LeavesGoodFilesAloneAndSkipsADamagedRecoveryPart) {
  TempDir dir;
  constexpr std::uint32_t PART = 2 * BLOCK;
  SplitWithRecovery(dir, 5 * PART - 9 - 77, PART, 2);
  const std::map<std::string, std::string> before = Snapshot(dir);
  FlipByte(dir / "report.r01", 10);  // the first recovery part's shard
  fs::remove(dir / SetFile(2));
  std::map<std::string, FileIdentity> untouched;
  for (const auto& [name, bytes] : before) {
    if (name != "report.r01" && name != SetFile(2)) {
      untouched[name] = *IdentifyFile(dir / name);
    }
  }
  const SetRepair repaired = RepairSetOf(dir / "report.d01");
  ASSERT_EQ(repaired.repair.outcome, RepairOutcome::Repaired) << repaired.repair.path;
  EXPECT_EQ(repaired.verification.recoveryParts.at(0).state, FileState::Damaged);
  EXPECT_EQ(Snapshot(dir), before);
  for (const auto& [name, identity] : untouched) {
    EXPECT_EQ(IdentifyFile(dir / name), identity) << name;
  }
}

// A damaged file cut short and another with a changed byte in the same row: the blocks the short
// file lacks are one run, never listed, and still count in their rows and are rebuilt.
TEST(BlockRepair, CountsAndRebuildsTheBlocksAShortFileLacksWithoutListingThem) {
  TempDir dir;
  constexpr std::uint32_t PART = 3 * BLOCK;
  SplitWithRecovery(dir, 5 * PART - 9, PART, 2);
  const std::map<std::string, std::string> before = Snapshot(dir);
  fs::resize_file(dir / SetFile(1), BLOCK / 2);  // block 0 cut, blocks 1 and 2 gone
  FlipByte(dir / SetFile(3), BLOCK + 3);         // row 1
  FlipByte(dir / SetFile(4), 2 * BLOCK + 4);     // row 2
  const SetCheck check = VerifySetOf(dir / "report.dlv");
  ASSERT_TRUE(check.verification.record);
  const CheckedFile& cut = check.verification.setFiles.at(1);
  EXPECT_EQ(cut.state, FileState::Damaged);
  EXPECT_EQ(cut.damagedBlocks, (std::vector<DamagedBlock>{{0, 0, BLOCK}}));
  EXPECT_EQ(cut.lostBlocks, (BlockRun{1, 3, BLOCK, PART}));
  EXPECT_EQ(cut.DamagedBlockCount(), 3u);
  EXPECT_EQ(check.verification.worstRow, 2);
  EXPECT_TRUE(check.verification.Repairable());

  const SetRepair repaired = RepairSetOf(dir / "report.dlv");
  ASSERT_EQ(repaired.repair.outcome, RepairOutcome::Repaired) << repaired.repair.path;
  EXPECT_EQ(Snapshot(dir), before);
}

// A stranger's recovery part whose record describes a set far larger than anything on disk:
// data files that are all missing, each claiming a whole shard. The record is held to the part it
// was read from (its shard must be the part's real length); once accepted, the missing files'
// blocks are counted as runs, never listed, so what verify sets aside does not grow with the
// record's claims.
struct HostileSetCase {
  const char* what;
  std::uint64_t shardOnDisk;  // the length of the recovery part's shard as written
  bool accepted;              // the record is taken as the set's description
};

class HostileRecord : public ::testing::TestWithParam<HostileSetCase> {};

TEST_P(HostileRecord, CostsNoListPerClaimedBlock) {
  const HostileSetCase& c = GetParam();
  constexpr std::uint32_t FILES = 90;
  constexpr std::uint64_t SHARD = 16ULL * 1024 * 1024;  // 256 blocks a file, 23,040 in all
  TempDir dir;
  RecoveryRecord record;
  record.sourceName = "report.doc";
  record.sourceSize = FILES * SHARD - 9;
  record.dataCount = FILES;
  record.recoveryCount = 1;
  record.shardSize = SHARD;
  record.stripeBytes = 64 * 1024;
  record.blockBytes = CHECKSUM_BLOCK_BYTES;
  for (std::uint32_t i = 0; i < FILES; ++i) {
    RecordedFile file{SetFile(static_cast<int>(i)), SHARD, {}, {}};
    file.sha256.fill(static_cast<unsigned char>(i));
    file.blocks.assign(BlockCount(SHARD), 0x12345678U + i);
    record.files.push_back(std::move(file));
  }
  // The part's shard is zeros (a hole), and the record says so: the part itself verifies.
  const std::string zeros(BLOCK, '\0');
  const std::uint32_t zeroCrc = Crc32c(reinterpret_cast<const unsigned char*>(zeros.data()), BLOCK);
  RecordedFile part{"report.r01", WideShardBytes(SHARD), {}, {}};
  part.blocks.assign(BlockCount(part.size), zeroCrc);
  record.recoveryFiles.push_back(part);
  std::string tail = FormatRecoveryRecord(record);
  tail += RecoveryFooter(tail.size());
  WriteFile(dir / "report.r01", "");
  fs::resize_file(dir / "report.r01", c.shardOnDisk);
  std::ofstream(dir / "report.r01", std::ios::binary | std::ios::app) << tail;

  const SetCheck check = VerifySetOf(dir / "report.r01");
  ASSERT_EQ(static_cast<bool>(check.verification.record), c.accepted);
  if (!c.accepted) {
    EXPECT_FALSE(FindRecoveryRecord(dir / "report.sha256"));
    return;
  }
  const SetVerification& verification = check.verification;
  ASSERT_EQ(verification.setFiles.size(), FILES);
  for (const CheckedFile& file : verification.setFiles) {
    EXPECT_EQ(file.state, FileState::Missing) << file.path;
    EXPECT_TRUE(file.damagedBlocks.empty()) << file.path;
    EXPECT_EQ(file.lostBlocks, EveryBlockOf(SHARD)) << file.path;
  }
  EXPECT_EQ(verification.recoveryParts.at(0).state, FileState::Good);
  EXPECT_EQ(verification.worstRow, static_cast<int>(FILES));
  EXPECT_FALSE(verification.Repairable());
  EXPECT_EQ(RepairSetOf(dir / "report.r01").repair.outcome, RepairOutcome::TooManyLost);
  EXPECT_FALSE(FileExists(dir / SetFile(0)));
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileRecord,
                         ::testing::Values(HostileSetCase{"a shard as long as the part holds",
                                                          WideShardBytes(16ULL << 20), true},
                                           HostileSetCase{"a shard longer than the part holds",
                                                          4 * BLOCK, false},
                                           HostileSetCase{"a shard shorter than the part holds",
                                                          WideShardBytes(16ULL << 20) + 2, false}),
                         NameByWhat{});

// A set written before recovery parts carried their record: bare GF(2^8) shards listed in the
// checksum file, repaired file by file as before.
TEST(OlderSets, BareRecoveryPartsStillVerifyAndRepair) {
  TempDir dir;
  constexpr std::uint32_t PART = 4096;
  SplitWithRecovery(dir, 7 * PART - 9 - 300, PART, 0);
  LoadedChecksums loaded = LoadChecksums(dir / "report.sha256");
  ASSERT_EQ(loaded.state, ChecksumFileState::Loaded);
  std::vector<ShardFile> shards;
  for (std::size_t k = 0; k < loaded.setPaths.size(); ++k) {
    shards.push_back(ShardFile{loaded.setPaths[k], SetFileLength(loaded.checksums, k)});
  }
  const std::vector<std::string> recovery{dir / "report.r01", dir / "report.r02"};
  const RecoveryResult written = WriteRecoveryParts(shards, recovery, PART);
  ASSERT_EQ(written.outcome, RecoveryOutcome::Done);
  SetChecksums checksums = loaded.checksums;
  checksums.recoveryParts = {{written.digests[0], "report.r01"},
                             {written.digests[1], "report.r02"}};
  WriteFile(dir / "report.sha256", FormatRecordedChecksumFile(checksums));
  const std::map<std::string, std::string> before = Snapshot(dir);

  fs::remove(dir / SetFile(3));
  FlipByte(dir / SetFile(5), 100);
  const SetCheck check = VerifySetOf(dir / "report.d01");
  ASSERT_EQ(check.loaded.state, ChecksumFileState::Loaded);
  EXPECT_FALSE(check.verification.record);
  EXPECT_EQ(check.verification.lostCount, 2);
  const SetRepair repaired = RepairSetOf(dir / "report.d01");
  ASSERT_EQ(repaired.repair.outcome, RepairOutcome::Repaired) << repaired.repair.path;
  EXPECT_EQ(Snapshot(dir), before);
}

// A recovery part whose record names files outside the set's own names is not taken for the
// set's description: a repair must never write to a name the set does not own.
TEST(RecoveryRecordOfASet, IsRefusedWhenItNamesFilesTheSetDoesNotOwn) {
  TempDir dir;
  SplitWithRecovery(dir, 3 * 4096 - 9, 4096, 1);
  std::optional<FoundRecord> found = ReadRecoveryRecord(dir / "report.r01");
  ASSERT_TRUE(found);
  EXPECT_TRUE(FindRecoveryRecord(dir / "report.sha256"));
  // The same part under another set's name describes nothing there.
  fs::rename(dir / "report.r01", dir / "other.r01");
  EXPECT_FALSE(FindRecoveryRecord(dir / "other.sha256"));
  EXPECT_FALSE(FindRecoveryRecord(dir / "report.sha256"));
}

}  // namespace
}  // namespace kelvora::test
