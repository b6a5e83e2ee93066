// kelvora-cli as a shell user meets it: exit statuses, quoted names, its own words for a bad
// option, help for each command, several files to info, and a standard output that fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "cli/command_table.h"
#include "cli_runner.h"
#include "json_reader.h"
#include "tests/support/test_support.h"

namespace kelvora::cli {
namespace {

namespace fs = std::filesystem;
using test::CliRun;
using test::CLOSED_STDOUT;
using test::Describe;
using test::MakeBytes;
using test::RunCli;
using test::TempDir;
using test::WriteFile;

// One rule for every exit status: 0 done, 1 the operation failed or files are missing, 2 the
// command line is wrong, whatever part of it (the command, an option, a value, a rule between
// options, or a value the file given cannot take).
TEST(KelvoraCliExitStatus, FollowsOneRuleForEveryCase) {
  TempDir dir;
  test::SplitIntoSet(dir.Path(), "set", 254800, 102400);
  WriteFile(dir / "data.bin", MakeBytes(254800));
  WriteFile(dir / "small.bin", MakeBytes(4095));
  const std::string d = dir.Path() + "/";
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"--help"}, 0},
      {{"--version"}, 0},
      {{"verify", "--help"}, 0},
      {{"info", d + "set.d01"}, 0},
      {{"info", d + "set.dlv", d + "set.d02", "--json"}, 0},
      {{"split", d + "data.bin", "-n", "3", "-o", d + "out.dlv", "-q"}, 0},
      {{"join", d + "set.dlv", "-o", d + "copy.doc", "-q"}, 0},
      {{"info", d + "missing.dlv"}, 1},
      {{"info", d + "set.dlv", d + "missing.dlv"}, 1},
      {{"split", d + "small.bin", "-s", "4"}, 1},
      {{"split", d + "missing.bin", "-s", "4"}, 1},
      {{"join", d + "set.dlv", "-o", d + "copy.doc"}, 1},  // exists, no --force
      {{"verify", d + "set.dlv"}, 1},                      // no checksum file
      {{}, 2},
      {{"-q"}, 2},
      {{"--bogus"}, 2},
      {{"compress"}, 2},
      {{"split"}, 2},
      {{"split", d + "data.bin"}, 2},
      {{"split", d + "data.bin", d + "other.bin", "-s", "4"}, 2},
      {{"split", d + "data.bin", "-s"}, 2},
      {{"split", d + "data.bin", "-s", "0"}, 2},
      {{"split", d + "data.bin", "-s", "12Q"}, 2},
      {{"split", d + "data.bin", "-s", "4", "-s", "5"}, 2},
      {{"split", d + "data.bin", "-s", "300"}, 2},
      {{"split", d + "data.bin", "-s", "4", "-n", "3"}, 2},
      {{"split", d + "data.bin", "-n", "0"}, 2},
      {{"split", d + "data.bin", "-n", "1"}, 2},
      {{"split", d + "data.bin", "-n", "101", "--dlv"}, 2},
      {{"split", d + "data.bin", "-n", "x"}, 2},
      {{"split", d + "data.bin", "-s", "4", "--recovery", "200%"}, 2},
      {{"split", d + "data.bin", "-s", "4", "--recovery", "x"}, 2},
      {{"split", d + "data.bin", "-s", "4", "--recovery", "1", "--no-checksum"}, 2},
      {{"split", d + "data.bin", "-s", "4", "-o", d + "out.txt"}, 2},
      {{"split", d + "data.bin", "-s", "4", "-o", dir.Path()}, 2},
      {{"split", d + "data.bin", "-s", "4", "--no-verify"}, 2},
      {{"info"}, 2},
      {{"info", d + "set.dlv", "--output", d + "x"}, 2},
      {{"join", d + "set.dlv", d + "set.d01"}, 2},
      {{"verify", d + "set.dlv", "--force"}, 2},
      {{"repair"}, 2},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli(dir, c.args);
    EXPECT_EQ(run.status, c.status) << Describe(c.args) << "\n" << run.err;
    if (c.status == 2) {
      // One reason, then the pointer to the help: no raw parser wording.
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
      EXPECT_NE(run.err.find("\nRun 'kelvora-cli"), std::string::npos) << run.err;
      for (const char* raw : {"required", "expected", "At Most", "excludes", "The following"}) {
        EXPECT_EQ(run.err.find(raw), std::string::npos) << Describe(c.args) << run.err;
      }
    }
  }
}

