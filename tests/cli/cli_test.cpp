// kelvora-cli: its size argument, and the built binary driven end to end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/signals.h"
#include "engine/inspect.h"
#include "engine/messages.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace kelvora::cli {
namespace {

namespace fs = std::filesystem;
using test::FileExists;
using test::MakeBytes;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(ParsePartSize, ReadsNumberAndUnit) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> bytes;
  };
  const Case cases[] = {
      {"100", 102400},       {"39.0625", 40000},
      {"4", 4096},           {"100K", 102400},
      {"100kb", 102400},     {"500KB", 512000},
      {"1M", 1048576},       {"1.25M", 1310720},
      {"1.25mb", 1310720},   {"4096B", 4096},
      {"4096b", 4096},       {"0.5B", 0},
      {"1.0001K", 1024},     {"0", 0},
      {"", std::nullopt},    {"K", std::nullopt},
      {"-5", std::nullopt},  {"+5", std::nullopt},
      {"12Q", std::nullopt}, {"1 M", std::nullopt},
      {"1e3", std::nullopt}, {"inf", std::nullopt},
      {"nan", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParsePartSize(c.text), c.bytes) << '"' << c.text << '"';
  }
}

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the built kelvora-cli with `args`, its output and errors captured in files of `dir`.
CliRun RunCli(const TempDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {KELVORA_CLI_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) {
    pointers.push_back(arg.data());
  }
  pointers.push_back(nullptr);
  const std::string outPath = dir / "stdout.txt";
  const std::string errPath = dir / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = 0;
  CliRun run;
  if (posix_spawn(&pid, KELVORA_CLI_PATH, &actions, nullptr, pointers.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = ReadFile(outPath);
  run.err = ReadFile(errPath);
  return run;
}

TEST(KelvoraCli, SplitsReportsAndJoinsBackByteForByte) {
  TempDir dir;
  const std::string source = MakeBytes(254800);
  WriteFile(dir / "data.bin", source);

  const CliRun split = RunCli(dir, {"split", dir / "data.bin", "--size", "100"});
  ASSERT_EQ(split.status, 0) << split.err;
  EXPECT_EQ(split.out, SplitDoneMessage(dir / "data.bin", 3) + "\n");
  EXPECT_EQ(split.err, "");  // no progress bar when standard error is not a terminal
  EXPECT_EQ(test::SizeOf(dir / "data.dlv"), 102400u);

  const CliRun info = RunCli(dir, {"info", dir / "data.dlv"});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("Stored extension: bin\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Part count:       3\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Rebuilt file:     " + (dir / "data.bin") + "\n"), std::string::npos);
  EXPECT_NE(info.out.find("Part size:        102400 bytes (100.00 KB)\n"), std::string::npos);
  EXPECT_NE(info.out.find("Rebuilt size:     254800 bytes (248.83 KB)\n"), std::string::npos);
  EXPECT_NE(info.out.find("present  " + (dir / "data.d02") + "\n"), std::string::npos);

  fs::rename(dir / "data.bin", dir / "original.bin");
  const CliRun join = RunCli(dir, {"join", dir / "data.dlv"});
  ASSERT_EQ(join.status, 0) << join.err;
  EXPECT_EQ(join.out, "3 files successfully joined\n");
  EXPECT_TRUE(ReadFile(dir / "data.bin") == source);

  const CliRun joinElsewhere =
      RunCli(dir, {"join", dir / "data.dlv", "-o", dir / "copy.bin", "-q"});
  ASSERT_EQ(joinElsewhere.status, 0) << joinElsewhere.err;
  EXPECT_EQ(joinElsewhere.out, "");
  EXPECT_TRUE(ReadFile(dir / "copy.bin") == source);
}

TEST(KelvoraCli, ExitsWithTwoOnWrongUsage) {
  TempDir dir;
  WriteFile(dir / "data.bin", MakeBytes(10000));
  const std::vector<std::vector<std::string>> usages = {
      {},
      {"cut", dir / "data.bin"},
      {"split", dir / "data.bin"},
      {"split", dir / "data.bin", "--size", "12Q"},
      {"split", dir / "data.bin", "--size", "-5"},
      {"join"},
      {"info", dir / "data.dlv", "extra"},
      {"split", dir / "data.bin", "--size", "4", "--recovery", "x"},
      {"split", dir / "data.bin", "--size", "4", "--recovery", "2", "--no-checksum"},
      {"split", dir / "data.bin", "--size", "4", "--recovery", "100"},
      {"verify"},
  };
  for (const auto& args : usages) {
    const CliRun run = RunCli(dir, args);
    EXPECT_EQ(run.status, 2) << (args.empty() ? "(none)" : args[0]) << ": " << run.err;
    EXPECT_NE(run.err, "");
  }
  EXPECT_FALSE(FileExists(dir / "data.dlv"));
}

TEST(KelvoraCli, ShowsVersionAndHelp) {
  TempDir dir;
  const CliRun version = RunCli(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "1.0.0.1\n");
  const CliRun help = RunCli(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("split"), std::string::npos);
}

TEST(KelvoraCli, ReportsRefusalsAndFailuresWithTheProgramsTexts) {
  TempDir dir;
  WriteFile(dir / "data.bin", MakeBytes(254800));
  WriteFile(dir / "small.bin", MakeBytes(4095));
  WriteFile(dir / "big.bin", MakeBytes(409592));  // 101 parts of 4096 bytes
  WriteFile(dir / "plain.dlv", "not a head part");
  test::SplitIntoSet(dir.Path(), "gappy", 254800, 102400);
  fs::remove(dir / "gappy.d01");
  fs::remove(dir / "gappy.doc");
  test::SplitIntoSet(dir.Path(), "short", 254800, 102400);
  fs::resize_file(dir / "short.d01", 1000);
  const std::string shortText =
      WrongPartSizeMessage(WrongSizedPart{dir / "short.d01", 1000, 102400});
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"split", dir / "data.bin", "--size", "4095B"}, "Specified Size must be greater than 4K"},
      {{"split", dir / "big.bin", "--size", "4"}, "Number of Output files shouldnt exceed 100"},
      {{"split", dir / "data.bin", "--size", "100", "-o", dir / "out.txt"},
       "Invalid File Extension.Please make it .Dlv"},
      {{"split", dir / "data.bin", "--size", "300"},
       "Specified filesize should be less than original filesize shouldnt it?"},
      {{"split", dir / "small.bin", "--size", "1"},
       "Cannot Split file having size less than 4KB (4096 bytes)"},
      {{"split", dir / "missing.bin", "--size", "100"}, "Selected File not found"},
      {{"split", dir.Path(), "--size", "100"}, MessageFor(SourceProbeOutcome::NotRegular)},
      {{"split", dir / "data.bin", "--size", "100", "-o", dir / "missing/x.dlv"},
       MessageFor(SplitOutcome::OutputNotCreated)},
      {{"info", dir / "missing.dlv"}, "File not found"},
      {{"info", dir / "plain.dlv"}, "Invalid file Format"},
      {{"info", dir / "gappy.dlv"}, PartsMissingMessage(1, dir / "gappy.doc")},
      {{"join", dir / "gappy.dlv"}, PartsMissingMessage(1, dir / "gappy.doc")},
      {{"join", dir / "plain.dlv"}, "Invalid file Format"},
      {{"info", dir / "short.dlv"}, shortText},
      {{"join", dir / "short.dlv"}, shortText},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli(dir, c.args);
    EXPECT_EQ(run.status, 1) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(run.err, c.message + "\n") << c.args[0] << " " << c.args[1];
  }
  EXPECT_FALSE(FileExists(dir / "data.dlv"));
  EXPECT_FALSE(FileExists(dir / "big.dlv"));
  EXPECT_FALSE(FileExists(dir / "gappy.doc"));
  EXPECT_EQ(test::SizeOf(dir / "short.doc"), 254800u);
}

