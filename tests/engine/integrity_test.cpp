// The checksum file, the verified join and the repair from recovery parts, on sets split in a
// scratch directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "engine/fs/file_io.h"
#include "engine/integrity/checksum.h"
#include "engine/ops/checked_join.h"
#include "engine/ops/checked_split.h"
#include "engine/ops/repair.h"
#include "engine/ops/verify.h"
#include "engine/sets/inspect.h"
#include "tests/support/test_support.h"

namespace kelvora::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t PART = 4096;

// Splits a source of sourceSize bytes at dir/`name` in parts of partSize bytes with its checksum
// file and `recovery` recovery parts; returns the source's bytes.
std::string SplitChecked(const TempDir& dir, std::uint32_t sourceSize, int recovery,
                         const std::string& name = "report.doc", std::uint32_t partSize = PART) {
  const std::string source = MakeBytes(sourceSize, sourceSize);
  WriteFile(dir / name, source);
  RecordingSink sink;
  const std::string head = MakeHeadPartName(dir / name);
  const IntegritySplitResult result = SplitWithChecksums(
      dir / name, head, sourceSize, partSize,
      static_cast<std::int32_t>(CountParts(sourceSize, partSize)), recovery, sink);
  EXPECT_EQ(result.outcome, IntegrityOutcome::Written) << result.path;
  return source;
}

// Every file of the directory with its bytes.
std::map<std::string, std::string> Snapshot(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    files[entry.path().filename().string()] = ReadFile(entry.path().string());
  }
  return files;
}

bool Sha256sumAccepts(const TempDir& dir, const std::string& checksumName) {
  const std::string command = "cd '" + dir.Path() + "' && sha256sum --quiet -c --ignore-missing '" +
                              checksumName + "' > /dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

void ChangeOneByte(const std::string& path, std::size_t at) {
  std::string bytes = ReadFile(path);
  bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
  WriteFile(path, bytes);
}

TEST(ChecksumFile, IsCheckedBySha256sumAndNamesEveryFileOfTheSet) {
  // A backslash and a newline in a name are escaped the way sha256sum escapes them.
  for (const std::string name : {"report.doc", "we\\ird\nname.tar.gz"}) {
    SCOPED_TRACE(name);
    ForEachCopyPath([&] {
      TempDir dir;
      SplitChecked(dir, 5 * PART, 2, name);
      const std::string checksumName = MakeChecksumFileName(name);
      const LoadedChecksums loaded = LoadChecksums(dir / checksumName);
      ASSERT_EQ(loaded.state, ChecksumFileState::Loaded);
      EXPECT_EQ(loaded.checksums.setFiles.size(), 6u);
      EXPECT_EQ(loaded.recoveryPaths,
                (std::vector<std::string>{dir / MakeRecoveryPartName(name, 1),
                                          dir / MakeRecoveryPartName(name, 2)}));
      EXPECT_EQ(loaded.checksums.source.name, name);
      EXPECT_EQ(loaded.checksums.partSize, PART);
      EXPECT_TRUE(Sha256sumAccepts(dir, checksumName));

      ChangeOneByte(dir / MakeContinuationPartName(name, 3), 100);
      EXPECT_FALSE(Sha256sumAccepts(dir, checksumName));
    });
  }
}

// A damage done to a freshly split set, and what verification and the verified join find.
struct DamageCase {
  const char* label;
  std::function<void(const TempDir&)> damage;
  ChecksumFileState checksumFile;
  std::vector<FileState> setStates;  // head part first; empty when the checksum file is unusable
  JoinCheck join;
  std::string namedFile;  // the file the join names
};

class DamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamageTest, IsFoundByVerificationAndKeepsTheJoinedFileOutOfPlace) {
  const DamageCase& c = GetParam();
  TempDir dir;
  const std::string source = SplitChecked(dir, 3 * PART + 1000, 1);  // the last part is short
  const std::string output = dir / "joined.doc";
  WriteFile(output, "what was there before");
  c.damage(dir);