TEST(KelvoraCliUsage, SaysWhatIsWrongInItsOwnWords) {
  TempDir dir;
  WriteFile(dir / "data.bin", MakeBytes(254800));
  const std::string source = dir / "data.bin";
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"split", source, "--bogus"}, "split has no option '--bogus'"},
      {{"info", source, "--output", "x"}, "info has no option '--output'"},
      {{"split", source, "a", "b", "-s", "4"},
       "split takes one SOURCE, the file to split; not also 'a' 'b'"},
      {{"split", source, "-s"}, "--size needs a value"},
      {{"split", source, "-s", "4", "-s", "5"}, "--size is given more than once"},
      {{"split", source, "-s", "4", "-n", "3"}, "give --size or --parts, not both"},
      {{"split", source, "-s", "4", "--recovery", "200%"},
       "--recovery: '200%' is more than the whole set; give at most 100%"},
      {{"split", source, "-n", "101", "--dlv"}, "--parts: 101 files; a set has 2 to 100 files"},
      {{"split", source, "-s", "0"},
       "--size: '0' is below the smallest part size, 4096 bytes (4 KiB)"},
      {{"join"}, "join: give FILE, any file of a set"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli(dir, c.args);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "kelvora-cli: " + c.reason)
        << Describe(c.args);
  }
}

// A name that holds a space, a newline or an escape sequence is quoted wherever it is printed, so
// a message stays one line and a suggested command can be pasted back; outside UTF-8 the arrow
// is ASCII.
TEST(KelvoraCliMessages, QuoteNamesAndFallBackToAscii) {
  TempDir dir;
  const std::string folder = dir / "movie night";
  fs::create_directory(folder);
  WriteFile(folder + "/clip.doc", MakeBytes(3 * 4096, 5));
  const CliRun split = RunCli(dir, {"split", folder + "/clip.doc", "-s", "4", "--recovery", "1"});
  ASSERT_EQ(split.status, 0) << split.err;
  EXPECT_EQ(split.out,
            "clip.doc \u2192 clip.dlv, clip.d01 \u2026 clip.d03 (4 files, 4 KiB each, the last "
            "9 bytes) in '" +
                folder +
                "'\nchecksum file clip.sha256, recovery part clip.r01\n"
                "check in that folder:   sha256sum -c --ignore-missing 'clip.sha256'\n"
                "rebuild in that folder: { tail -c +10 'clip.dlv'; cat 'clip.'d[0-9][0-9]; } > "
                "'clip.doc'\n");
  std::string part = test::ReadFile(folder + "/clip.d01");
  part[10] = static_cast<char>(~part[10]);
  WriteFile(folder + "/clip.d01", part);
  const CliRun verify = RunCli(dir, {"verify", folder + "/clip.dlv"});
  EXPECT_EQ(verify.status, 1);
  EXPECT_NE(verify.out.find("can be repaired: kelvora-cli repair '" + folder + "/clip.sha256'\n"),
            std::string::npos)
      << verify.out;

  // A set with recovery parts gets plain lines too, its recovery parts' among them, names as
  // they are.
  WriteFile(folder + "/take two.doc", MakeBytes(3 * 4096, 6));
  ASSERT_EQ(
      RunCli(dir, {"split", folder + "/take two.doc", "-s", "4", "--recovery", "1", "-q"}).status,
      0);
  const std::string sums = test::ReadFile(folder + "/take two.sha256");
  EXPECT_EQ(sums.find('#'), std::string::npos) << sums;
  EXPECT_NE(sums.find("  take two.r01\n"), std::string::npos) << sums;

  const CliRun strange = RunCli(dir, {"info", dir / "a\nb\x1b[2J.dlv"});
  EXPECT_EQ(strange.err, "kelvora-cli: '" + dir.Path() +
                             "/a'$'\\n''b'$'\\033''[2J.dlv': cannot open: No such file or "
                             "directory\n");

  ASSERT_EQ(::setenv("LC_ALL", "C", 1), 0);
  const CliRun ascii =
      RunCli(dir, {"join", folder + "/clip.d02", "-o", dir / "copy.doc", "-f", "--repair"});
  ASSERT_EQ(::setenv("LC_ALL", "C.UTF-8", 1), 0);
  EXPECT_EQ(ascii.status, 0) << ascii.err;
  EXPECT_NE(ascii.out.find("clip.dlv, clip.d01 ... clip.d03 (4 files) -> copy.doc"),
            std::string::npos)
      << ascii.out;
  EXPECT_EQ(ascii.out.find('\xE2'), std::string::npos) << ascii.out;
}

