// kelvora-cli split as a GNU split user meets it: pieces cut by lines as split -l, -C and -n l/N
// cut them, pieces given to a command, coreutils' units, what a failed or stopped split leaves,
// and the commands its success message gives for checking and rebuilding without this program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/arguments.h"
#include "cli/command_table.h"
#include "cli/signals.h"
#include "cli_runner.h"
#include "engine/fs/file_io.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace kelvora {
namespace {

namespace fs = std::filesystem;
using test::CliRun;
using test::FileExists;
using test::MakeBytes;
using test::ReadFile;
using test::RunCli;
using test::TempDir;
using test::WriteFile;

// Runs `command` in `dir` through the shell; its exit status.
int Shell(const TempDir& dir, const std::string& command) {
  const int status = std::system(("cd '" + dir.Path() + "' && " + command).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The contents of the regular files in `folder` whose names start with `prefix` and are not
// `except`, in name order.
std::vector<std::string> ContentsOf(const std::string& folder, const std::string& prefix,
                                    const std::vector<std::string>& except = {}) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name.starts_with(prefix) && std::find(except.begin(), except.end(), name) == except.end()) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> contents;
  for (const std::string& name : names) {
    contents.push_back(ReadFile(folder + "/" + name));
  }
  return contents;
}

// A text with short lines, lines longer than any size below, and no final newline.
std::string LongLinedText(char separator) {
  std::string text;
  for (int line = 0; line < 120; ++line) {
    const std::size_t length = line % 17 == 3 ? 700 : line % 29 == 5 ? 5000 : 5 + line % 40;
    for (std::size_t k = 0; k < length; ++k) {
      text += static_cast<char>('a' + (line + k) % 26);
    }
    text += separator;
  }
  return text + "the last line, with no line end";
}

// Pieces cut by lines are the pieces GNU split writes for the same file, byte for byte, and
// their checksum file checks with sha256sum.
TEST(SplitByLines, GivesThePiecesGnuSplitGives) {
  if (!FileExists("/usr/bin/split")) {
    GTEST_SKIP() << "no GNU split here";
  }
  struct Case {
    std::vector<std::string> ours;
    std::string gnu;
    char separator;
  };
  const Case cases[] = {
      {{"--lines", "1"}, "-l 1", '\n'},
      {{"--lines", "7"}, "-l 7", '\n'},
      {{"-l", "500"}, "-l 500", '\n'},
      {{"--line-bytes", "100B"}, "-C 100", '\n'},
      {{"--line-bytes", "1K"}, "-C 1K", '\n'},
      {{"--line-bytes", "6000B"}, "-C 6000", '\n'},
      {{"--parts", "l/1"}, "-n l/1", '\n'},
      {{"--parts", "l/3"}, "-n l/3", '\n'},
      {{"--parts", "l/40"}, "-n l/40", '\n'},
      {{"--parts", "l/150"}, "-n l/150", '\n'},
      {{"--lines", "4", "--separator", "\\0"}, "-l 4 -t '\\0'", '\0'},
      {{"--line-bytes", "300B", "-t", ";"}, "-C 300 -t ';'", ';'},
      {{"--parts", "l/9", "-t", "\\0"}, "-n l/9 -t '\\0'", '\0'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gnu);
    TempDir dir;
    const std::string text = LongLinedText(c.separator);
    WriteFile(dir / "log.txt", text);
    fs::create_directory(dir / "gnu");
    ASSERT_EQ(Shell(dir, "cd gnu && /usr/bin/split " + c.gnu + " ../log.txt"), 0);
    std::vector<std::string> args = {"split", dir / "log.txt"};
    args.insert(args.end(), c.ours.begin(), c.ours.end());
    const CliRun run = RunCli(dir, args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> ours = ContentsOf(dir.Path(), "log.txt.", {"log.txt.sha256"});
    EXPECT_EQ(ours, ContentsOf(dir / "gnu", "x"));
    EXPECT_EQ(Shell(dir, "sha256sum -c --quiet log.txt.sha256"), 0);
    EXPECT_EQ(Shell(dir, "cat log.txt.[0-9][0-9][0-9] | cmp -s - log.txt"), 0);
    fs::rename(dir / "log.txt", dir / "original.txt");
    const CliRun join = RunCli(dir, {"join", dir / "log.txt.001"});
    ASSERT_EQ(join.status, 0) << join.err;
    EXPECT_TRUE(ReadFile(dir / "log.txt") == text);
  }
}

// Sizes read as coreutils reads them: K, M, G, T powers of 1024, KB, MB, GB, TB of 1000.
TEST(SplitSizes, TakeCoreutilsUnits) {
  TempDir dir;
  WriteFile(dir / "big.bin", "");
  fs::resize_file(dir / "big.bin", 25000000);  // sparse
  struct Case {
    const char* size;
    std::uint64_t firstPiece;
  };
  for (const Case& c : {Case{"10MB", 10000000}, Case{"10M", 10485760}, Case{"8000KB", 8000000},
                        Case{"0.01GB", 10000000}, Case{"9MiB", 9437184}, Case{"1T", 25000000},
                        Case{"1TB", 25000000}, Case{"2000", 2048000}}) {
    SCOPED_TRACE(c.size);
    const CliRun run =
        RunCli(dir, {"split", dir / "big.bin", "--pieces", "-s", c.size, "-f", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::SizeOf(dir / "big.bin.001"), c.firstPiece);
  }
}

// --parts N takes any count when the pieces are numbered.
TEST(SplitSizes, AnyCountOfNumberedPieces) {
  TempDir dir;
  WriteFile(dir / "data.bin", MakeBytes(300000, 4));
  const CliRun run = RunCli(dir, {"split", dir / "data.bin", "--parts", "250"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(FileExists(dir / "data.bin.250"));
  EXPECT_FALSE(FileExists(dir / "data.bin.251"));
  EXPECT_EQ(Shell(dir, "sha256sum -c --quiet data.bin.sha256"), 0);
  const CliRun one = RunCli(dir, {"split", dir / "data.bin", "--parts", "1", "--pieces", "-f"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(ReadFile(dir / "data.bin.001"), MakeBytes(300000, 4));
  EXPECT_FALSE(FileExists(dir / "data.bin.002"));
}

// The message's rebuild command takes every piece in order and nothing else, for any count and a
// name with a space; the .dlv one rebuilds a part set; the check command passes.
TEST(SplitMessage, RebuildsWithoutKelvoraForAnyCount) {
  struct Case {
    std::vector<std::string> options;
    std::size_t size;
  };
  for (const Case& c : {Case{{"--pieces", "-s", "4096B", "--recovery", "2"}, 1001 * 4096 + 7},
                        Case{{"--pieces", "-s", "4096B"}, 5 * 4096},
                        Case{{"-s", "4096B", "--recovery", "1"}, 20 * 4096 + 3}}) {
    TempDir dir;
    const std::string data = MakeBytes(c.size, 8);
    WriteFile(dir / "movie night.mkv", data);
    std::vector<std::string> args = {"split", dir / "movie night.mkv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliRun run = RunCli(dir, args);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lineAfter = [&](const std::string& label) {
      const std::size_t at = run.out.find(label);
      return at == std::string::npos
                 ? std::string()
                 : run.out.substr(at + label.size(), run.out.find('\n', at) - at - label.size());
    };
    EXPECT_NE(run.out.find("checksum file "), std::string::npos) << run.out;
    const bool recovery =
        std::find(c.options.begin(), c.options.end(), "--recovery") != c.options.end();
    EXPECT_EQ(run.out.find("recovery part") != std::string::npos, recovery) << run.out;
    const std::string check = lineAfter("check in that folder:   ");
    const std::string rebuild = lineAfter("rebuild in that folder: ");
    ASSERT_FALSE(rebuild.empty()) << run.out;
    EXPECT_EQ(Shell(dir, check + " > /dev/null"), 0) << check;
    fs::rename(dir / "movie night.mkv", dir / "original");
    EXPECT_EQ(Shell(dir, rebuild), 0) << rebuild;
    EXPECT_TRUE(ReadFile(dir / "movie night.mkv") == data) << rebuild;
  }
}

// Each piece goes to its own command with FILE set, and the checksum file lists the bytes each
// command was given; the name reaches the command through the environment only.
TEST(SplitFilter, GivesEachPieceToTheCommand) {
  TempDir dir;
  const std::string text = LongLinedText('\n');
  const std::string name = "a $(touch pwned) b.txt";
  WriteFile(dir / name, text);
  const CliRun run =
      RunCli(dir, {"split", dir / name, "--lines", "20", "--filter", "gzip > \"$FILE.gz\""});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(FileExists(dir / "pwned"));
  EXPECT_FALSE(FileExists(dir / (name + ".001")));
  EXPECT_TRUE(FileExists(dir / (name + ".007.gz")));  // 121 lines, 20 a piece
  EXPECT_FALSE(FileExists(dir / (name + ".008.gz")));
  EXPECT_EQ(Shell(dir, "zcat 'a $(touch pwned) b.txt'.0*.gz | cmp -s - 'a $(touch pwned) b.txt'"),
            0);
  // A source a .dlv set would hold goes to the command as numbered pieces all the same.
  WriteFile(dir / "small.bin", MakeBytes(20000, 3));
  const CliRun small =
      RunCli(dir, {"split", dir / "small.bin", "-s", "8K", "--filter", "cat > \"$FILE.copy\""});
  ASSERT_EQ(small.status, 0) << small.err;
  EXPECT_FALSE(FileExists(dir / "small.dlv"));
  EXPECT_EQ(Shell(dir, "cat small.bin.00?.copy | cmp -s - small.bin"), 0);
  // Each piece's line checks against what its command wrote out again.
  EXPECT_EQ(Shell(dir,
                  "for f in 'a $(touch pwned) b.txt'.0*.gz; do zcat \"$f\" > \"${f%.gz}\"; "
                  "done && sha256sum -c --quiet 'a $(touch pwned) b.txt.sha256'"),
            0);
}

// A command that fails stops the split with its status; one that closes its input early is
// reported (a broken pipe), not taken for success.
TEST(SplitFilter, StopsAtACommandThatFails) {
  TempDir dir;
  WriteFile(dir / "data.bin", MakeBytes(3000000, 2));
  const CliRun failing = RunCli(dir, {"split", dir / "data.bin", "--pieces", "-s", "1M", "--filter",
                                      "cat >/dev/null; exit 3"});
  EXPECT_EQ(failing.status, 3);
  EXPECT_NE(failing.err.find("FILE='" + (dir / "data.bin.001") +
                             "': the --filter command exited with status 3"),
            std::string::npos)
      << failing.err;
  EXPECT_FALSE(FileExists(dir / "data.bin.sha256"));
  const CliRun early = RunCli(dir, {"split", dir / "data.bin", "--pieces", "-s", "1M", "--filter",
                                    "head -c 10 >/dev/null"});
  EXPECT_EQ(early.status, 1);
  EXPECT_NE(early.err.find("Broken pipe"), std::string::npos) << early.err;
  EXPECT_FALSE(FileExists(dir / "data.bin.sha256"));
}

// kelvora-cli started with standard input a pipe that the test writes to.
class StreamSplit {
 public:
  StreamSplit(const TempDir& dir, const std::vector<std::string>& args) {
    int ends[2] = {-1, -1};
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    m_input = ends[1];
    std::vector<std::string> storage;
    std::vector<char*> pointers = test::CommandLine(args, storage);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(posix_spawn(&m_pid, KELVORA_CLI_PATH, &actions, nullptr, pointers.data(), environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[0]);
  }
  ~StreamSplit() {
    if (m_input >= 0) {
      ::close(m_input);
    }
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      static_cast<void>(Wait());
    }
  }
  void Write(const std::string& data) const {
    ASSERT_EQ(::write(m_input, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  }
  void Signal(int signal) const { ::kill(m_pid, signal); }
  void CloseInput() {
    ::close(m_input);
    m_input = -1;
  }
  // The exit status, or -1 when the split has not ended within a minute (then killed).
  int Wait() {
    for (int tenth = 0; tenth < 600; ++tenth) {
      int status = 0;
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
  }

 private:
  pid_t m_pid = -1;
  int m_input = -1;
};

// Waits until `path` exists: the split has begun.
bool AppearsSoon(const std::string& path) {
  for (int tenth = 0; tenth < 300 && !FileExists(path); ++tenth) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return FileExists(path);
}

// A stop while the stream brings nothing ends the split at once with the stop's status; the
// pieces keep what came, for cat, and a join refuses them, saying what they hold.
TEST(SplitStream, StopWhileIdleKeepsThePiecesMarkedIncomplete) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    const std::string data = MakeBytes(1500000, 3);
    StreamSplit split(dir, {"split", "-", "-s", "1M", "-o", dir / "tape.tar"});
    ASSERT_TRUE(AppearsSoon(dir / "tape.tar.incomplete"));
    split.Write(data);
    // Read to its last byte: the second piece holds what is past the first.
    for (int tenth = 0; tenth < 300 && !FileExists(dir / "tape.tar.002"); ++tenth) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    split.Signal(signal);
    EXPECT_EQ(split.Wait(), 128 + signal);  // the input is still open and silent
    const std::string err = ReadFile(dir / "stderr.txt");
    EXPECT_NE(err.find("marks them incomplete"), std::string::npos) << err;
    EXPECT_EQ(ReadFile(dir / "tape.tar.001") + ReadFile(dir / "tape.tar.002"), data);
    EXPECT_FALSE(FileExists(dir / "tape.tar.sha256"));
    const CliRun join = RunCli(dir, {"join", dir / "tape.tar.001", "-o", dir / "out"});
    EXPECT_EQ(join.status, 1);
    EXPECT_NE(join.err.find("incomplete"), std::string::npos) << join.err;
    EXPECT_NE(join.err.find("they hold 1500000 bytes"), std::string::npos) << join.err;
    EXPECT_FALSE(FileExists(dir / "out"));
  }
}

// A stream that ends is whole as far as it went: no mark is left once every piece is written,
// and the join gives back what came.
TEST(SplitStream, AStreamThatEndsLeavesNoMark) {
  TempDir dir;
  const std::string data = MakeBytes(100000, 6);
  StreamSplit split(dir, {"split", "-", "-s", "1M", "-o", dir / "tape.tar"});
  ASSERT_TRUE(AppearsSoon(dir / "tape.tar.incomplete"));
  split.Write(data);
  split.CloseInput();
  EXPECT_EQ(split.Wait(), 0);
  EXPECT_FALSE(FileExists(dir / "tape.tar.incomplete"));
  const CliRun join = RunCli(dir, {"join", dir / "tape.tar.001"});
  ASSERT_EQ(join.status, 0) << join.err;
  EXPECT_TRUE(ReadFile(dir / "tape.tar") == data);
}

using test::RaisingStream;
using test::WriteAndMaybeRaise;

// A stop during a file's split leaves only the source, and says what it removed.
TEST(SplitStop, LeavesOnlyTheSource) {
  struct Case {
    const char* label;
    LayoutRequest layout;
    std::optional<LineCut> lines;
  };
  for (const Case& c :
       {Case{"pieces", LayoutRequest::Pieces, std::nullopt},
        Case{"part set", LayoutRequest::PartSet, std::nullopt},
        Case{"lines", LayoutRequest::Fitting, LineCut{LineRule::Lines, 1000, '\n'}}}) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    std::string text;
    while (text.size() < 3000000) {
      text += "a line of a log with a number " + std::to_string(text.size()) + "\n";
    }
    WriteFile(dir / "big.log", text);
    cli::Arguments split;
    split.command = cli::Command::Split;
    split.path = dir / "big.log";
    split.layout = c.layout;
    split.lines = c.lines;
    if (!c.lines) {
      split.partSize = 102400;
    }
    RaisingStream raising{SIGTERM, false, {}};
    std::FILE* err = ::fopencookie(&raising, "w", {nullptr, WriteAndMaybeRaise, nullptr, nullptr});
    std::setvbuf(err, nullptr, _IONBF, 0);
    cli::Console console;
    console.err = err;
    console.out = std::fopen("/dev/null", "w");
    console.showProgress = true;
    const int status = cli::RunCommand(split, console);
    ::fclose(err);
    std::fclose(console.out);
    cli::ClearStopSignal();
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_NE(raising.text.find("stopped by SIGTERM; removed what it wrote ("), std::string::npos)
        << raising.text;
    EXPECT_EQ(ListDirectory(dir.Path()), std::vector<std::string>{"big.log"});
  }
}

// A full file system: a file's split removes what it wrote; a stream's pieces are kept, marked,
// and a join refuses them.
TEST(SplitFullDisk, LeavesNothingThatJoins) {
  TempDir dir;
  test::TinyFileSystem tiny(dir, 20 * 1024);
  if (!tiny.Mounted()) {
    GTEST_SKIP() << "cannot mount a small file system here";
  }
  const std::string data = MakeBytes(50 * 1024 * 1024, 5);
  WriteFile(dir / "big.bin", data);
  for (const char* layout : {"--pieces", "--dlv"}) {
    SCOPED_TRACE(layout);
    const std::string out =
        tiny.Path() + (std::string(layout) == "--dlv" ? "/big.dlv" : "/big.bin");
    const CliRun split = RunCli(dir, {"split", dir / "big.bin", layout, "-s", "5M", "-o", out});
    EXPECT_EQ(split.status, 1);
    EXPECT_NE(split.err.find("No space left on device; removed what it wrote"), std::string::npos)
        << split.err;
    EXPECT_TRUE(ListDirectory(tiny.Path()).empty() ||
                ListDirectory(tiny.Path()) == std::vector<std::string>{"lost+found"});
  }
  const int status = Shell(dir, "'" + std::string(KELVORA_CLI_PATH) + "' split - -s 5M -o '" +
                                    tiny.Path() + "/tape' < big.bin 2> err.txt");
  EXPECT_EQ(status, 1);
  EXPECT_NE(ReadFile(dir / "err.txt").find("marks them incomplete"), std::string::npos);
  EXPECT_TRUE(FileExists(tiny.Path() + "/tape.incomplete"));
  const CliRun join = RunCli(dir, {"join", tiny.Path() + "/tape.001", "-o", dir / "joined"});
  EXPECT_EQ(join.status, 1);
  EXPECT_NE(join.err.find("incomplete"), std::string::npos) << join.err;
  EXPECT_FALSE(FileExists(dir / "joined"));
  EXPECT_EQ(Shell(dir, "cat '" + tiny.Path() + "'/tape.0* | cmp -s - big.bin; test $? = 1"), 0);
}

// The source is opened once (twice with recovery parts, for the encoder's own reads).
TEST(SplitOpens, OpensTheSourceOnceOrTwice) {
  if (!FileExists("/usr/bin/strace")) {
    GTEST_SKIP() << "no strace here";
  }
  struct Case {
    std::vector<std::string> options;
    int most;
  };
  for (const Case& c :
       {Case{{"-s", "100"}, 1}, Case{{"-s", "100", "--recovery", "2"}, 2},
        Case{{"--pieces", "-s", "100"}, 1}, Case{{"--pieces", "-s", "100", "--recovery", "2"}, 1},
        Case{{"--lines", "100"}, 1}}) {
    TempDir dir;
    WriteFile(dir / "src.bin", MakeBytes(300000, 1));
    std::string command = "strace -f -qq -e trace=openat -o trace.txt '" +
                          std::string(KELVORA_CLI_PATH) + "' split src.bin -q";
    for (const std::string& option : c.options) {
      command += " " + option;
    }
    ASSERT_EQ(Shell(dir, command), 0) << command;
    const std::string trace = ReadFile(dir / "trace.txt");
    int opens = 0;
    for (std::size_t at = trace.find("src.bin\""); at != std::string::npos;
         at = trace.find("src.bin\"", at + 1)) {
      ++opens;
    }
    EXPECT_GE(opens, 1) << command;
    EXPECT_LE(opens, c.most) << command << "\n" << trace;
  }
}

}  // namespace
}  // namespace kelvora