  const LoadedChecksums loaded = LoadChecksums(FindChecksumFile(dir / "report.d01"));
  ASSERT_EQ(loaded.state, c.checksumFile);
  if (c.checksumFile != ChecksumFileState::Loaded) {
    return;
  }
  const SetVerification verification = VerifySet(loaded);
  std::vector<FileState> states;
  for (const CheckedFile& file : verification.setFiles) {
    states.push_back(file.state);
  }
  EXPECT_EQ(states, c.setStates);
  EXPECT_EQ(verification.recoveryParts.at(0).state, FileState::Good);

  RecordingSink sink;
  const VerifiedJoinResult joined = JoinAndVerify(dir / "report.dlv", output, loaded, sink);
  EXPECT_EQ(joined.check, c.join);
  if (c.join == JoinCheck::Verified) {
    EXPECT_EQ(ReadFile(output), source);
    return;
  }
  EXPECT_EQ(joined.path, c.namedFile.empty() ? std::string() : dir / c.namedFile);
  EXPECT_EQ(ReadFile(output), "what was there before");
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    EXPECT_EQ(entry.path().filename().string().find(".kelvora-"), std::string::npos);
  }
}

const FileState G = FileState::Good;
const FileState D = FileState::Damaged;
const FileState M = FileState::Missing;

void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DamageTest,
    ::testing::Values(
        DamageCase{"untouched",
                   [](const TempDir&) {},
                   ChecksumFileState::Loaded,
                   {G, G, G, G},
                   JoinCheck::Verified,
                   ""},
        DamageCase{"one byte of a middle part",
                   [](const TempDir& dir) { ChangeOneByte(dir / "report.d02", 4000); },
                   ChecksumFileState::Loaded,
                   {G, G, D, G},
                   JoinCheck::PartDamaged,
                   "report.d02"},
        DamageCase{"one byte of the head part's data",
                   [](const TempDir& dir) { ChangeOneByte(dir / "report.dlv", 9); },
                   ChecksumFileState::Loaded,
                   {D, G, G, G},
                   JoinCheck::PartDamaged,
                   "report.dlv"},
        DamageCase{"the last part truncated",
                   [](const TempDir& dir) { fs::resize_file(dir / "report.d03", 500); },
                   ChecksumFileState::Loaded,
                   {G, G, G, D},
                   JoinCheck::PartDamaged,
                   "report.d03"},
        DamageCase{"a part missing",
                   [](const TempDir& dir) { fs::remove(dir / "report.d01"); },
                   ChecksumFileState::Loaded,
                   {G, M, G, G},
                   JoinCheck::JoinFailed,
                   ""},
        DamageCase{"the checksum file's line of a part",
                   [](const TempDir& dir) {
                     std::string text = ReadFile(dir / "report.sha256");
                     const std::size_t line = text.find("  report.d01") - 64;
                     text[line] = text[line] == 'a' ? 'b' : 'a';
                     WriteFile(dir / "report.sha256", text);
                   },
                   // The checksum file is the reference: the recovery parts' record, which
                   // disagrees with it, is not used, and the part its changed line names counts
                   // as damaged.
                   ChecksumFileState::Loaded,
                   {G, D, G, G},
                   JoinCheck::Verified,
                   ""},
        DamageCase{"other sums under its name",
                   [](const TempDir& dir) {
                     WriteFile(dir / "report.sha256", std::string(64, '0') + "  report.d01\n");
                   },
                   ChecksumFileState::Damaged,
                   {},
                   JoinCheck::JoinFailed,
                   ""},
        DamageCase{"the source renamed",
                   [](const TempDir& dir) { fs::rename(dir / "report.doc", dir / "renamed.doc"); },
                   ChecksumFileState::Loaded,
                   {G, G, G, G},
                   JoinCheck::Verified,
                   ""}),
    [](const ::testing::TestParamInfo<DamageCase>& param) {
      std::string name = param.param.label;
      std::replace_if(
          name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
      return name;
    });

// A set of partCount files (the last one short) with `recovery` recovery parts.
struct RepairCase {
  int partCount;
  int recovery;
};