// Each message names the file that was typed and says what happened in the user's words: a
// file that is not there, a split that did not finish, a clean set with no margin to tell, an
// empty standard input that, as with GNU split, makes no piece.
TEST(KelvoraCliMessages, NameWhatWasTypedInPlainWords) {
  TempDir dir;
  const std::string d = dir.Path() + "/";
  test::SplitIntoSet(dir.Path(), "u", 254800, 102400);
  std::string head = test::ReadFile(dir / "u.dlv");
  head.replace(0, 3, 3, '\0');  // as a split that did not finish leaves it
  WriteFile(dir / "u.dlv", head);
  WriteFile(dir / "clean.bin", MakeBytes(5 * 4096, 3));
  ASSERT_EQ(RunCli(dir, {"split", d + "clean.bin", "-s", "4", "--recovery", "2", "-q"}).status, 0);
  WriteFile(dir / "empty", "");
  const std::string noFile = "cannot open: No such file or directory\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"verify", d + "nosuch.dlv"}, 1, "", "kelvora-cli: " + d + "nosuch.dlv: " + noFile},
      {{"repair", d + "nosuch.d01"}, 1, "", "kelvora-cli: " + d + "nosuch.d01: " + noFile},
      {{"verify", d + "nosuch.sha256"}, 1, "", "kelvora-cli: " + d + "nosuch.sha256: " + noFile},
      {{"split", d + "nosuch.bin", "-s", "4"},
       1,
       "",
       "kelvora-cli: " + d + "nosuch.bin: " + noFile},
      {{"info", d + "u.d01"},
       1,
       "",
       "kelvora-cli: " + d +
           "u.d01: belongs to a set whose split did not finish (its head part u.dlv was left "
           "incomplete); split the file again\n"},
      {{"join", d + "u.dlv"},
       1,
       "",
       "kelvora-cli: " + d +
           "u.dlv: the split that wrote this head part did not finish; split the file again\n"},
      {{"verify", d + "clean.d02"}, 0, d + "clean.sha256: all 8 files verified\n", ""},
      {{"split", "-", "-s", "4", "-o", d + "stream.bin"},
       0,
       "standard input is empty: nothing was written\n",
       ""},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli(dir, c.args, "", d + "empty");
    EXPECT_EQ(run.status, c.status) << Describe(c.args);
    EXPECT_EQ(run.out, c.out) << Describe(c.args);
    EXPECT_EQ(run.err, c.err) << Describe(c.args);
  }
  EXPECT_FALSE(test::FileExists(dir / "stream.bin.001"));
  EXPECT_FALSE(test::FileExists(dir / "stream.bin.sha256"));
}

