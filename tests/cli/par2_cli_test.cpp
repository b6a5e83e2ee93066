// kelvora-cli and PAR2 end to end: PAR2 sets it writes read and repaired by par2cmdline, those
// par2cmdline writes repaired by it, protect on other tools' sets, and the order of trust between
// a PAR2 set and the checksum file. Tests that need par2cmdline or 7-Zip skip themselves where it
// is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "tests/support/test_support.h"

namespace kelvora::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* PAR2_CLIENT = "/usr/bin/par2";

bool Have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs `command` in `folder` through the shell, its output thrown away; its exit status.
int Sh(const std::string& folder, const std::string& command) {
  const int status =
      std::system(("cd '" + folder + "' && " + command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// par2cmdline on two threads, quietly.
int Par2(const std::string& folder, const std::string& arguments) {
  return Sh(folder, std::string(PAR2_CLIENT) + " " + arguments.substr(0, arguments.find(' ')) +
                        " -q -t2" + arguments.substr(arguments.find(' ')));
}

void FlipByte(const std::string& path, std::size_t at) {
  std::string bytes = ReadFile(path);
  bytes[at] = static_cast<char>(~bytes[at]);
  WriteFile(path, bytes);
}

// The bytes of every regular file in the folder, by name, but the file RunCli keeps the tool's
// errors in.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && !entry.is_symlink() && entry.path().filename() != "stderr.txt") {
      files[entry.path().filename().string()] = ReadFile(entry.path().string());
    }
  }
  return files;
}

class Par2CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Have(PAR2_CLIENT)) {
      GTEST_SKIP() << PAR2_CLIENT << " is not installed";
    }
  }
  TempDir dir;
};

struct SetSize {
  const char* name;
  int files;  // pieces of a Kelvora split, or files par2cmdline protects
  bool lose;  // one file deleted besides one damaged (a single file is only damaged)
};

const SetSize SIZES[] = {{"OneFile", 1, false}, {"ThreeHundredFiles", 300, true}};

class Par2CliInterop : public ::testing::TestWithParam<SetSize> {
 protected:
  void SetUp() override {
    if (!Have(PAR2_CLIENT)) {
      GTEST_SKIP() << PAR2_CLIENT << " is not installed";
    }
  }
  TempDir dir;
};

// split --par2 writes a PAR2 set of its pieces: par2 verify passes, and par2 repair rebuilds a
// deleted and a damaged piece byte for byte.
TEST_P(Par2CliInterop, Par2cmdlineVerifiesAndRepairsTheSetOfASplit) {
  const SetSize& size = GetParam();
  const std::size_t bytes =
      size.files == 1 ? 6000 : static_cast<std::size_t>(size.files) * 4096 - 100;
  WriteFile(dir / "data.bin", MakeBytes(bytes, 5));
  const char* pieceSize = size.files == 1 ? "8K" : "4K";
  const CliRun split = RunCli(
      dir, {"split", dir / "data.bin", "--pieces", "-s", pieceSize, "--par2", "--recovery", "10%"});
  ASSERT_EQ(split.status, 0) << split.err;
  EXPECT_NE(split.out.find("data.bin.par2 and "), std::string::npos) << split.out;
  fs::remove(dir / "data.bin");
  const std::map<std::string, std::string> whole = Snapshot(dir.Path());
  ASSERT_TRUE(whole.count("data.bin.par2"));
  EXPECT_EQ(Par2(dir.Path(), "verify data.bin.par2"), 0);

  const std::string last = size.files == 1 ? "data.bin.001" : "data.bin.300";
  FlipByte(dir / last, 7);
  if (size.lose) {
    fs::remove(dir / "data.bin.002");
  }
  EXPECT_NE(Par2(dir.Path(), "verify data.bin.par2"), 0);
  EXPECT_EQ(Par2(dir.Path(), "repair data.bin.par2"), 0);
  for (const std::string& name : {last, std::string("data.bin.002")}) {
    if (whole.count(name)) {
      EXPECT_TRUE(ReadFile(dir / name) == whole.at(name)) << name;
    }
  }
}