class RepairTest : public ::testing::TestWithParam<RepairCase> {
 protected:
  void SetUp() override {
    const RepairCase& c = GetParam();
    SplitChecked(m_dir, static_cast<std::uint32_t>(c.partCount) * PART - 9 - 1000, c.recovery);
    m_loaded = LoadChecksums(m_dir / "report.sha256");
    ASSERT_EQ(m_loaded.state, ChecksumFileState::Loaded);
    ASSERT_EQ(static_cast<int>(m_loaded.setPaths.size()), c.partCount);
    m_before = Snapshot(m_dir);
  }

  // The first `count` files of an order that mixes the head part, the short last part,
  // recovery parts and middle parts; every second one is removed, the others damaged.
  void Lose(int count) {
    const RepairCase& c = GetParam();
    std::vector<std::string> order = {m_loaded.setPaths.front(), m_loaded.setPaths.back()};
    for (int i = 0; i < std::max(c.partCount, c.recovery); ++i) {
      if (i < c.recovery) {
        order.push_back(m_loaded.recoveryPaths[static_cast<std::size_t>(i)]);
      }
      if (i >= 1 && i + 1 < c.partCount) {
        order.push_back(m_loaded.setPaths[static_cast<std::size_t>(i)]);
      }
    }
    ASSERT_GE(order.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      const std::string& path = order[static_cast<std::size_t>(i)];
      if (i % 2 == 0) {
        fs::remove(path);
      } else {
        ChangeOneByte(path, 10);
      }
      m_lost.push_back(path);
    }
  }

  TempDir m_dir;
  LoadedChecksums m_loaded;
  std::map<std::string, std::string> m_before;
  std::vector<std::string> m_lost;
};

TEST_P(RepairTest, RebuildsOneAndAsManyLostFilesAsThereAreRecoveryParts) {
  for (const int lostCount : {1, GetParam().recovery}) {
    SCOPED_TRACE(lostCount);
    m_lost.clear();
    Lose(lostCount);
    std::map<std::string, FileIdentity> survivors;
    for (const auto& [name, bytes] : m_before) {
      if (std::find(m_lost.begin(), m_lost.end(), m_dir / name) == m_lost.end()) {
        survivors[name] = *IdentifyFile(m_dir / name);
      }
    }
    const SetVerification verification = VerifySet(m_loaded);
    EXPECT_EQ(verification.lostCount, lostCount);
    const RepairResult result = RepairSet(m_loaded, verification);
    ASSERT_EQ(result.outcome, RepairOutcome::Repaired) << result.path;
    std::vector<std::string> rebuilt = result.rebuilt;
    std::sort(rebuilt.begin(), rebuilt.end());
    std::sort(m_lost.begin(), m_lost.end());
    EXPECT_EQ(rebuilt, m_lost);
    EXPECT_EQ(Snapshot(m_dir), m_before);
    // Files that verified were left as they were, not written again.
    for (const auto& [name, identity] : survivors) {
      EXPECT_EQ(IdentifyFile(m_dir / name), identity) << name;
    }
  }
}

TEST_P(RepairTest, RefusesMoreLostFilesThanRecoveryPartsAndChangesNothing) {
  Lose(GetParam().recovery + 1);
  const std::map<std::string, std::string> damaged = Snapshot(m_dir);
  const SetVerification verification = VerifySet(m_loaded);
  EXPECT_FALSE(verification.Repairable());
  const RepairResult result = RepairSet(m_loaded, verification);
  EXPECT_EQ(result.outcome, RepairOutcome::TooManyLost);
  EXPECT_EQ(result.lostCount, GetParam().recovery + 1);
  EXPECT_EQ(result.recoveryCount, GetParam().recovery);
  EXPECT_EQ(Snapshot(m_dir), damaged);
}

void PrintTo(const RepairCase& c, std::ostream* os) {
  *os << c.partCount << " parts, " << c.recovery << " recovery parts";
}

INSTANTIATE_TEST_SUITE_P(PartCounts, RepairTest,
                         ::testing::Values(RepairCase{2, 1}, RepairCase{2, 3}, RepairCase{7, 3},
                                           RepairCase{30, 5}, RepairCase{100, 10}),
                         [](const ::testing::TestParamInfo<RepairCase>& param) {
                           return std::to_string(param.param.partCount) + "_parts_" +
                                  std::to_string(param.param.recovery) + "_recovery";
                         });