// The same failure says the same thing in one line, with the system's reason, whether the set
// has a checksum file (a checked join) or not: never the window's text.
TEST(KelvoraCliMessages, SayTheSystemsReasonWithOrWithoutAChecksumFile) {
  TempDir dir;
  WriteFile(dir / "data.bin", MakeBytes(254800));
  ASSERT_EQ(
      RunCli(dir, {"split", dir / "data.bin", "-s", "100", "-q", "-o", dir / "checked.dlv"}).status,
      0);
  ASSERT_EQ(RunCli(dir, {"split", dir / "data.bin", "-s", "100", "-q", "--no-checksum", "-o",
                         dir / "plain.dlv"})
                .status,
            0);
  ASSERT_TRUE(test::FileExists(dir / "checked.sha256"));
  for (const char* head : {"checked.dlv", "plain.dlv"}) {
    const CliRun run = RunCli(dir, {"join", dir / head, "-o", dir / "missing/out.bin"});
    EXPECT_EQ(run.status, 1) << head;
    EXPECT_EQ(run.err, "kelvora-cli: " + (dir / "missing/out.bin") +
                           ": cannot create: No such file or directory\n")
        << head;
  }
}

// As coreutils' close_stdout: a report or help that cannot be written is a failure, said once.
TEST(KelvoraCliOutput, AFailedWriteToStandardOutputIsAnError) {
  TempDir dir;
  test::SplitIntoSet(dir.Path(), "set", 254800, 102400);
  ASSERT_EQ(RunCli(dir, {"split", dir / "set.doc", "-s", "100", "-f", "-q"}).status, 0);
  const std::vector<std::vector<std::string>> requests = {
      {"info", dir / "set.dlv"},   {"info", dir / "set.dlv", "--json"},
      {"verify", dir / "set.dlv"}, {"--help"},
      {"split", "--help"},         {"--version"},
  };
  for (const auto& request : requests) {
    const CliRun full = RunCli(dir, request, "/dev/full");
    EXPECT_EQ(full.status, 1) << Describe(request);
    EXPECT_EQ(full.err, "kelvora-cli: write error: No space left on device\n") << Describe(request);
    const CliRun closed = RunCli(dir, request, CLOSED_STDOUT);
    EXPECT_EQ(closed.status, 1) << Describe(request);
    EXPECT_EQ(closed.err, "kelvora-cli: write error: Bad file descriptor\n") << Describe(request);
  }
  // A run that has nothing to say may run with standard output closed.
  const CliRun quiet =
      RunCli(dir, {"join", dir / "set.dlv", "-o", dir / "copy.doc", "-q"}, CLOSED_STDOUT);
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_TRUE(test::ReadFile(dir / "copy.doc") == test::ReadFile(dir / "set.doc"));
}

TEST(KelvoraCliInfo, ReportsEachFileGiven) {
  TempDir dir;
  test::SplitIntoSet(dir.Path(), "one", 254800, 102400);
  test::SplitIntoSet(dir.Path(), "two", 50000, 10000);
  const CliRun text = RunCli(dir, {"info", dir / "one.d01", dir / "missing.dlv", dir / "two.dlv"});
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.err,
            "kelvora-cli: " + (dir / "missing.dlv") + ": cannot open: No such file or directory\n");
  const std::size_t second = text.out.find("\n\nSet:");
  ASSERT_NE(second, std::string::npos) << text.out;
  EXPECT_NE(text.out.substr(0, second).find("Head part:        " + (dir / "one.dlv")),
            std::string::npos);
  EXPECT_NE(text.out.substr(second).find("Head part:        " + (dir / "two.dlv")),
            std::string::npos);

  const CliRun json = RunCli(dir, {"info", "--json", dir / "one.dlv", dir / "two.d03"});
  EXPECT_EQ(json.status, 0) << json.err;
  std::istringstream lines(json.out);
  std::vector<std::string> heads;
  for (std::string line; std::getline(lines, line);) {
    const std::optional<test::JsonValue> value = test::ParseJson(line);
    ASSERT_TRUE(value) << line;
    heads.push_back((*value)["head"].string);
    // Every field of the report is documented in the help.
    EXPECT_GT((*value)["present_size"].number, 0);
  }
  EXPECT_EQ(heads, (std::vector<std::string>{dir / "one.dlv", dir / "two.dlv"}));
  const std::string help = RunCli(dir, {"info", "--help"}).out;
  for (const char* field :
       {"kind", "head", "extension", "part_count", "rebuilt_name", "part_size", "present_size",
        "rebuilt_size", "present_count", "missing_count", "parts", "outcome"}) {
    EXPECT_NE(help.find(std::string("\n  ") + field + " "), std::string::npos) << field;
  }
}

