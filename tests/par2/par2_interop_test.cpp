// Sets made here and repaired by par2cmdline 0.8.1, and the other way round.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "engine/fs/file_io.h"
#include "tests/par2/par2_fixture.h"

namespace kelvora::par2::test {
namespace {

// Checks that sets can pass between this engine and the command-line client named by PAR2_CLIENT,
// in both directions. The fixture makes the case's files in a fresh folder and keeps their bytes
// in `original`; a test then creates a set with one program, repairs it with the other and
// compares the files with those bytes. Harm must run after the set is created, because the
// recovery data has to describe the undamaged files. A last test harms nothing and compares what
// the two programs choose by default.
struct InteropCase {
  const char* name;
  int files;
  std::function<std::size_t(int)> size;
  int missing;  // files deleted (the first ones)
  int damaged;  // files then damaged
};

// 300007 is odd and PAR2 slice sizes are multiples of 4, so the last slice is a short one. The
// small files run from 700 to at most 3599 bytes: file 8 has 700 + 3176 % 2900 = 976.
const InteropCase CASES[] = {
    {"OneFile", 1, [](int) { return std::size_t{300007}; }, 0, 1},
    {"ThreeHundredSmallFiles", 300, [](int i) { return std::size_t(700 + (i * 397) % 2900); }, 1,
     1},
};

class Par2Interop : public ::testing::TestWithParam<InteropCase> {
 protected:
  void SetUp() override {
    if (!HaveClient()) {
      // Skipping in SetUp keeps the test body from running, so the tests need no check of their
      // own for the client.
      GTEST_SKIP() << PAR2_CLIENT << " is not installed";
    }
    names = MakeFiles(dir, GetParam().files, GetParam().size);
    for (const std::string& name : names) {
      original[name] = ReadFile(dir / name);
    }
  }

  // Deletes the first files and damages the next ones in two places.
  void Harm() {
    const InteropCase& c = GetParam();
    for (int i = 0; i < c.missing; ++i) {
      ASSERT_TRUE(RemoveFile(dir / names[static_cast<std::size_t>(i)]));
    }
    // Starts where the deletions stopped, so no file is both deleted and damaged: with 1 and 1,
    // names[0] goes and names[1] is damaged. The two counts together must not exceed the number of
    // files.
    for (int i = c.missing; i < c.missing + c.damaged; ++i) {
      const std::string path = dir / names[static_cast<std::size_t>(i)];
      Flip(path, 3);
      // An offset near the end, 300005 for the large file, so that the damage is not confined to
      // the first bytes.
      Flip(path, original[names[static_cast<std::size_t>(i)]].size() - 2);
    }
  }

  void ExpectOriginals() {
    for (const std::string& name : names) {
      EXPECT_TRUE(ReadFile(dir / name) == original[name]) << name;
    }
  }

  static std::vector<std::string> Par2Names(const TempDir& folder) {
    std::vector<std::string> found;
    for (const std::string& name : ListDirectory(folder.Path())) {
      if (name.ends_with(".par2")) {
        found.push_back(name);
      }
    }
    return found;
  }

  TempDir dir;
  std::vector<std::string> names;
  std::map<std::string, std::string> original;
};

TEST_P(Par2Interop, SetMadeHereVerifiesAndRepairsWithPar2cmdline) {
  const Par2CreateResult created = Create(dir, names);
  ASSERT_EQ(created.outcome, Par2CreateOutcome::Created) << created.path;
  EXPECT_EQ(RunClient(dir.Path(), "verify", "set.par2"), 0);
  Harm();
  // Shows that Harm did damage the files; without it a repair with nothing to do would pass too.
  EXPECT_NE(RunClient(dir.Path(), "verify", "set.par2"), 0);
  EXPECT_EQ(RunClient(dir.Path(), "repair", "set.par2"), 0);
  ExpectOriginals();
}

TEST_P(Par2Interop, SetMadeByPar2cmdlineIsRepairedHere) {
  std::string list;
  for (const std::string& name : names) {
    list += " " + name;
  }
  ASSERT_EQ(RunClient(dir.Path(), "create", "-q set.par2" + list), 0);
  Harm();
  EXPECT_EQ(LoadAndRepair(dir / "set.par2"), Par2RepairOutcome::Repaired);
  ExpectOriginals();
  EXPECT_EQ(RunClient(dir.Path(), "verify", "set.par2"), 0);
}

// The same files give the same slice size, recovery slice count and file names as
// par2cmdline's defaults.
TEST_P(Par2Interop, DefaultsMatchPar2cmdline) {
  // Both programs write set.par2, so the client gets its own folder with copies of the same bytes.
  TempDir theirs;
  std::string list;
  for (const std::string& name : names) {
    WriteFile(theirs / name, original[name]);
    list += " " + name;
  }
  ASSERT_EQ(RunClient(theirs.Path(), "create", "-q set.par2" + list), 0);
  const Par2CreateResult created = Create(dir, names);
  ASSERT_EQ(created.outcome, Par2CreateOutcome::Created);
  const Par2LoadResult loaded = Load(theirs / "set.par2");
  ASSERT_EQ(loaded.outcome, Par2LoadOutcome::Loaded);
  EXPECT_EQ(created.sliceSize, loaded.set.sliceSize);
  EXPECT_EQ(created.recoverySlices, loaded.set.recovery.size());
  EXPECT_EQ(Par2Names(dir), Par2Names(theirs));
  // The same set: the set id follows from the slice size and the files alone.
  const Par2LoadResult ours = Load(dir / "set.par2");
  ASSERT_EQ(ours.outcome, Par2LoadOutcome::Loaded);
  EXPECT_EQ(ours.set.setId, loaded.set.setId);
  // rfind with position 0 can match only at the start, which makes this a prefix test that leaves
  // the version number open.
  EXPECT_EQ(ours.set.creator.rfind("Created by Kelvora version ", 0), 0U) << ours.set.creator;
}

INSTANTIATE_TEST_SUITE_P(Sets, Par2Interop, ::testing::ValuesIn(CASES),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kelvora::par2::test