TEST(SplitWithChecksums, RefusesAChecksumFileThatIsTheSourceOrAnotherFileOfTheSet) {
  TempDir dir;
  WriteFile(dir / "report.sha256", MakeBytes(3 * PART));
  RecordingSink sink;
  IntegritySplitResult result =
      SplitWithChecksums(dir / "report.sha256", dir / "report.dlv", 3 * PART, PART, 4, 0, sink);
  EXPECT_EQ(result.split, SplitOutcome::WouldOverwriteSource);

  WriteFile(dir / "source.bin", MakeBytes(3 * PART));
  WriteFile(dir / "report.d01", "");
  fs::create_hard_link(dir / "report.d01", dir / "report.r01");
  result = SplitWithChecksums(dir / "source.bin", dir / "report.dlv", 3 * PART, PART, 4, 1, sink);
  EXPECT_EQ(result.outcome, IntegrityOutcome::SameFileTwice);
  EXPECT_FALSE(FileExists(dir / "report.dlv"));
  EXPECT_EQ(ReadFile(dir / "report.sha256"), MakeBytes(3 * PART));
}

// Parts of four stripes of the recovery code (and two buffers of the hash), so that a stop can
// come before the first stripe, after it, or before the last.
constexpr std::uint32_t STRIPED_PART = 256 * 1024;
constexpr int STOP_POINTS[] = {0, 1, 3};

// Answers "go on" `allowed` times, then "stop"; may be asked from several threads.
KeepGoing StopAfter(int allowed) {
  auto asked = std::make_shared<std::atomic<int>>(0);
  return [asked, allowed] { return (*asked)++ < allowed; };
}

// Every file of the directory with the digest of its bytes: short to print when it differs.
std::map<std::string, std::string> Digests(const TempDir& dir) {
  std::map<std::string, std::string> digests;
  for (const auto& [name, bytes] : Snapshot(dir)) {
    Sha256 hash;
    hash.Update(bytes.data(), bytes.size());
    digests[name] = DigestText(hash.Finish());
  }
  return digests;
}

// A set of three files, the last one short, with two recovery parts.
std::string SplitStriped(const TempDir& dir) {
  return SplitChecked(dir, 3 * STRIPED_PART - 9 - 1000, 2, "report.doc", STRIPED_PART);
}

TEST(StopRequest, EndsAVerificationWritingNothing) {
  TempDir dir;
  SplitStriped(dir);
  const LoadedChecksums loaded = LoadChecksums(dir / "report.sha256");
  ASSERT_EQ(loaded.state, ChecksumFileState::Loaded);
  const std::map<std::string, std::string> before = Digests(dir);
  for (const int allowed : STOP_POINTS) {
    SCOPED_TRACE(allowed);
    EXPECT_EQ(VerifySet(loaded, StopAfter(allowed)).outcome, VerificationOutcome::Cancelled);
    EXPECT_EQ(Digests(dir), before);
  }
  const SetVerification whole = VerifySet(loaded, StopAfter(INT_MAX));
  EXPECT_EQ(whole.outcome, VerificationOutcome::Checked);
  EXPECT_TRUE(whole.SetIsWhole());
}

TEST(StopRequest, EndsARepairChangingNothingAndLeavingNoTemporaryFile) {
  TempDir dir;
  SplitStriped(dir);
  const LoadedChecksums loaded = LoadChecksums(dir / "report.sha256");
  ASSERT_EQ(loaded.state, ChecksumFileState::Loaded);
  const std::map<std::string, std::string> original = Digests(dir);
  fs::remove(dir / "report.dlv");
  ChangeOneByte(dir / "report.r02", 10);
  const std::map<std::string, std::string> damaged = Digests(dir);
  const SetVerification verification = VerifySet(loaded);
  ASSERT_EQ(verification.lostCount, 2);

  for (const int allowed : STOP_POINTS) {
    SCOPED_TRACE(allowed);
    EXPECT_EQ(RepairSet(loaded, verification, StopAfter(allowed)).outcome,
              RepairOutcome::Cancelled);
    EXPECT_EQ(Digests(dir), damaged);
  }
  // A stopped verification leaves files unhashed, which must not be taken for lost ones.
  EXPECT_EQ(RepairSet(loaded, VerifySet(loaded, StopAfter(1))).outcome, RepairOutcome::Cancelled);
  EXPECT_EQ(Digests(dir), damaged);

  EXPECT_EQ(RepairSet(loaded, verification).outcome, RepairOutcome::Repaired);
  EXPECT_EQ(Digests(dir), original);
}