// Each command's help shows its own options and examples and no other command's.
// --verbose says each file as it is created, in the order written, as GNU split's does: the parts
// or pieces, then the recovery parts and the checksum file; -V is --version.
TEST(KelvoraCliVerbose, SaysEachFileAsItIsCreated) {
  TempDir dir;
  const std::string d = dir.Path() + "/";
  WriteFile(dir / "data.bin", MakeBytes(3 * 4096, 4));
  const CliRun split =
      RunCli(dir, {"split", d + "data.bin", "-s", "4", "--recovery", "1", "--verbose"});
  ASSERT_EQ(split.status, 0) << split.err;
  std::string expected;
  for (const char* name :
       {"data.dlv", "data.d01", "data.d02", "data.d03", "data.r01", "data.sha256"}) {
    expected += "creating file '" + d + name + "'\n";
  }
  EXPECT_EQ(split.out.substr(0, expected.size()), expected);
  EXPECT_NE(split.out.find("data.bin \u2192 data.dlv"), std::string::npos) << split.out;

  const CliRun pieces =
      RunCli(dir, {"split", d + "data.bin", "-s", "8", "--pieces", "--verbose", "-q"});
  ASSERT_EQ(pieces.status, 0) << pieces.err;
  EXPECT_EQ(pieces.out, "creating file '" + d + "data.bin.001'\ncreating file '" + d +
                            "data.bin.002'\ncreating file '" + d + "data.bin.sha256'\n");

  // No bar is drawn between the lines, on a terminal either.
  const std::string shown =
      test::RunCliOnTerminal({"split", d + "data.bin", "-s", "4", "--verbose", "-f"}, 80);
  EXPECT_NE(shown.find("creating file '" + d + "data.d02'"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("\r["), std::string::npos) << shown;

  const CliRun version = RunCli(dir, {"-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, RunCli(dir, {"--version"}).out);
  EXPECT_EQ(version.out.rfind("kelvora-cli ", 0), 0u) << version.out;
}

TEST(KelvoraCliHelp, ShowsEachCommandItsOwnOptionsAndExamples) {
  TempDir dir;
  for (const CommandEntry& entry : Commands()) {
    SCOPED_TRACE(entry.name);
    const CliRun run = RunCli(dir, {entry.name, "--help"});
    ASSERT_EQ(run.status, 0);
    const std::string examples = run.out.substr(run.out.find("\nExamples:\n"));
    std::istringstream lines(examples);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    for (; std::getline(lines, line) && line.rfind("  ", 0) == 0;) {
      const std::string command = std::string("kelvora-cli ") + entry.name + " ";
      if (line.rfind("  kelvora-cli ", 0) == 0) {
        EXPECT_EQ(line.rfind("  " + command, 0), 0u) << line;
      }
    }
    EXPECT_EQ(run.out.find("COMMAND --help"), std::string::npos);  // the tool's own footer
  }
  const std::string info = RunCli(dir, {"info", "--help"}).out;
  EXPECT_EQ(info.find("--output"), std::string::npos);
  EXPECT_EQ(info.find("--force"), std::string::npos);
  const std::string verify = RunCli(dir, {"verify", "--help"}).out;
  for (const char* other : {"--size", "--output", "--no-verify", "split report.doc"}) {
    EXPECT_EQ(verify.find(other), std::string::npos) << other;
  }
}

}  // namespace
}  // namespace kelvora::cli
