// kelvora-cli on sets a part set cannot hold: numbered pieces for sources of 4 GiB and more,
// for more than 100 files, when asked for, and from standard input; each checked by sha256sum
// and rebuilt by cat and by the tool's own join.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "engine/sets/foreign_set.h"
#include "json_reader.h"
#include "tests/support/test_support.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;
using test::CliRun;
using test::FileExists;
using test::MakeBytes;
using test::RunCli;
using test::TempDir;
using test::WriteFile;

constexpr const char* WHY_PIECES =
    "written as numbered pieces: a .dlv set holds at most 100 files of less than 4 GiB in all";

// Runs `command` in `dir` through the shell; true when it exits 0.
bool Shell(const TempDir& dir, const std::string& command) {
  return std::system(("cd '" + dir.Path() + "' && " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// The pieces NAME.001 ... in number order, for the shell.
std::string PiecesInOrder(const std::string& name) {
  return "$(ls -v " + name + ".[0-9]*)";
}

struct PiecesCase {
  const char* label;
  std::size_t sourceSize;
  std::vector<std::string> options;
  std::size_t pieceCount;  // 0: a part set is written
  bool saysWhy;            // the message says why a part set was not written
};

void PrintTo(const PiecesCase& c, std::ostream* os) {
  *os << c.label;
}

class SplitLayoutTest : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(SplitLayoutTest, WritesAPartSetWhereOneHoldsTheSourceAndPiecesElsewhere) {
  const PiecesCase& c = GetParam();
  TempDir dir;
  const std::string data = MakeBytes(c.sourceSize, 7);
  WriteFile(dir / "data.bin", data);
  std::vector<std::string> args = {"split", dir / "data.bin"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const CliRun split = RunCli(dir, args);
  ASSERT_EQ(split.status, 0) << split.err;
  EXPECT_EQ(split.out.find(WHY_PIECES) != std::string::npos, c.saysWhy) << split.out;
  if (c.pieceCount == 0) {
    EXPECT_TRUE(FileExists(dir / "data.dlv"));
    EXPECT_FALSE(FileExists(dir / "data.bin.001"));
    return;
  }
  EXPECT_FALSE(FileExists(dir / "data.dlv"));
  const PieceNaming naming = NumberedPieceNaming("data.bin");
  EXPECT_TRUE(FileExists(dir / PieceName(naming, c.pieceCount).value()));
  EXPECT_FALSE(FileExists(dir / PieceName(naming, c.pieceCount + 1).value()));
  EXPECT_TRUE(Shell(dir, "sha256sum -c --quiet data.bin.sha256"));
  EXPECT_TRUE(Shell(dir, "cat " + PiecesInOrder("data.bin") + " | cmp - data.bin"));

  EXPECT_EQ(RunCli(dir, {"verify", dir / "data.bin.002"}).status, 0);
  const CliRun info = RunCli(dir, {"info", dir / "data.bin.001", "--json"});
  const std::optional<test::JsonValue> json = test::ParseJson(info.out);
  ASSERT_TRUE(json) << info.out;
  EXPECT_EQ((*json)["kind"].string, "numbered");
  EXPECT_EQ((*json)["part_count"].number, static_cast<double>(c.pieceCount));

  fs::rename(dir / "data.bin", dir / "original.bin");
  const CliRun join = RunCli(dir, {"join", dir / "data.bin.001"});
  ASSERT_EQ(join.status, 0) << join.err;
  EXPECT_TRUE(Shell(dir, "cmp data.bin original.bin"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitLayoutTest,
    ::testing::Values(
        PiecesCase{"fits_a_part_set", 1000000, {"--size", "100K"}, 0, false},
        PiecesCase{"hundred_and_three_pieces", 1030000, {"--size", "10000B"}, 103, true},
        PiecesCase{"pieces_asked_for", 1000000, {"--size", "100K", "--pieces"}, 10, false},
        PiecesCase{"ten_thousand_pieces", 52428800, {"--size", "5243B"}, 10000, true}),
    [](const ::testing::TestParamInfo<PiecesCase>& param) { return param.param.label; });

TEST(SplitLayout, InsistingOnAPartSetRefusesAsBefore) {
  TempDir dir;
  WriteFile(dir / "data.bin", MakeBytes(1030000, 3));
  const CliRun refused = RunCli(dir, {"split", dir / "data.bin", "--size", "10000B", "--dlv"});
  EXPECT_EQ(refused.status, 2) << refused.err;
  EXPECT_FALSE(FileExists(dir / "data.dlv"));
  EXPECT_FALSE(FileExists(dir / "data.bin.001"));
  const CliRun both =
      RunCli(dir, {"split", dir / "data.bin", "--size", "10000B", "--dlv", "--pieces"});
  EXPECT_EQ(both.status, 2);
}

TEST(SplitLayout, OutputFolderTakesTheSetUnderTheSourcesName) {
  TempDir dir;
  fs::create_directory(dir / "out");
  WriteFile(dir / "data.bin", MakeBytes(300000, 4));
  ASSERT_EQ(RunCli(dir, {"split", dir / "data.bin", "-s", "100K", "-o", dir / "out/", "-q"}).status,
            0);
  EXPECT_TRUE(FileExists(dir / "out/data.dlv"));
  ASSERT_EQ(
      RunCli(dir, {"split", dir / "data.bin", "-s", "100K", "--pieces", "-o", dir / "out/", "-q"})
          .status,
      0);
  EXPECT_TRUE(FileExists(dir / "out/data.bin.003"));
  EXPECT_TRUE(FileExists(dir / "out/data.bin.sha256"));
}

// Pieces all of one size may have lost a shorter last one, unless a checksum file counts them.
TEST(SplitLayout, WarnsOfALostLastPieceOnlyWithoutAChecksumFileToCountThem) {
  TempDir dir;
  WriteFile(dir / "even.bin", MakeBytes(3 * 10000, 7));
  ASSERT_EQ(RunCli(dir, {"split", dir / "even.bin", "--size", "10000B", "--pieces", "-q"}).status,
            0);
  fs::rename(dir / "even.bin", dir / "original.bin");
  const CliRun checked = RunCli(dir, {"join", dir / "even.bin.001", "-q"});
  ASSERT_EQ(checked.status, 0) << checked.err;
  EXPECT_EQ(checked.err, "");

  fs::remove(dir / "even.bin");
  const CliRun unchecked = RunCli(dir, {"join", dir / "even.bin.001", "-q", "--no-verify"});
  ASSERT_EQ(unchecked.status, 0) << unchecked.err;
  EXPECT_NE(unchecked.err.find("warning: every piece has the same size"), std::string::npos)
      << unchecked.err;
  EXPECT_EQ(test::ReadFile(dir / "even.bin"), test::ReadFile(dir / "original.bin"));
}

TEST(SplitLayout, RecoveryPartsServeUpTo10000Pieces) {
  TempDir dir;
  WriteFile(dir / "data.bin", MakeBytes(1030000, 5));
  const CliRun split =
      RunCli(dir, {"split", dir / "data.bin", "--size", "10000B", "--recovery", "3", "-q"});
  ASSERT_EQ(split.status, 0) << split.err;
  EXPECT_TRUE(FileExists(dir / "data.bin.r03"));
  fs::remove(dir / "data.bin.050");
  EXPECT_EQ(RunCli(dir, {"verify", dir / "data.bin.sha256"}).status, 1);
  EXPECT_EQ(RunCli(dir, {"repair", dir / "data.bin.sha256"}).status, 0);
  EXPECT_TRUE(Shell(dir, "sha256sum -c --quiet data.bin.sha256"));

  WriteFile(dir / "many.bin", "");
  fs::resize_file(dir / "many.bin", 10001 * 4096);  // sparse: refused before a byte is read
  const CliRun refused =
      RunCli(dir, {"split", dir / "many.bin", "--size", "4096B", "--recovery", "1"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("10000 pieces"), std::string::npos) << refused.err;
  EXPECT_FALSE(FileExists(dir / "many.bin.001"));
}

// Splits dir/name, made `pieces` × 4096 − 10 bytes long, into pieces of 4096 bytes with
// `recovery` (a share) recovery parts.
void SplitInSmallPieces(const TempDir& dir, const std::string& name, int pieces,
                        const std::string& recovery) {
  WriteFile(dir / name, MakeBytes(static_cast<std::size_t>(pieces) * 4096 - 10, pieces % 251));
  const CliRun split =
      RunCli(dir, {"split", dir / name, "--size", "4096B", "--recovery", recovery, "-q"});
  ASSERT_EQ(split.status, 0) << split.err;
}

// Removes `count` pieces of the set `name`: piece `first`, then every `step`th after it.
void RemovePieces(const TempDir& dir, const std::string& name, int count, int first, int step) {
  for (int i = 0; i < count; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, ".%03d", first + i * step);
    fs::remove(dir / (name + number));
  }
}

// A thousand pieces of the smallest size with 5% recovery parts lose fifty of them, wherever
// they are.
TEST(SplitLayout, AThousandPiecesWithFivePercentRecoveryComeBackFromFiftyLost) {
  TempDir dir;
  SplitInSmallPieces(dir, "tiny.bin", 1000, "5%");
  EXPECT_TRUE(FileExists(dir / "tiny.bin.r50"));
  EXPECT_FALSE(FileExists(dir / "tiny.bin.r51"));
  RemovePieces(dir, "tiny.bin", 50, 7, 19);
  EXPECT_EQ(RunCli(dir, {"verify", dir / "tiny.bin.sha256"}).status, 1);
  const CliRun repaired = RunCli(dir, {"repair", dir / "tiny.bin.001"});
  EXPECT_EQ(repaired.status, 0) << repaired.err;
  EXPECT_TRUE(Shell(dir, "sha256sum -c --quiet tiny.bin.sha256"));
  EXPECT_TRUE(Shell(dir, "cat " + PiecesInOrder("tiny.bin") + " | cmp - tiny.bin"));
}

// Runs the built tool in `dir` under a hard limit of `files` open files; its exit status, and
// what it wrote to standard error in *err.
int RunLimited(const TempDir& dir, int files, const std::string& args, std::string* err) {
  const std::string cli = KELVORA_CLI_PATH;
  const int status = std::system(
      ("cd '" + dir.Path() + "' && prlimit --nofile=" + std::to_string(files) + ":" +
       std::to_string(files) + " '" + cli + "' " + args + " >/dev/null 2>limited-err.txt")
          .c_str());
  *err = test::ReadFile(dir / "limited-err.txt");
  fs::remove(dir / "limited-err.txt");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// More pieces and recovery parts than the system lets the tool open at once (the hard limit, so
// it cannot be raised): verify and repair still read every file, a batch at a time, and the
// repair is byte for byte. With fewer descriptors than the lost files need to be rewritten at
// once, the repair fails saying so, and changes nothing.
TEST(SplitLayout, VerifyAndRepairWithFewerOpenFilesAllowedThanTheSetHas) {
  TempDir dir;
  SplitInSmallPieces(dir, "many.bin", 330, "10%");
  ASSERT_TRUE(FileExists(dir / "many.bin.330"));
  ASSERT_TRUE(FileExists(dir / "many.bin.r33"));
  RemovePieces(dir, "many.bin", 30, 4, 11);                  // thirty gone, spread over the set
  std::string bytes = test::ReadFile(dir / "many.bin.002");  // and one damaged
  bytes[100] = static_cast<char>(bytes[100] ^ 1);
  WriteFile(dir / "many.bin.002", bytes);
  fs::rename(dir / "many.bin", dir / "original.bin");  // the join writes it again

  std::string err;
  EXPECT_EQ(RunLimited(dir, 64, "verify many.bin.sha256", &err), 1) << err;
  // 31 files to rewrite, each held open until all are put in place, do not fit in 32.
  EXPECT_EQ(RunLimited(dir, 32, "repair many.bin.sha256", &err), 1);
  EXPECT_NE(err.find("open files"), std::string::npos) << err;
  EXPECT_FALSE(FileExists(dir / "many.bin.004"));
  EXPECT_EQ(test::ReadFile(dir / "many.bin.002"), bytes);

  // Each file rewritten holds two descriptors to the end: 62, leaving a few dozen to read 363.
  EXPECT_EQ(RunLimited(dir, 96, "repair many.bin.sha256", &err), 0) << err;
  EXPECT_TRUE(Shell(dir, "sha256sum -c --quiet --ignore-missing many.bin.sha256"));
  EXPECT_EQ(RunLimited(dir, 64, "verify many.bin.sha256", &err), 0) << err;
  EXPECT_EQ(RunLimited(dir, 64, "join many.bin.001", &err), 0) << err;
  EXPECT_TRUE(Shell(dir, "cmp many.bin original.bin && sha256sum -c --quiet many.bin.sha256"));
}

TEST(SplitStream, ReadsStandardInputToItsEnd) {
  TempDir dir;
  WriteFile(dir / "source", MakeBytes(3000000, 9));
  const std::string cli = KELVORA_CLI_PATH;
  ASSERT_TRUE(Shell(dir, "cat source | '" + cli + "' split - --size 1M --output tape.tar"));
  EXPECT_TRUE(FileExists(dir / "tape.tar.003"));
  EXPECT_FALSE(FileExists(dir / "tape.tar.004"));
  EXPECT_TRUE(Shell(dir, "sha256sum -c --ignore-missing --quiet tape.tar.sha256"));
  EXPECT_TRUE(Shell(dir, "cat " + PiecesInOrder("tape.tar") + " | cmp - source"));
  const CliRun join = RunCli(dir, {"join", dir / "tape.tar.002"});
  ASSERT_EQ(join.status, 0) << join.err;
  EXPECT_TRUE(Shell(dir, "cmp tape.tar source"));

  // The size of a stream is not known, and its pieces need a name.
  EXPECT_EQ(std::system(("cd '" + dir.Path() + "' && cat source | '" + cli +
                         "' split - --parts 3 --output p 2>/dev/null")
                            .c_str()),
            2 << 8);
  EXPECT_EQ(std::system(("cd '" + dir.Path() + "' && cat source | '" + cli +
                         "' split - --size 1M 2>/dev/null")
                            .c_str()),
            2 << 8);
  EXPECT_FALSE(FileExists(dir / "p.001"));
}

}  // namespace
}  // namespace kelvora