TEST(KelvoraCli, InfoGivesTheRebuiltSizeBeyondFourGigabytes) {
  TempDir dir;
  WriteFile(dir / "big.dlv", test::MakeHeadPart("bin", 2, ""));
  fs::resize_file(dir / "big.dlv", 4294967295u);  // sparse
  WriteFile(dir / "big.d01", MakeBytes(100));
  const CliRun info = RunCli(dir, {"info", dir / "big.dlv"});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("Rebuilt size:     4294967386 bytes (4194304.09 KB)\n"),
            std::string::npos)
      << info.out;
}

// A stream that raises `signal` when the progress bar is drawn for the `atDraw`th time.
struct RaisingStream {
  int signal;
  int atDraw;
  int draws = 0;
  std::string text;
};

ssize_t WriteAndMaybeRaise(void* cookie, const char* data, std::size_t size) {
  auto* stream = static_cast<RaisingStream*>(cookie);
  stream->text.append(data, size);
  if (std::string_view(data, size).find('\r') != std::string_view::npos &&
      ++stream->draws == stream->atDraw) {
    std::raise(stream->signal);
  }
  return static_cast<ssize_t>(size);
}

// SIGINT, SIGTERM and SIGHUP stop a split or a join at its next block: the head part is left
// unsigned, the output path as it was, and the status says which signal it was.
TEST(KelvoraCli, StopsOnSignalLeavingNothingThatJoinsWrongly) {
  InstallStopSignals();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    const std::string source = MakeBytes(1000000, 3);
    WriteFile(dir / "data.bin", source);
    RaisingStream raising{signal, 3, 0, {}};
    std::FILE* err = ::fopencookie(&raising, "w", {nullptr, WriteAndMaybeRaise, nullptr, nullptr});
    std::setvbuf(err, nullptr, _IONBF, 0);
    Console console;
    console.err = err;
    console.showProgress = true;
    EXPECT_EQ(RunSplit(dir / "data.bin", 102400, "", console), 128 + signal);
    EXPECT_EQ(InspectPartSet(dir / "data.dlv").outcome, InspectionOutcome::BadSignature);
    EXPECT_NE(raising.text.find(std::string(MessageFor(SplitOutcome::Cancelled)) + "\n"),
              std::string::npos);
    ::fclose(err);
    ClearStopSignal();

    test::SplitIntoSet(dir.Path(), "set", 1000000, 102400);
    WriteFile(dir / "set.doc", "what was there");
    raising.draws = 0;
    raising.text.clear();
    err = ::fopencookie(&raising, "w", {nullptr, WriteAndMaybeRaise, nullptr, nullptr});
    std::setvbuf(err, nullptr, _IONBF, 0);
    console.err = err;
    EXPECT_EQ(RunJoin(dir / "set.dlv", "", console), 128 + signal);
    EXPECT_EQ(ReadFile(dir / "set.doc"), "what was there");
    EXPECT_NE(raising.text.find(std::string(MessageFor(JoinOutcome::Cancelled)) + "\n"),
              std::string::npos);
    ::fclose(err);
    ClearStopSignal();
  }
}

}  // namespace
}  // namespace kelvora::cli