// Answers the split's questions with "go on" until its head part is signed, then `allowed`
// more times: the stop comes while the recovery parts are written.
KeepGoing StopAfterSigning(std::string head, int allowed) {
  auto left = std::make_shared<std::atomic<int>>(allowed);
  return [head = std::move(head), left] {
    return !(InspectPartSet(head).outcome == InspectionOutcome::AllPartsFound && (*left)-- <= 0);
  };
}

TEST(StopRequest, WhileWritingRecoveryPartsLeavesTheWholeSetAlone) {
  for (const int allowed : STOP_POINTS) {
    SCOPED_TRACE(allowed);
    TempDir dir;
    const std::uint32_t size = 3 * STRIPED_PART - 9 - 1000;
    const std::string source = MakeBytes(size, 5);
    WriteFile(dir / "report.doc", source);
    // What an earlier set of that name left, replaced as a split with --force replaces it.
    WriteFile(dir / "report.sha256", "old sums");
    WriteFile(dir / "report.r01", "old recovery part");
    ProgressSink sink;
    const IntegritySplitResult result =
        SplitWithChecksums(dir / "report.doc", dir / "report.dlv", size, STRIPED_PART, 3, 2, sink,
                           StopAfterSigning(dir / "report.dlv", allowed));
    // The stripes are encoded while the split writes the set: the first question once the set
    // is signed comes before the recovery parts are ended, later ones only when the encoding
    // was still going on. A stop that came leaves no recovery part and no checksum file; else
    // the recovery parts are whole and describe the set.
    if (allowed == 0 || result.outcome != IntegrityOutcome::Written) {
      EXPECT_EQ(result.outcome, IntegrityOutcome::Cancelled);
      EXPECT_EQ(result.path, dir / "report.dlv");
      EXPECT_EQ(ListDirectory(dir.Path()),
                (std::vector<std::string>{"report.d01", "report.d02", "report.dlv", "report.doc"}));
    } else {
      EXPECT_EQ(ListDirectory(dir.Path()),
                (std::vector<std::string>{"report.d01", "report.d02", "report.dlv", "report.doc",
                                          "report.r01", "report.r02", "report.sha256"}));
      const LoadedChecksums loaded = LoadChecksums(dir / "report.sha256");
      ASSERT_EQ(loaded.state, ChecksumFileState::Loaded);
      EXPECT_TRUE(VerifySet(loaded).SetIsWhole());
    }

    fs::rename(dir / "report.doc", dir / "kept.doc");
    RecordingSink joinSink;
    ASSERT_EQ(JoinPartSet(dir / "report.dlv", dir / "report.doc", joinSink).outcome,
              JoinOutcome::Joined);
    EXPECT_TRUE(ReadFile(dir / "report.doc") == source);
  }
}

// The same when a recovery part cannot be written: none is left, nor the old checksum file.
TEST(SplitWithChecksums, ThatCannotWriteARecoveryPartLeavesNoneAndNoStaleChecksumFile) {
  TempDir dir;
  const std::uint32_t size = 3 * STRIPED_PART - 9 - 1000;
  WriteFile(dir / "report.doc", MakeBytes(size, 6));
  WriteFile(dir / "report.sha256", "old sums");
  fs::create_directory(dir / "report.r02");
  RecordingSink sink;
  const IntegritySplitResult result =
      SplitWithChecksums(dir / "report.doc", dir / "report.dlv", size, STRIPED_PART, 3, 2, sink);
  EXPECT_EQ(result.outcome, IntegrityOutcome::RecoveryNotWritten);
  EXPECT_EQ(result.path, dir / "report.r02");
  EXPECT_EQ(ListDirectory(dir.Path()),
            (std::vector<std::string>{"report.d01", "report.d02", "report.dlv", "report.doc",
                                      "report.r02"}));
}

}  // namespace
}  // namespace kelvora::test
