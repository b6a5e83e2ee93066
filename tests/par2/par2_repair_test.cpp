// Repairs: from files found under other names, in several passes, and failures that must
// leave every file as it was.
#include <gtest/gtest.h>

#include <map>

#include "engine/fs/file_io.h"
#include "tests/par2/par2_fixture.h"

namespace kelvora::par2::test {
namespace {

// Every file of the folder and its bytes.
std::map<std::string, std::string> Snapshot(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : ListDirectory(dir.Path())) {
    files[name] = ReadFile(dir / name);
  }
  return files;
}

TEST(Par2Repair, RenamedFileIsFoundByContentAndUsed) {
  TempDir dir;
  const std::vector<std::string> names = MakeFiles(dir, 3, [](int i) { return 6000 + 999 * i; });
  // Two recovery slices: enough for one damaged slice, far from enough for a whole file.
  ASSERT_EQ(Create(dir, names, 2, 1024).outcome, Par2CreateOutcome::Created);
  const std::string renamed = ReadFile(dir / names[1]);
  const std::string first = ReadFile(dir / names[0]);
  ASSERT_EQ(::rename((dir / names[1]).c_str(), (dir / "report(1).d03").c_str()), 0);
  Flip(dir / names[0], 1500);

  const Par2LoadResult loaded = Load(dir / "set.par2");
  ASSERT_EQ(loaded.outcome, Par2LoadOutcome::Loaded);
  const Par2VerifyResult verified = VerifyPar2Set(loaded.set, kelvora::test::Nobody());
  std::map<std::string, Par2FileReport> byName;
  for (std::size_t i = 0; i < loaded.set.files.size(); ++i) {
    byName[loaded.set.files[i].name] = verified.files[i];
  }
  EXPECT_EQ(byName[names[1]].state, Par2FileState::FoundElsewhere);
  EXPECT_EQ(byName[names[1]].foundAs, "report(1).d03");
  EXPECT_EQ(byName[names[0]].state, Par2FileState::Damaged);
  EXPECT_EQ(byName[names[0]].damagedSlices, std::vector<std::uint32_t>{1});
  EXPECT_EQ(verified.missingSlices, 1U);
  EXPECT_TRUE(verified.repairable);

  const Par2RepairResult repaired = RepairPar2Set(loaded.set, verified, kelvora::test::Nobody());
  EXPECT_EQ(repaired.outcome, Par2RepairOutcome::Repaired);
  EXPECT_TRUE(ReadFile(dir / names[1]) == renamed);
  EXPECT_TRUE(ReadFile(dir / "report(1).d03") == renamed);  // the copy found is left as it is
  EXPECT_TRUE(ReadFile(dir / names[0]) == first);
  EXPECT_TRUE(VerifyPar2Set(Load(dir / "set.par2").set, kelvora::test::Nobody()).allGood);
}

// Slices found by their content at other offsets, as par2 clients find them: in a file whose
// bytes moved (bytes put in before them) and in a damaged copy under another name. Only what is
// nowhere else is rebuilt from the one recovery slice.
TEST(Par2Repair, SlicesAtOtherOffsetsAreFoundByARollingCrcAndUsed) {
  struct Case {
    const char* label;
    void (*harm)(const TempDir&, const std::string& name, const std::string& bytes);
    std::uint32_t missing;  // slices found nowhere
  };
  const Case cases[] = {
      {"bytes put in at the start",
       [](const TempDir& dir, const std::string& name, const std::string& bytes) {
         WriteFile(dir / name, "xyz" + bytes);
       },
       1},  // the last, shorter slice is found only in place
      {"a damaged copy under another name",
       [](const TempDir& dir, const std::string& name, const std::string& bytes) {
         ASSERT_TRUE(RemoveFile(dir / name));
         WriteFile(dir / "report(1).d03", "header" + bytes);
         Flip(dir / "report(1).d03", 6 + 2100);
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::vector<std::string> names = MakeFiles(dir, 2, [](int i) { return 9000 + 300 * i; });
    ASSERT_EQ(Create(dir, names, 2, 1024).outcome, Par2CreateOutcome::Created);
    const std::string bytes = ReadFile(dir / names[1]);
    c.harm(dir, names[1], bytes);

    const Par2LoadResult loaded = Load(dir / "set.par2");
    ASSERT_EQ(loaded.outcome, Par2LoadOutcome::Loaded);
    const Par2VerifyResult verified = VerifyPar2Set(loaded.set, kelvora::test::Nobody());
    EXPECT_EQ(verified.missingSlices, c.missing);
    EXPECT_TRUE(verified.repairable);
    const Par2RepairResult repaired = RepairPar2Set(loaded.set, verified, kelvora::test::Nobody());
    EXPECT_EQ(repaired.outcome, Par2RepairOutcome::Repaired);
    EXPECT_TRUE(ReadFile(dir / names[1]) == bytes);
    EXPECT_TRUE(VerifyPar2Set(Load(dir / "set.par2").set, kelvora::test::Nobody()).allGood);
  }
}

// Failures found before and after the rebuild leave every file as it was, and no file beside.
TEST(Par2Repair, FailedRepairChangesNothing) {
  struct Case {
    const char* label;
    void (*harm)(const TempDir&, const std::vector<std::string>&);
    void (*afterVerify)(const TempDir&, const std::vector<std::string>&);
    Par2RepairOutcome outcome;
  };
  const Case cases[] = {
      {"TooFewRecoverySlices",
       [](const TempDir& dir, const std::vector<std::string>& names) {
         ASSERT_TRUE(RemoveFile(dir / names[0]));  // 6 slices, 4 recovery slices
       },
       nullptr, Par2RepairOutcome::TooFewRecoverySlices},
      {"SourceChangedAfterVerifying",
       [](const TempDir& dir, const std::vector<std::string>& names) { Flip(dir / names[0], 10); },
       [](const TempDir& dir, const std::vector<std::string>& names) {
         Flip(dir / names[1], 2000);  // a slice the rebuild reads, taken as intact
       },
       Par2RepairOutcome::Mismatch},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::vector<std::string> names = MakeFiles(dir, 3, [](int i) { return 5000 + 300 * i; });
    ASSERT_EQ(Create(dir, names, 4, 1024).outcome, Par2CreateOutcome::Created) << c.label;
    c.harm(dir, names);
    const Par2LoadResult loaded = Load(dir / "set.par2");
    ASSERT_EQ(loaded.outcome, Par2LoadOutcome::Loaded) << c.label;
    const Par2VerifyResult verified = VerifyPar2Set(loaded.set, kelvora::test::Nobody());
    if (c.afterVerify != nullptr) {
      c.afterVerify(dir, names);
    }
    const auto before = Snapshot(dir);
    EXPECT_EQ(RepairPar2Set(loaded.set, verified, kelvora::test::Nobody()).outcome, c.outcome)
        << c.label;
    EXPECT_TRUE(Snapshot(dir) == before) << c.label;
  }
}

// With room for only a few hundred bytes of each slice at once, creating and repairing go in
// passes over the slices and give the same files.
TEST(Par2Repair, PassesOverTheSlicesGiveTheSameSetAndRepair) {
  TempDir one;
  TempDir passes;
  std::vector<std::string> names;
  for (const TempDir* dir : {&one, &passes}) {
    names = MakeFiles(*dir, 4, [](int i) { return 9000 + 1234 * i; });
  }
  ASSERT_EQ(Create(one, names, 10, 4096).outcome, Par2CreateOutcome::Created);
  Par2CreateOptions options;
  options.folder = passes.Path();
  options.files = names;
  options.setName = "set";
  options.sliceSize = 4096;
  options.recoveryCount = 10;
  options.tuning.memory = 10 * 256;  // 256 bytes of each recovery slice at a time
  ASSERT_EQ(CreatePar2Set(options, kelvora::test::Nobody()).outcome, Par2CreateOutcome::Created);
  EXPECT_TRUE(Snapshot(one) == Snapshot(passes));

  const auto original = Snapshot(passes);
  ASSERT_TRUE(RemoveFile(passes / names[0]));  // 3 slices
  Flip(passes / names[2], 5000);
  Flip(passes / names[3], 100);
  const Par2LoadResult loaded = Load(passes / "set.par2");
  ASSERT_EQ(loaded.outcome, Par2LoadOutcome::Loaded);
  const Par2VerifyResult verified = VerifyPar2Set(loaded.set, kelvora::test::Nobody());
  EXPECT_EQ(verified.missingSlices, 5U);
  Par2Tuning tuning;
  tuning.memory = 5 * 2 * 192;
  EXPECT_EQ(RepairPar2Set(loaded.set, verified, kelvora::test::Nobody(), {}, tuning).outcome,
            Par2RepairOutcome::Repaired);
  EXPECT_TRUE(Snapshot(passes) == original);
}

}  // namespace
}  // namespace kelvora::par2::test