// A folder of files par2cmdline protected, then damaged: kelvora-cli repair rebuilds them and
// par2 verify passes.
TEST_P(Par2CliInterop, KelvoraRepairsTheSetPar2cmdlineMade) {
  const SetSize& size = GetParam();
  std::map<std::string, std::string> original;
  std::string names;
  for (int i = 0; i < size.files; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    original[name] = MakeBytes(size.files == 1 ? 300007 : 700 + (i * 397) % 2900,
                               static_cast<std::uint32_t>(i + 3));
    WriteFile(dir / name, original[name]);
    names += " " + name;
  }
  ASSERT_EQ(Par2(dir.Path(), "create -r10 set.par2" + names), 0);
  FlipByte(dir / "f0.bin", 11);
  if (size.lose) {
    fs::remove(dir / "f1.bin");
  }
  const CliRun verify = RunCli(dir, {"verify", dir / "set.par2"});
  EXPECT_EQ(verify.status, 1) << verify.out << verify.err;
  EXPECT_NE(verify.out.find("f0.bin: damaged"), std::string::npos) << verify.out;
  EXPECT_NE(verify.out.find("can be repaired"), std::string::npos) << verify.out;

  const CliRun repair = RunCli(dir, {"repair", dir / "set.par2"});
  EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
  EXPECT_EQ(Par2(dir.Path(), "verify set.par2"), 0);
  for (const auto& [name, bytes] : original) {
    EXPECT_TRUE(ReadFile(dir / name) == bytes) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Par2CliInterop, ::testing::ValuesIn(SIZES),
                         [](const auto& param) { return std::string(param.param.name); });

struct OtherToolsSet {
  const char* name;
  const char* tool;     // the program that writes it
  const char* command;  // run in the folder on data.bin
  const char* first;    // its first piece
  const char* par2;     // the PAR2 index protect --par2 writes
  bool ownRecovery;     // protect can write recovery parts NAME.rNN for it
};

const OtherToolsSet OTHER_SETS[] = {
    {"GnuSplitDigits", "split", "split -d -b 1M data.bin x", "x00", "x.par2", false},
    {"GnuSplitLetters", "split", "split -b 1M data.bin part.", "part.aa", "part.par2", false},
    {"SevenZipVolumes", "7z", "7z a -v1m -mx0 arc.7z data.bin", "arc.7z.001", "arc.7z.par2", true},
};

class ProtectOtherTools : public ::testing::TestWithParam<OtherToolsSet> {
 protected:
  void SetUp() override {
    const OtherToolsSet& set = GetParam();
    if (!Have(set.tool)) {
      GTEST_SKIP() << set.tool << " is not installed";
    }
    WriteFile(dir / "data.bin", MakeBytes(2'600'000, 9));
    ASSERT_EQ(Sh(dir.Path(), set.command), 0);
    fs::remove(dir / "data.bin");
    ASSERT_EQ(RunCli(dir, {"info", dir / set.first}).status, 0) << set.first;
    pieces = Snapshot(dir.Path());
    second = std::next(pieces.begin())->first;
  }
  TempDir dir;
  std::map<std::string, std::string> pieces;
  std::string second;  // a piece to lose
};

// protect --par2 adds a PAR2 set that repairs a lost piece, by par2 repair and by kelvora-cli.
TEST_P(ProtectOtherTools, APar2SetAddedByProtectRepairsALostPiece) {
  const OtherToolsSet& set = GetParam();
  const CliRun protect = RunCli(
      dir, {"protect", dir / set.first, "--par2", "--recovery", "50%", "--block-size", "64K"});
  ASSERT_EQ(protect.status, 0) << protect.err;
  EXPECT_TRUE(FileExists(dir / set.par2));
  if (Have(PAR2_CLIENT)) {
    fs::remove(dir / second);
    EXPECT_EQ(Par2(dir.Path(), std::string("repair ") + set.par2), 0);
    EXPECT_TRUE(ReadFile(dir / second) == pieces.at(second));
  }
  fs::remove(dir / second);
  const CliRun repair = RunCli(dir, {"repair", dir / set.par2});
  EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
  EXPECT_TRUE(FileExists(dir / second) && ReadFile(dir / second) == pieces.at(second));
}

// protect adds recovery parts where the set's naming has names for them, after which a lost
// piece is repaired; GNU split's pieces are pointed to --par2 and nothing is written.
TEST_P(ProtectOtherTools, RecoveryPartsAddedByProtectRepairALostPiece) {
  const OtherToolsSet& set = GetParam();
  const CliRun protect = RunCli(dir, {"protect", dir / set.first, "--recovery", "1"});
  if (!set.ownRecovery) {
    EXPECT_EQ(protect.status, 1);
    EXPECT_NE(protect.err.find("--par2"), std::string::npos) << protect.err;
    EXPECT_TRUE(Snapshot(dir.Path()) == pieces);
    return;
  }
  ASSERT_EQ(protect.status, 0) << protect.err;
  fs::remove(dir / second);
  const CliRun repair = RunCli(dir, {"repair", dir / set.first});
  EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
  EXPECT_TRUE(FileExists(dir / second) && ReadFile(dir / second) == pieces.at(second));
  EXPECT_EQ(Sh(dir.Path(), "7z t arc.7z.001"), 0);
}

INSTANTIATE_TEST_SUITE_P(Sets, ProtectOtherTools, ::testing::ValuesIn(OTHER_SETS),
                         [](const auto& param) { return std::string(param.param.name); });

// A .dlv set of six parts with its checksum file, and no recovery parts unless asked.
void SplitReport(const TempDir& dir, const std::string& bytes, int recovery = 0) {
  WriteFile(dir / "report.doc", bytes);
  std::vector<std::string> args = {"split", dir / "report.doc", "-s", "4", "-q", "-f"};
  if (recovery > 0) {
    args.insert(args.end(), {"--recovery", std::to_string(recovery)});
  }
  ASSERT_EQ(RunCli(dir, args).status, 0);
}

constexpr std::size_t REPORT_SIZE = 5 * 4096 + 100;

// A set that does not verify against its checksum file is refused, whichever recovery is asked
// for, and nothing is written; a set protected once is refused the same recovery again.
TEST_F(Par2CliTest, ProtectRefusesADamagedSetAndOneAlreadyProtected) {
  SplitReport(dir, MakeBytes(REPORT_SIZE, 4));
  FlipByte(dir / "report.d02", 9);
  const std::map<std::string, std::string> before = Snapshot(dir.Path());
  for (const std::vector<std::string>& more :
       {std::vector<std::string>{"--recovery", "1"}, std::vector<std::string>{"--par2"}}) {
    std::vector<std::string> args = {"protect", dir / "report.dlv"};
    args.insert(args.end(), more.begin(), more.end());
    const CliRun run = RunCli(dir, args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("does not verify"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("report.d02: damaged"), std::string::npos) << run.out;
    EXPECT_TRUE(Snapshot(dir.Path()) == before);
  }
  FlipByte(dir / "report.d02", 9);
  for (const char* kind : {"--recovery", "--par2"}) {
    const std::vector<std::string> args =
        std::string(kind) == "--par2"
            ? std::vector<std::string>{"protect", dir / "report.dlv", "--par2"}
            : std::vector<std::string>{"protect", dir / "report.dlv", "--recovery", "1"};
    ASSERT_EQ(RunCli(dir, args).status, 0) << kind;
    const std::map<std::string, std::string> protectedSet = Snapshot(dir.Path());
    const CliRun again = RunCli(dir, args);
    EXPECT_EQ(again.status, 1) << kind;
    EXPECT_NE(again.err.find("already there"), std::string::npos) << again.err;
    EXPECT_TRUE(Snapshot(dir.Path()) == protectedSet);
  }
}

// A PAR2 set of an earlier split under the same names beside a good set and its checksum file:
// its MD5s disagree with the checksum file, which comes first, so verify says it is not used and
// a repair never rebuilds a part from it.
TEST_F(Par2CliTest, APar2SetThatDisagreesWithTheChecksumFileIsNotUsed) {
  SplitReport(dir, MakeBytes(REPORT_SIZE, 1));
  ASSERT_EQ(RunCli(dir, {"protect", dir / "report.dlv", "--par2", "--recovery", "50%"}).status, 0);
  std::map<std::string, std::string> old = Snapshot(dir.Path());
  SplitReport(dir, MakeBytes(REPORT_SIZE, 2));
  for (const auto& [name, bytes] : old) {
    if (name.find(".par2") != std::string::npos) {
      WriteFile(dir / name, bytes);
    }
  }
  const CliRun verify = RunCli(dir, {"verify", dir / "report.dlv"});
  EXPECT_EQ(verify.status, 1);
  EXPECT_NE(verify.err.find("not used"), std::string::npos) << verify.err;
  EXPECT_NE(verify.out.find("all 6 files verified"), std::string::npos) << verify.out;

  fs::remove(dir / "report.d03");
  for (const char* given : {"report.dlv", "report.par2"}) {
    const CliRun repair = RunCli(dir, {"repair", dir / given});
    EXPECT_EQ(repair.status, 1) << given;
    EXPECT_NE(repair.err.find("not used"), std::string::npos) << repair.err;
    EXPECT_FALSE(FileExists(dir / "report.d03")) << given;
  }
}

// A PAR2 set of another split that agrees on every file at hand but describes other bytes for
// the one lost: the file it rebuilds does not match its checksum line, so it is never put in
// place and nothing changes.
TEST_F(Par2CliTest, AFileThePar2SetRebuildsIsPutInPlaceOnlyWhenItMatchesItsChecksumLine) {
  const std::string own = MakeBytes(REPORT_SIZE, 21);
  std::string other = own;
  other[3 * 4096 + 10] = static_cast<char>(~other[3 * 4096 + 10]);  // in report.d03 only
  fs::create_directory(dir / "other");
  WriteFile(dir / "other/report.doc", other);
  ASSERT_EQ(RunCli(dir, {"split", dir / "other/report.doc", "-s", "4", "-q"}).status, 0);
  ASSERT_EQ(
      RunCli(dir, {"protect", dir / "other/report.dlv", "--par2", "--recovery", "50%"}).status, 0);
  SplitReport(dir, own);
  for (const auto& [name, bytes] : Snapshot(dir / "other")) {
    if (name.find(".par2") != std::string::npos) {
      WriteFile(dir / name, bytes);
    }
  }
  fs::remove(dir / "report.d03");
  const std::map<std::string, std::string> before = Snapshot(dir.Path());
  const CliRun repair = RunCli(dir, {"repair", dir / "report.dlv"});
  EXPECT_EQ(repair.status, 1) << repair.out;
  EXPECT_NE(repair.err.find("checksum line"), std::string::npos) << repair.err;
  EXPECT_TRUE(Snapshot(dir.Path()) == before);
}

// A set with recovery parts and a PAR2 set, with more files lost than its recovery parts
// rebuild: the PAR2 set rebuilds its parts, its recovery parts rebuild the lost recovery part,
// and the repair ends when every file matches its checksum line and its MD5; join --repair of a
// set protected by PAR2 alone rebuilds it first.
TEST_F(Par2CliTest, RepairUsesThePar2SetAndEndsWithEveryFileMatchingBoth) {
  const std::string source = MakeBytes(REPORT_SIZE, 6);
  SplitReport(dir, source, 2);
  ASSERT_EQ(RunCli(dir, {"protect", dir / "report.dlv", "--par2", "--recovery", "70%"}).status, 0);
  const std::map<std::string, std::string> whole = Snapshot(dir.Path());
  for (const char* name : {"report.d01", "report.d03", "report.d04", "report.r01"}) {
    fs::remove(dir / name);
  }
  const CliRun repair = RunCli(dir, {"repair", dir / "report.d02"});
  EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
  EXPECT_TRUE(Snapshot(dir.Path()) == whole);
  EXPECT_EQ(Sh(dir.Path(), "sha256sum -c --quiet report.sha256"), 0);
  EXPECT_EQ(Par2(dir.Path(), "verify report.par2"), 0);

  for (const char* name : {"report.r01", "report.r02", "report.sha256"}) {
    fs::remove(dir / name);
  }
  ASSERT_EQ(
      RunCli(dir, {"split", dir / "report.doc", "-s", "4", "-q", "-f", "--no-checksum"}).status, 0);
  fs::remove(dir / "report.d05");
  const CliRun join = RunCli(dir, {"join", "--repair", dir / "report.dlv", "-o", dir / "copy"});
  EXPECT_EQ(join.status, 0) << join.out << join.err;
  EXPECT_TRUE(ReadFile(dir / "copy") == source);
}

// A symbolic link at the PAR2 index's name is never read: verify says so, and repair given it
// writes nothing.
TEST_F(Par2CliTest, ALinkAtThePar2NameIsNotRead) {
  SplitReport(dir, MakeBytes(REPORT_SIZE, 8));
  fs::create_directory(dir / "elsewhere");
  WriteFile(dir / "elsewhere/report.doc", MakeBytes(REPORT_SIZE, 8));
  ASSERT_EQ(RunCli(dir, {"split", dir / "elsewhere/report.doc", "-s", "4", "-q"}).status, 0);
  ASSERT_EQ(RunCli(dir, {"protect", dir / "elsewhere/report.dlv", "--par2"}).status, 0);
  fs::create_symlink("elsewhere/report.par2", dir / "report.par2");
  fs::remove(dir / "report.d01");
  const CliRun verify = RunCli(dir, {"verify", dir / "report.dlv"});
  EXPECT_EQ(verify.status, 1);
  EXPECT_NE(verify.err.find("symbolic link"), std::string::npos) << verify.err;
  const CliRun repair = RunCli(dir, {"repair", dir / "report.par2"});
  EXPECT_EQ(repair.status, 1);
  EXPECT_FALSE(FileExists(dir / "report.d01"));
}

// A part renamed in the folder (a download saved as report(1).d02) is found by its content and
// put back under its name, with recovery parts (their record's block checksums find it) or with
// the checksum file alone; a copy that is not the part's bytes is never put back.
TEST(RenamedParts, ARenamedPartIsFoundByItsContentAndPutBack) {
  struct Case {
    const char* label;
    int recovery;
    bool alsoLose;    // report.d03 deleted too: more lost than the recovery parts rebuild alone
    bool damageCopy;  // the renamed copy has a changed byte
    int status;
  };
  const Case cases[] = {
      {"recovery parts", 1, true, false, 0},
      {"the checksum file alone", 0, false, false, 0},
      {"a damaged copy", 1, true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    SplitReport(dir, MakeBytes(REPORT_SIZE, 12), c.recovery);
    const std::map<std::string, std::string> whole = Snapshot(dir.Path());
    fs::rename(dir / "report.d02", dir / "report(1).d02");
    if (c.damageCopy) {
      FlipByte(dir / "report(1).d02", 50);
    }
    if (c.alsoLose) {
      fs::remove(dir / "report.d03");
    }
    const std::string copy = ReadFile(dir / "report(1).d02");
    const CliRun verify = RunCli(dir, {"verify", dir / "report.dlv"});
    EXPECT_EQ(verify.out.find("holds") != std::string::npos, !c.damageCopy) << verify.out;
    const CliRun repair = RunCli(dir, {"repair", dir / "report.dlv"});
    EXPECT_EQ(repair.status, c.status) << repair.out << repair.err;
    EXPECT_TRUE(ReadFile(dir / "report(1).d02") == copy);
    if (c.status == 0) {
      EXPECT_NE(repair.out.find("put back from"), std::string::npos) << repair.out;
      std::map<std::string, std::string> now = Snapshot(dir.Path());
      now.erase("report(1).d02");
      EXPECT_TRUE(now == whole);
    } else {
      EXPECT_FALSE(FileExists(dir / "report.d02"));
    }
  }
}

}  // namespace
}  // namespace kelvora::test
