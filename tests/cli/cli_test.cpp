// kelvora-cli: its size and count arguments, its JSON and progress line, and
// the built binary driven end to end over each case a shell user meets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "cli/arguments.h"
#include "cli/command_table.h"
#include "cli/commands.h"
#include "cli/json.h"
#include "cli/progress_bar.h"
#include "cli/signals.h"
#include "cli_runner.h"
#include "engine/fs/file_io.h"
#include "engine/sets/inspect.h"
#include "json_reader.h"
#include "tests/support/test_support.h"

// Runs the command line tool against real files and compares exit status, messages and bytes with
// exact expected values. The first tests call the size, count, JSON and progress line functions
// directly; the later ones run the command line with a TempDir as scratch space, mostly through
// RunCli, which returns status, standard output and standard error as a CliRun. Sets are split,
// often damaged on purpose, then joined or inspected, so a change to a part layout or to a
// message's wording shows up here. The two stop tests drive the work differently: one calls
// RunCommand inside the test process, the other spawns the binary and sends it a real signal.
extern char** environ;

namespace kelvora::cli {
namespace {

namespace fs = std::filesystem;
using test::CliRun;
using test::CLOSED_STDOUT;
using test::CommandLine;
using test::Describe;
using test::FileExists;
using test::MakeBytes;
using test::ParseJson;
using test::ReadFile;
using test::RunCli;
using test::RunCliOnTerminal;
using test::TempDir;
using test::WriteFile;

// A bare number counts in KiB, so 39.0625 gives 39.0625 * 1024 = 40000 bytes. A lone letter or an
// iB suffix means powers of 1024 and a B suffix powers of 1000, whatever the case: 100K is 102400
// but 100KB is 100000.
TEST(ParsePartSize, ReadsNumberAndUnit) {
  struct Case {
    const char* text;
    std::uint64_t bytes;
  };
  // Fractions of a byte are cut off, not rounded: 1.0001K is 1024.1024 and gives 1024, and 0.5B
  // gives 0. Zero is a valid result at this stage, because the smallest part size is enforced by
  // the split command and not by the parser.
  const Case sizes[] = {
      {"100", 102400},
      {"39.0625", 40000},
      {"4", 4096},
      {"100K", 102400},
      {"100kb", 100000},
      {"500KB", 500000},
      {"100KiB", 102400},
      {"100kib", 102400},
      {"1M", 1048576},
      {"1.25M", 1310720},
      {"1.25mb", 1250000},
      {"1.25MiB", 1310720},
      {"1G", 1073741824},
      {"0.5GB", 500000000},
      {"2GiB", 2147483648},
      {"4096B", 4096},
      {"4096b", 4096},
      {"0.5B", 0},
      {"1.0001K", 1024},
      {"0", 0},
      {"10MB", 10000000},
      {"1T", 1099511627776},
      {"1TiB", 1099511627776},
      {"2TB", 2000000000000},
      {"1.5t", 1649267441664},
      {"3GB", 3000000000},
  };
  for (const Case& c : sizes) {
    EXPECT_EQ(ParsePartSize(c.text), c.bytes) << '"' << c.text << '"';
  }
  // Signs, spaces, exponents, inf and nan are refused, which a general floating-point reader would
  // let through. So are half units such as 1Ki, units beyond T, and a number too large to hold as
  // bytes in 64 bits; each gives no value rather than a clamped or wrapped one.
  for (const char* text : {"", "K", "-5", "+5", "12Q", "1 M", "1e3", "inf", "nan", "1KiBB", "1Ki",
                           "1PiB", "1P", "99999999999999999999"}) {
    EXPECT_EQ(ParsePartSize(text), std::nullopt) << '"' << text << '"';
  }
}

// The parser only rules out text that is not a whole number from 1 up. The limit of 100 files
// belongs to the split, so 101 must pass here for the user to get that rule's message instead of a
// complaint about the number's form.
TEST(ParsePartCount, TakesWholeNumbersFromOne) {
  EXPECT_EQ(ParsePartCount("7"), 7);
  EXPECT_EQ(ParsePartCount("100"), 100);
  EXPECT_EQ(ParsePartCount("101"),
            101);  // refused later with the size rules' text
  for (const char* text : {"0", "-2", "+2", "2.5", "2x", "", "99999999999"}) {
    EXPECT_EQ(ParsePartCount(text), std::nullopt) << text;
  }
}

// One missing letter or two swapped letters still lead to a command. A word far from them all
// gives no value, and the caller then lists the commands instead of making a misleading guess.
TEST(SuggestCommand, OffersTheClosestCommandOnly) {
  EXPECT_EQ(SuggestCommand("splt"), "split");
  EXPECT_EQ(SuggestCommand("jion"), "join");
  EXPECT_EQ(SuggestCommand("inf"), "info");
  EXPECT_EQ(SuggestCommand("compress"), std::nullopt);
}

// Every text comes back byte for byte: a byte that is no part of a UTF-8 character as the lone
// surrogate that escapes it, as Python's surrogateescape writes and reads it.
TEST(JsonString, EscapesWhatJsonRequiresAndStaysValid) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nnext\ttab\x01\x1f\x7f", "\"line\\nnext\\ttab\\u0001\\u001f\\u007f\""},
      {"caf\xC3\xA9 \xE2\x86\x92", "\"caf\xC3\xA9 \xE2\x86\x92\""},
      {"bad\xFF"
       "byte\xC3",
       "\"bad\\udcffbyte\\udcc3\""},
      {"surrogate\xED\xA0\x80", "\"surrogate\\udced\\udca0\\udc80\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonString(c.text), c.json);
    // Comparing the text alone would not show that it can be read back, so the result is also
    // parsed and must return the original bytes, including those that are not UTF-8.
    const std::optional<test::JsonValue> value = ParseJson(JsonString(c.text));
    ASSERT_TRUE(value) << JsonString(c.text);
    EXPECT_EQ(value->string, c.text) << JsonString(c.text);
  }
}

TEST(FormatProgressLine, FitsTheWidthAndDropsDetailsFromTheEnd) {
  // The numbers come out even: 42% of 300 MiB is exactly 126 MiB, so the percentage and the amount
  // can be searched for as fixed text.
  const std::uint64_t total = 300 * 1048576ull;
  const std::uint64_t done = total * 42 / 100;
  struct Case {
    int width;
    bool showsName;
    bool showsSpeed;
  };
  // The widths step through the order in which details go: at 70 columns the name is dropped, at
  // 50 the speed as well, and at 20 only the bar and the percentage are required. The line must
  // never be longer than the width, since a wrapped line could not be redrawn in place.
  for (const Case& c : {Case{120, true, true}, Case{70, false, true}, Case{50, false, false},
                        Case{20, false, false}}) {
    const std::string line = FormatProgressLine(done, total, 8.5 * 1048576, "report.d03", c.width);
    EXPECT_LE(static_cast<int>(line.size()), c.width) << line;
    EXPECT_EQ(line.front(), '[') << line;
    EXPECT_NE(line.find(" 42%"), std::string::npos) << line;
    EXPECT_EQ(line.find("report.d03") != std::string::npos, c.showsName) << line;
    EXPECT_EQ(line.find("8.5 MiB/s") != std::string::npos, c.showsSpeed) << line;
    if (c.width >= 50) {
      EXPECT_NE(line.find("126 MiB / 300 MiB"), std::string::npos) << line;
    }
  }
  // The time left is rounded up: 174 MiB remain at 8.5 MiB/s, which is 20.47 seconds and reads
  // 0:21. With a speed of zero there is nothing to divide by, so the estimate is left out.
  EXPECT_NE(FormatProgressLine(done, total, 8.5 * 1048576, "x", 120).find("0:21 left"),
            std::string::npos);
  EXPECT_EQ(FormatProgressLine(done, total, 0.0, "x", 120).find("left"), std::string::npos);
}

// The files of a directory whose names start with `prefix`, for checking what a
// run left.
std::vector<std::string> NamesStartingWith(const std::string& directory,
                                           const std::string& prefix) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    // Searching backwards from position 0 can match only at the start of the name, so this is a
    // prefix test that does not scan the rest. The directory iterator gives no fixed order, so
    // callers should rely on the number of names and not on their sequence.
    if (name.rfind(prefix, 0) == 0) {
      names.push_back(name);
    }
  }
  return names;
}

TEST(KelvoraCli, SplitsReportsAndJoinsBackByteForByte) {
  TempDir dir;
  const std::string source = MakeBytes(254800);
  WriteFile(dir / "data.bin", source);

  // The head part starts with a 9-byte header, so the set holds 254809 bytes: two parts of 102400
  // and a last one of 50009, shown as 48.84 KiB.
  const CliRun split = RunCli(dir, {"split", dir / "data.bin", "--size", "100"});
  ASSERT_EQ(split.status, 0) << split.err;
  // The text is compared whole because users paste the commands from it. In the rebuild command,
  // tail -c +10 starts at the tenth byte and so skips the 9-byte header, and the shell expands the
  // d[0-9][0-9] pattern in name order, which is part order.
  EXPECT_EQ(split.out,
            "data.bin \u2192 data.dlv, data.d01, data.d02 (3 files, "
            "100 KiB each, the last "
            "48.84 KiB) in " +
                dir.Path() +
                "\nchecksum file data.sha256\n"
                "check in that folder:   sha256sum -c --ignore-missing 'data.sha256'\n"
                "rebuild in that folder: { tail -c +10 'data.dlv'; cat 'data.'d[0-9][0-9]; } > "
                "'data.bin'\n");
  EXPECT_EQ(split.err,
            "");  // no progress bar when standard error is not a terminal
  EXPECT_EQ(test::SizeOf(dir / "data.dlv"), 102400u);

  const CliRun info = RunCli(dir, {"info", dir / "data.dlv"});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("Stored extension: bin\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Part count:       3\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Rebuilt file:     " + (dir / "data.bin") + "\n"), std::string::npos);
  EXPECT_NE(info.out.find("Rebuilt size:     254800 bytes (248.83 KiB)\n"), std::string::npos);
  EXPECT_NE(info.out.find("present  " + (dir / "data.d02") + "  50009 bytes"), std::string::npos);

  // The source is moved aside so that the name the join derives from the stored extension is free.
  // With data.bin still there the join would be refused for want of --force, and a comparison with
  // the untouched source would prove nothing.
  fs::rename(dir / "data.bin", dir / "original.bin");
  const CliRun join = RunCli(dir, {"join", dir / "data.dlv"});
  ASSERT_EQ(join.status, 0) << join.err;
  EXPECT_EQ(join.out,
            "data.dlv, data.d01, data.d02 (3 files) \u2192 data.bin "
            "(248.83 KiB, 254800 "
            "bytes) in " +
                dir.Path() + "\n");
  EXPECT_TRUE(ReadFile(dir / "data.bin") == source);

  // With -q a successful run must print nothing on either stream, which is why both are joined
  // into one string for the check.
  const CliRun quiet = RunCli(dir, {"join", dir / "data.dlv", "-o", dir / "copy.bin", "-q"});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out + quiet.err, "");
  EXPECT_TRUE(ReadFile(dir / "copy.bin") == source);
}

TEST(KelvoraCli, NamesTheFileAndTheReasonOfEveryFailure) {
  TempDir dir;
  // Arguments are built as absolute paths from this prefix, since the messages repeat a path just
  // as it was given.
  const std::string d = dir.Path() + "/";
  WriteFile(dir / "data.bin", MakeBytes(254800));
  WriteFile(dir / "small.bin", MakeBytes(4095));
  // With the header the set would be 409592 + 9 = 409601 bytes, one more than 100 parts of 4096
  // hold. That lands just past the limit, and 409601 / 100 rounded up gives the 4097 bytes the
  // message advises.
  WriteFile(dir / "big.bin", MakeBytes(409592));  // 101 parts of 4096 bytes
  WriteFile(dir / "plain.dlv", "not a head part");
  WriteFile(dir / "plain.txt", "no set at all");
  WriteFile(dir / "orphan.d03", "a part without its head");
  // The helper also leaves the source with the extension doc beside the set. It is removed here so
  // that the check after the loop can tell whether a refused join created gappy.doc.
  test::SplitIntoSet(dir.Path(), "gappy", 254800, 102400);
  fs::remove(dir / "gappy.d01");
  fs::remove(dir / "gappy.doc");
  test::SplitIntoSet(dir.Path(), "folder", 254800, 102400);
  fs::remove(dir / "folder.d01");
  fs::remove(dir / "folder.doc");
  // A directory under a part's name counts as a missing file of the set, but the message must give
  // that reason instead of calling it simply missing.
  fs::create_directory(dir / "folder.d01");
  test::SplitIntoSet(dir.Path(), "short", 254800, 102400);
  // Only the last part may differ in length from the head part, so a middle part cut to 1000 bytes
  // must be caught by its size before a join writes anything.
  fs::resize_file(dir / "short.d01", 1000);
  fs::remove(dir / "short.doc");
  const std::string shortReason =
      "short.d01: is 1000 bytes, but every part but the last must be "
      "as long as the head part (102400 bytes): it belongs to another "
      "set or is damaged\n";
  test::SplitIntoSet(dir.Path(), "whole", 254800, 102400);
  // A split that stops leaves its head part's signature zeroed, as here.
  test::SplitIntoSet(dir.Path(), "stopped", 254800, 102400);
  fs::remove(dir / "stopped.doc");
  {
    std::string head = ReadFile(dir / "stopped.dlv");
    // Overwrites the three signature bytes with zeros and keeps the rest, so the length and the
    // other header fields stay as the split wrote them. An unfinished head is thereby told apart
    // from plain.dlv, which never had a header and gets a different message.
    head.replace(0, 3, 3, '\0');
    WriteFile(dir / "stopped.dlv", head);
  }
  const std::string unfinishedSet =
      "belongs to a set whose split did not finish (its head part stopped.dlv was left "
      "incomplete); split the file again\n";
  const std::string unfinishedHead =
      "the split that wrote this head part did not finish; split the file again\n";
  WriteFile(dir / "piece.001", "one");
  WriteFile(dir / "piece.002", "two");
  WriteFile(dir / "linked.001", "same");
  // Two names for one file have the same content and size, so only the file's identity gives the
  // link away. Joined without that check, the output would hold the same data twice.
  fs::create_hard_link(dir / "linked.001", dir / "linked.002");
  WriteFile(dir / "xaa", "first");
  WriteFile(dir / "xab", "second");
  const std::string notOpened = "cannot open: No such file or directory";
  const std::string onlyRegular = "; only a regular file can be split";
  const std::string splitHelp = "Run 'kelvora-cli split --help' for more information.\n";
  const std::string missingSummary =
      "1 of 3 files of the set are missing; copy them beside "
      "gappy.dlv and run again";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Status 1 stands for a file or the system refusing, status 2 for wrong usage, and only the
  // status 2 messages end with the hint to run --help. A new case should keep to that split, since
  // scripts tell the two apart by the status alone.
  const Case cases[] = {
      {{"split", d + "missing.bin", "-s", "100"},
       1,
       "kelvora-cli: " + d + "missing.bin: " + notOpened + "\n"},
      {{"split", dir.Path(), "-s", "100"},
       1,
       "kelvora-cli: " + dir.Path() + ": is a directory, not a file" + onlyRegular + "\n"},
      {{"split", "/dev/null", "-s", "100"},
       1,
       "kelvora-cli: /dev/null: is not a regular file (a device, a pipe or a "
       "socket)" +
           onlyRegular + "\n"},
      {{"split", "-", "-s", "100", "--dlv"},
       2,
       "kelvora-cli: -: cannot split standard input: the source must be a "
       "regular file whose "
       "size is known, since a set's head part holds its part count; save it "
       "to a file first\n" +
           splitHelp},
      {{"split", d + "data.bin", "-s", "4095B"},
       2,
       "kelvora-cli: --size: '4095B' is below the smallest part size, 4096 bytes (4 KiB)\n" +
           splitHelp},
      {{"split", d + "big.bin", "-s", "4", "--dlv"},
       2,
       "kelvora-cli: --size: 4 KiB makes 101 files of 399.99 KiB, 409592 bytes; a set has at "
       "most 100 (give at least 4097 bytes)\n" +
           splitHelp},
      {{"split", d + "data.bin", "-s", "300"},
       2,
       "kelvora-cli: --size: 300 KiB is not less than the file to split (248.83 KiB, 254800 "
       "bytes); a set has at least 2 files\n" +
           splitHelp},
      {{"split", d + "small.bin", "-s", "4"},
       1,
       "kelvora-cli: " + d +
           "small.bin: is 4095 bytes, too small to split: a part is at least 4096 bytes (4 "
           "KiB)\n"},
      {{"split", d + "data.bin", "-s", "100", "-o", d + "out.txt"},
       2,
       "kelvora-cli: --output: " + d +
           "out.txt does not end in dlv, as a head part's name must (report.dlv)\n" + splitHelp},
      {{"split", d + "data.bin", "-s", "100", "-o", dir.Path()},
       2,
       "kelvora-cli: --output: " + dir.Path() +
           " is a folder; give the head part's name in it, ending in dlv\n" + splitHelp},
      {{"split", d + "data.bin", "-s", "100", "-o", d + "missing/x.dlv"},
       1,
       "kelvora-cli: " + d + "missing/x.dlv: cannot create: No such file or directory\n"},
      {{"info", d + "missing.dlv"}, 1, "kelvora-cli: " + d + "missing.dlv: " + notOpened + "\n"},
      {{"info", d + "plain.dlv"},
       1,
       "kelvora-cli: " + d +
           "plain.dlv: not a head part: it does not start with the DlV header "
           "(damaged, or not written by a split)\n"},
      {{"join", d + "plain.txt"},
       1,
       "kelvora-cli: " + d +
           "plain.txt: not a file of a set: it has no DlV header, and its name "
           "is neither a continuation part's (NAME.d01) nor a piece's "
           "(NAME.001, or GNU split's xaa, x00 ... beside the set's first piece)\n"},
      {{"join", d + "orphan.d03"},
       1,
       "kelvora-cli: " + d +
           "orphan.d03: is a continuation part, but its head part orphan.dlv "
           "is not beside it; copy orphan.dlv there and give either file\n"},
      {{"join", d + "stopped.d02"}, 1, "kelvora-cli: " + d + "stopped.d02: " + unfinishedSet},
      {{"info", d + "stopped.dlv"}, 1, "kelvora-cli: " + d + "stopped.dlv: " + unfinishedHead},
      {{"info", d + "gappy.d02"},
       1,
       "kelvora-cli: " + d + "gappy.d01: missing\nkelvora-cli: " + d +
           "gappy.dlv: " + missingSummary + "\n"},
      {{"join", d + "gappy.dlv"},
       1,
       "kelvora-cli: " + d + "gappy.d01: missing\nkelvora-cli: " + d +
           "gappy.dlv: " + missingSummary + "\n"},
      {{"join", d + "folder.dlv"},
       1,
       "kelvora-cli: " + d + "folder.d01: is a directory, not a file\nkelvora-cli: " + d +
           "folder.dlv: 1 of 3 files of the set are missing; copy them beside "
           "folder.dlv and "
           "run again\n"},
      {{"info", d + "short.d02"}, 1, "kelvora-cli: " + d + shortReason},
      {{"join", d + "short.dlv", "-o", "-"}, 1, "kelvora-cli: " + d + shortReason},
      {{"join", d + "linked.001"},
       1,
       "kelvora-cli: " + d +
           "linked.002: is the same file as another file of the set (a link); nothing was "
           "written\n"},
      {{},
       2,
       "kelvora-cli: no command given; the commands are split, info, join, verify, "
       "repair and protect\nRun "
       "'kelvora-cli --help' for more information.\n"},
      {{"join", d + "whole.dlv", "-o", d + "whole.d01", "--force"},
       1,
       "kelvora-cli: " + d + "whole.d01: is a file of the set; choose another --output\n"},
      {{"join", d + "whole.d02", "-o", dir.Path(), "-f"},
       1,
       "kelvora-cli: " + dir.Path() + ": is a directory; give the file to write with --output\n"},
      {{"join", d + "whole.dlv", "-o", d + "missing/whole.doc"},
       1,
       "kelvora-cli: " + d + "missing/whole.doc: cannot create: No such file or directory\n"},
      {{"join", d + "piece.002", "-o", d + "piece.001", "-f"},
       1,
       "kelvora-cli: " + d + "piece.001: is a file of the set; choose another --output\n"},
      {{"splt", d + "data.bin"},
       2,
       "kelvora-cli: unknown command 'splt'; did you mean 'split'?\nRun "
       "'kelvora-cli --help' "
       "for more information.\n"},
      {{"compress"},
       2,
       "kelvora-cli: unknown command 'compress'; the commands are split, info, "
       "join, verify, repair and protect\nRun "
       "'kelvora-cli --help' for more information.\n"},
      {{"split", d + "data.bin"},
       2,
       "kelvora-cli: split: give the part size with --size or the number of "
       "files with "
       "--parts\nRun 'kelvora-cli split --help' for more information.\n"},
      {{"split", d + "data.bin", "--size", "12Q"},
       2,
       "kelvora-cli: --size: '12Q' is not a size (a number, then none, B, K, "
       "KB, KiB, M, MB, "
       "MiB, G, GB, GiB, T, TB or TiB)\nRun 'kelvora-cli split --help' for more "
       "information.\n"},
      {{"split", d + "data.bin", "--parts", "0"},
       2,
       "kelvora-cli: --parts: '0' is not a number of files (a whole number "
       "from 1, or l/N for N pieces of whole lines)\nRun "
       "'kelvora-cli split --help' for more information.\n"},
      {{"split", d + "data.bin", "--size", "4", "--recovery", "2", "--no-checksum"},
       2,
       "kelvora-cli: --recovery needs the checksum file: leave out --no-checksum\nRun "
       "'kelvora-cli split --help' for more information.\n"},
      {{"join", d + "xaa"},
       2,
       "kelvora-cli: " + d +
           "xaa: GNU split's pieces carry no file name; give the file to write "
           "with --output\nRun 'kelvora-cli join --help' for more "
           "information.\n"},
  };
  // The cases share one directory and run in order, so a run that wrote or removed something could
  // disturb those after it. The checks below the loop then look for leftovers of all the runs at
  // once.
  for (const Case& c : cases) {
    const CliRun run = RunCli(dir, c.args);
    EXPECT_EQ(run.status, c.status) << Describe(c.args);
    EXPECT_EQ(run.err, c.err) << Describe(c.args);
  }
  // These are names that a refused split or join could have created, among them a file literally
  // called - from a join sent to standard output.
  for (const char* name : {"data.dlv", "big.dlv", "small.dlv", "gappy.doc", "folder.doc",
                           "orphan.doc", "xa", "-", "x.dlv"}) {
    EXPECT_FALSE(FileExists(dir / name)) << name;
  }
  // The join that named this piece as its output had -f, so the content shows that force never
  // extends to replacing a file of the set being read.
  EXPECT_EQ(ReadFile(dir / "piece.001"), "one");
  EXPECT_TRUE(NamesStartingWith(dir.Path(), ".").empty());  // no temporary file left
}

TEST(KelvoraCli, WritesOverNothingWithoutForce) {
  TempDir dir;
  const std::string source = MakeBytes(254800);
  WriteFile(dir / "data.bin", source);
  ASSERT_EQ(RunCli(dir, {"split", dir / "data.bin", "-s", "100", "-q"}).status, 0);
  const std::string head = ReadFile(dir / "data.dlv");
  fs::remove(dir / "data.dlv");
  fs::remove(dir / "data.d01");
  // Only the last part's name is taken, while the head and the first continuation part are free. A
  // split that checked each name just before writing it would leave two new parts behind; the
  // whole set of names has to be checked first.
  WriteFile(dir / "data.d02", "mine");

  const CliRun refused = RunCli(dir, {"split", dir / "data.bin", "-s", "100"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "kelvora-cli: " + (dir / "data.d02") +
                             ": already exists; nothing was written (add "
                             "--force to replace it)\n");
  EXPECT_FALSE(FileExists(dir / "data.dlv"));
  EXPECT_FALSE(FileExists(dir / "data.d01"));
  EXPECT_EQ(ReadFile(dir / "data.d02"), "mine");

  // The forced split must reproduce the head saved earlier byte for byte, which also shows that
  // splitting the same source twice gives the same head part.
  const CliRun forced = RunCli(dir, {"split", dir / "data.bin", "-s", "100", "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_TRUE(ReadFile(dir / "data.dlv") == head);

  WriteFile(dir / "copy.bin", "keep me");
  const CliRun joinRefused = RunCli(dir, {"join", dir / "data.dlv", "-o", dir / "copy.bin"});
  EXPECT_EQ(joinRefused.status, 1);
  EXPECT_EQ(joinRefused.err, "kelvora-cli: " + (dir / "copy.bin") +
                                 ": already exists; nothing was written (add --force to replace "
                                 "it)\n");
  EXPECT_EQ(ReadFile(dir / "copy.bin"), "keep me");
  const CliRun joinForced = RunCli(dir, {"join", dir / "data.dlv", "-o", dir / "copy.bin", "-f"});
  EXPECT_EQ(joinForced.status, 0) << joinForced.err;
  EXPECT_TRUE(ReadFile(dir / "copy.bin") == source);
  EXPECT_EQ(NamesStartingWith(dir.Path(), ".").size(), 0u);
}

TEST(KelvoraCli, GivesTheSystemsReasonForAFullDisk) {
  TempDir dir;
  // The size is chosen so that the head part of 100 KiB fits in 150 and the next part does not.
  // The failure therefore comes in data.d01, after a finished part, and the split has both files
  // to take away again.
  test::TinyFileSystem tiny(dir, 150);
  if (!tiny.Mounted()) {
    GTEST_SKIP() << "cannot mount a small file system here";
  }
  test::SplitIntoSet(dir.Path(), "data", 254800, 102400);
  const std::string head = tiny.Path() + "/data.dlv";
  const CliRun split = RunCli(dir, {"split", dir / "data.doc", "-s", "100", "-o", head});
  EXPECT_EQ(split.status, 1);
  EXPECT_EQ(split.err, "kelvora-cli: " + MakeContinuationPartName(head, 1) +
                           ": write failed: No space left on device; removed what it wrote "
                           "(data.dlv, data.d01)\n");
  EXPECT_FALSE(FileExists(head));
  EXPECT_FALSE(FileExists(MakeContinuationPartName(head, 1)));
  // Clears the small file system even if the checks above failed, so that the join below starts
  // with all the space. Removing a name that does not exist only returns false here and does not
  // throw.
  for (int k = 0; k < 3; ++k) {
    fs::remove(k == 0 ? head : MakeContinuationPartName(head, k));
  }

  const std::string output = tiny.Path() + "/data.doc";
  // The rebuilt file needs 254800 bytes, more than the file system has, so the write fails
  // partway. The output name must never appear, since a short file under it could be taken for the
  // whole one.
  const CliRun join = RunCli(dir, {"join", dir / "data.dlv", "-o", output});
  EXPECT_EQ(join.status, 1);
  EXPECT_EQ(join.err, "kelvora-cli: " + output + ": write failed: No space left on device; " +
                          output + " was not written\n");
  EXPECT_FALSE(FileExists(output));
  EXPECT_TRUE(fs::is_empty(tiny.Path()));  // the temporary file is gone too
}

// A failure of the split reads the same, with the system's reason, whether the split writes a
// checksum file or not, for a part set and for numbered pieces.
TEST(KelvoraCli, SplitFailuresReadTheSameCheckedOrNot) {
  struct Case {
    const char* label;
    int kilobytes;  // of the file system the set is written to; 0 for the scratch directory
    bool readOnly;
    std::size_t sourceSize;
    const char* reason;
  };
  // The full disk holds 60 KiB of a source of about 98, so parts of 8 KiB are written before one
  // fails. In the last case a link waits at a part's name, and the reason is the system's text for
  // ELOOP, which shows the link was not followed to /dev/full.
  const Case cases[] = {
      {"disk_full", 60, false, 100000, ": write failed: No space left on device; "},
      {"read_only_folder", 100, true, 100000, ": cannot create: Read-only file system"},
      {"part_a_link_to_dev_full", 0, false, 100000,
       ": cannot create: Too many levels of symbolic links; "},
  };
  for (const Case& c : cases) {
    for (const char* layout : {"--dlv", "--pieces"}) {
      SCOPED_TRACE(std::string(c.label) + " " + layout);
      TempDir dir;
      WriteFile(dir / "src.bin", MakeBytes(c.sourceSize, 3));
      std::optional<test::TinyFileSystem> tiny;
      std::string folder = dir.Path();
      if (c.kilobytes > 0) {
        tiny.emplace(dir, c.kilobytes);
        if (!tiny->Mounted()) {
          GTEST_SKIP() << "cannot mount a small file system here";
        }
        folder = tiny->Path();
        if (c.readOnly) {
          // The file system is mounted writable and then remounted read-only, so the first file
          // the split tries to create is refused.
          ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        }
      } else {
        folder = dir / "out";
        fs::create_directory(folder);
        // One link stands at the second file of a part set and one at the first numbered piece, so
        // the same folder serves both layouts of the inner loop.
        fs::create_symlink("/dev/full", folder + "/x.d01");
        fs::create_symlink("/dev/full", folder + "/x.dlv.001");
      }
      std::string texts[2];
      // The first pass runs with --no-checksum and the second without it, and both error texts are
      // kept for comparison. Everything else in the arguments has to stay equal, or the texts
      // would differ for another reason.
      for (int checked = 0; checked < 2; ++checked) {
        std::vector<std::string> args{"split", dir / "src.bin",   "-s",  "8K",
                                      "-o",    folder + "/x.dlv", layout};
        if (checked == 0) {
          args.push_back("--no-checksum");
        }
        if (c.kilobytes == 0) {
          args.push_back("--force");  // replacing is allowed, writing through a link never
        }
        const CliRun split = RunCli(dir, args);
        EXPECT_EQ(split.status, 1);
        EXPECT_NE(split.err.find(c.reason), std::string::npos) << split.err;
        texts[checked] = split.err;
        // Files left in the folder are removed so that the second pass meets the same free space
        // as the first. The links stay, because they are what makes their case fail, and nothing
        // can be removed from the read-only folder.
        for (const auto& entry : fs::directory_iterator(folder)) {
          if (!entry.is_symlink() && !c.readOnly) {
            fs::remove(entry.path());
          }
        }
      }
      EXPECT_EQ(texts[0], texts[1]);
    }
  }
}

// A checksum file that cannot be written is said with the system's reason, as a part is.
TEST(KelvoraCli, GivesTheSystemsReasonForAChecksumFileNotWritten) {
  TempDir dir;
  test::TinyFileSystem tiny(dir, 40);  // the set's ten pages, and nothing more
  if (!tiny.Mounted()) {
    GTEST_SKIP() << "cannot mount a small file system here";
  }
  // With the header the set is 40009 bytes: four parts of 8192 and one of 7241. Each takes two
  // pages of 4 KiB, ten in all, so the 40 KiB are used up exactly when the checksum file is due.
  WriteFile(dir / "src.bin", MakeBytes(40000, 4));
  const std::string head = tiny.Path() + "/x.dlv";
  // The status is 1 although every part was written, because the user asked for a checksum file
  // and has none. The message says that the set itself is whole, so nobody needs to split again.
  const CliRun split = RunCli(dir, {"split", dir / "src.bin", "-s", "8K", "-o", head});
  EXPECT_EQ(split.status, 1);
  EXPECT_EQ(split.err, "kelvora-cli: " + tiny.Path() +
                           "/x.sha256: cannot write the checksum file: No space left on device; "
                           "the set is whole, without one\n");
  for (const auto& entry : fs::directory_iterator(tiny.Path())) {
    fs::remove(entry.path());
  }
  // The pieces carry no header, yet 40000 bytes still fill ten pages, so the failure falls at the
  // same point. The folder is emptied first, since the earlier set occupies all of the space.
  const CliRun pieces = RunCli(dir, {"split", dir / "src.bin", "-s", "8K", "-o", head, "--pieces"});
  EXPECT_EQ(pieces.status, 1);
  EXPECT_EQ(pieces.err, "kelvora-cli: " + tiny.Path() +
                            "/x.dlv.sha256: cannot write the checksum file: No space left on "
                            "device; the pieces are whole, without one\n");
}

TEST(KelvoraCli, JoinsAnySetToStandardOutputByteForByte) {
  TempDir dir;
  const std::string source = test::SplitIntoSet(dir.Path(), "data", 254800, 102400);
  // Any file of the set may be given, here the second. As standard output carries the rebuilt
  // bytes, the report has to move to standard error; a single line of it in the output would break
  // the comparison with the source.
  const CliRun run = RunCli(dir, {"join", dir / "data.d01", "--output", "-"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out == source);
  EXPECT_EQ(run.err,
            "data.dlv, data.d01, data.d02 (3 files) \u2192 standard "
            "output (248.83 KiB, "
            "254800 bytes)\n");
  EXPECT_EQ(RunCli(dir, {"join", dir / "data.dlv", "-o", "-", "-q"}).err, "");
  EXPECT_FALSE(FileExists(dir / "-"));

  // Standard output open on a part of the set (for appending, so nothing is
  // lost) is refused.
  const std::string part = ReadFile(dir / "data.d01");
  // The last argument is the file that standard output is opened on. Reading a part while
  // appending to it would change the set during the join, so the command must notice that its
  // output is one of its inputs.
  const CliRun ontoPart = RunCli(dir, {"join", dir / "data.dlv", "-o", "-"}, dir / "data.d01");
  EXPECT_EQ(ontoPart.status, 1);
  EXPECT_EQ(ontoPart.err, "kelvora-cli: standard output is " + (dir / "data.d01") +
                              ", a file of the set; nothing was written\n");
  EXPECT_TRUE(ReadFile(dir / "data.d01") == part);
}

TEST(KelvoraCli, SplitsIntoTheNumberOfFilesAsked) {
  TempDir dir;
  const std::uint32_t sourceSize = 1000000;
  const std::string source = MakeBytes(sourceSize);
  WriteFile(dir / "data.bin", source);
  for (const int count : {2, 7, 100}) {
    SCOPED_TRACE(count);
    const CliRun split =
        RunCli(dir, {"split", dir / "data.bin", "--parts", std::to_string(count), "-f", "-q"});
    ASSERT_EQ(split.status, 0) << split.err;
    // The part size is the file size plus the header, divided by the count and rounded up: for 7
    // files 1000009 / 7 gives 142859. Rounding down would leave a few bytes over and need one file
    // more than was asked for.
    const std::uint64_t partSize = (sourceSize + SET_HEADER_SIZE + count - 1) / count;
    EXPECT_EQ(test::SizeOf(dir / "data.dlv"), partSize);
    // The head part is file 0, so the last continuation part has the number count - 1, and a part
    // numbered count must not exist.
    const std::string last = MakeContinuationPartName(dir / "data.dlv", count - 1);
    EXPECT_TRUE(FileExists(last));
    EXPECT_FALSE(FileExists(MakeContinuationPartName(dir / "data.dlv", count)));
    EXPECT_LE(test::SizeOf(last), partSize);
    const CliRun join = RunCli(dir, {"join", last, "-o", "-"});
    ASSERT_EQ(join.status, 0) << join.err;
    EXPECT_TRUE(join.out == source);
    // Removes the continuation parts but keeps the head, which the next round replaces thanks to
    // -f. Leftover parts with higher numbers would spoil the check that the set ends where it
    // should.
    for (int k = 1; k < count; ++k) {
      fs::remove(MakeContinuationPartName(dir / "data.dlv", k));
    }
  }
  struct Limit {
    std::string count;
    std::string message;
  };
  const std::string help = "\nRun 'kelvora-cli split --help' for more information.\n";
  // One file would have to hold 1000009 bytes, header included, shown as 976.57 KiB against 976.56
  // for the source. It therefore fails the rule that a part is smaller than the file, and the
  // message names --size although -n was given.
  const Limit limits[] = {
      {"101", "--parts: 101 files; a set has 2 to 100 files"},
      {"1",
       "--size: 976.57 KiB is not less than the file to split (976.56 KiB, 1000000 bytes); a set "
       "has at least 2 files"},
  };
  for (const Limit& limit : limits) {
    const CliRun run = RunCli(dir, {"split", dir / "data.bin", "-n", limit.count, "-f", "--dlv"});
    EXPECT_EQ(run.status, 2) << limit.count;
    EXPECT_EQ(run.err, "kelvora-cli: " + limit.message + help);
  }
  WriteFile(dir / "small.bin",
            MakeBytes(300000));  // 100 parts would be under 4 KiB each
  // The advice of 73 comes from the smallest part: 300009 / 4096 is 73.24, so 74 files would
  // already fall below 4096 bytes each.
  const CliRun tooSmall = RunCli(dir, {"split", dir / "small.bin", "-n", "100"});
  EXPECT_EQ(tooSmall.status, 2);
  EXPECT_EQ(tooSmall.err,
            "kelvora-cli: --parts: 100 files of 292.97 KiB, 300000 bytes would be below the "
            "smallest part size, 4096 bytes (4 KiB); give at most 73" +
                help);
  EXPECT_FALSE(FileExists(dir / "small.dlv"));
}

TEST(KelvoraCli, TakesTheBinaryUnits) {
  TempDir dir;
  WriteFile(dir / "data.bin", MakeBytes(254800));
  struct Case {
    const char* size;
    std::uint64_t bytes;
  };
  // The sizes do not come out as whole bytes, so the head part's length shows the cut: 0.1MiB is
  // 104857.6 bytes and gives 104857. Each round splits over the set of the round before, hence -f.
  for (const Case& c : {Case{"0.1MiB", 104857}, Case{"64KiB", 65536}, Case{"0.0001G", 107374},
                        Case{"0.0001gib", 107374}}) {
    const CliRun run = RunCli(dir, {"split", dir / "data.bin", "-s", c.size, "-f", "-q"});
    ASSERT_EQ(run.status, 0) << c.size << ": " << run.err;
    EXPECT_EQ(test::SizeOf(dir / "data.dlv"), c.bytes) << c.size;
  }
}

TEST(KelvoraCli, ReportsAnySetAsJson) {
  TempDir dir;
  test::SplitIntoSet(dir.Path(), "data", 254800, 102400);
  // Whichever file of the set is given, the report must describe the whole set under its head
  // part's name.
  for (const char* given : {"data.dlv", "data.d01", "data.d02"}) {
    SCOPED_TRACE(given);
    const CliRun run = RunCli(dir, {"info", dir / given, "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.out.back(), '\n');
    const std::optional<test::JsonValue> json = ParseJson(run.out);
    ASSERT_TRUE(json) << run.out;
    EXPECT_EQ((*json)["kind"].string, "kelvora");
    EXPECT_EQ((*json)["head"].string, dir / "data.dlv");
    EXPECT_EQ((*json)["extension"].string, "doc");
    EXPECT_EQ((*json)["rebuilt_name"].string, dir / "data.doc");
    EXPECT_EQ((*json)["part_count"].number, 3);
    EXPECT_EQ((*json)["part_size"].number, 102400);
    EXPECT_EQ((*json)["rebuilt_size"].number, 254800);
    EXPECT_EQ((*json)["outcome"].string, "complete");
    const std::vector<test::JsonValue>& parts = (*json)["parts"].array;
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[2]["name"].string, dir / "data.d02");
    EXPECT_TRUE(parts[2]["present"].boolean);
    // The last part holds what remains of the source plus the 9-byte header: 254809 - 204800 =
    // 50009 bytes.
    EXPECT_EQ(parts[2]["size"].number, 254809 - 2 * 102400);
  }

  fs::remove(dir / "data.d01");
  // An incomplete set gives status 1 but still a full JSON document on standard output. What
  // cannot be known without the missing part, its size and the rebuilt size, is null and not 0, so
  // a reader cannot mistake it for a real size.
  const CliRun gap = RunCli(dir, {"info", dir / "data.d02", "--json"});
  EXPECT_EQ(gap.status, 1);
  const std::optional<test::JsonValue> json = ParseJson(gap.out);
  ASSERT_TRUE(json) << gap.out;
  EXPECT_EQ((*json)["outcome"].string, "parts-missing");
  EXPECT_EQ((*json)["missing_count"].number, 1);
  EXPECT_EQ((*json)["rebuilt_size"].type, test::JsonValue::Type::Null);
  EXPECT_FALSE((*json)["parts"].array.at(1)["present"].boolean);
  EXPECT_EQ((*json)["parts"].array.at(1)["size"].type, test::JsonValue::Type::Null);

  // A quote and a line break are legal in a file name on Linux and would break the JSON if written
  // as they are. Parsing the output and comparing the path shows that both survive.
  WriteFile(dir / "odd \"name\"\n.dlv", "no header");
  const CliRun bad = RunCli(dir, {"info", dir / "odd \"name\"\n.dlv", "--json"});
  EXPECT_EQ(bad.status, 1);
  const std::optional<test::JsonValue> failure = ParseJson(bad.out);
  ASSERT_TRUE(failure) << bad.out;
  EXPECT_EQ((*failure)["outcome"].string, "not-a-set");
  EXPECT_EQ((*failure)["path"].string, dir / "odd \"name\"\n.dlv");
}

TEST(KelvoraCli, JoinsSetsOfOtherToolsAndNamesTheirMissingPieces) {
  TempDir dir;
  const std::string source = MakeBytes(50000, 7);
  struct Kind {
    std::vector<std::string> names;
    std::string given;
    std::vector<std::string> outputArgs;
    std::string rebuilt;
  };
  // The numbered set is given by its third piece, so the first must be found from it, and the
  // output name comes from the pieces. The xaa names hold no file name, so that set needs -o.
  const Kind kinds[] = {
      {{"backup.tar.001", "backup.tar.002", "backup.tar.003", "backup.tar.004"},
       "backup.tar.003",
       {},
       "backup.tar"},
      {{"xaa", "xab", "xac", "xad"}, "xaa", {"-o", dir / "photo.jpg"}, "photo.jpg"},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.given);
    for (std::size_t i = 0; i < kind.names.size(); ++i) {
      // Pieces of 15000 bytes cut the 50000 into three full ones and a last one of 5000; substr
      // stops at the end of the source by itself.
      WriteFile(dir / kind.names[i], source.substr(i * 15000, 15000));
    }
    std::vector<std::string> join = {"join", dir / kind.given};
    join.insert(join.end(), kind.outputArgs.begin(), kind.outputArgs.end());

    // Takes away the second piece, a gap that shows because later pieces exist. A missing last
    // piece would leave no such trace, which is what the note in the report tells the user.
    fs::rename(dir / kind.names[1], dir / "aside");
    const CliRun info = RunCli(dir, {"info", dir / kind.given});
    EXPECT_EQ(info.status, 1);
    EXPECT_NE(info.out.find("missing  " + (dir / kind.names[1]) + "\n"), std::string::npos);
    EXPECT_NE(info.out.find("3 of 4 (a piece missing at the end cannot be seen)"),
              std::string::npos)
        << info.out;
    const CliRun gap = RunCli(dir, join);
    EXPECT_EQ(gap.status, 1);
    EXPECT_EQ(gap.err, "kelvora-cli: " + (dir / kind.names[1]) +
                           ": missing\nkelvora-cli: " + (dir / kind.names[0]) +
                           ": 1 of 4 files of the set are missing; copy "
                           "them beside " +
                           kind.names[0] + " and run again\n");
    EXPECT_FALSE(FileExists(dir / kind.rebuilt));

    fs::rename(dir / "aside", dir / kind.names[1]);
    const CliRun whole = RunCli(dir, join);
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_TRUE(ReadFile(dir / kind.rebuilt) == source);
    EXPECT_TRUE(NamesStartingWith(dir.Path(), ".").empty());
  }
}

TEST(KelvoraCli, JoinsOtherToolsPiecesByTheirOwnNamesAndRefusesANameThatIsNoPiece) {
  TempDir dir;
  const std::string source = MakeBytes(30122, 5);
  // 7-Zip's volumes of 25 bytes: v.bin.001 ... v.bin.999, v.bin.1000 ... v.bin.1205.
  for (std::size_t number = 1; (number - 1) * 25 < source.size(); ++number) {
    char name[32];
    std::snprintf(name, sizeof name, "v.bin.%03zu", number);
    WriteFile(dir / name, source.substr((number - 1) * 25, 25));
  }
  const CliRun sevenZip = RunCli(dir, {"join", dir / "v.bin.001"});
  ASSERT_EQ(sevenZip.status, 0) << sevenZip.err;
  EXPECT_EQ(sevenZip.err, "");
  EXPECT_TRUE(ReadFile(dir / "v.bin") == source);

  struct Gnu {
    const char* options;
    const char* first;
  };
  // Pieces of 43 bytes make 701 files, more than the 676 names that begin with piece.a, so the
  // sequence passes from piece.azz to piece.baa. The second form makes 31 pieces with hexadecimal
  // suffixes, up to piece.01e, where 00a follows 009.
  for (const Gnu& gnu : {Gnu{"-a 3 -b 43", "piece.aaa"}, Gnu{"-x -a 3 -b 1000", "piece.000"}}) {
    SCOPED_TRACE(gnu.options);
    TempDir pieces;
    WriteFile(pieces / "source", source);
    // The source is removed once it is split, so the directory holds nothing but the pieces. A
    // failure of any step in the chain gives a status other than zero and skips the test.
    const std::string command = "cd '" + pieces.Path() + "' && split " + gnu.options +
                                " source piece. 2>/dev/null && rm source";
    if (std::system(command.c_str()) != 0) {
      GTEST_SKIP() << "no GNU split here";
    }
    const CliRun join = RunCli(pieces, {"join", pieces / gnu.first, "-o", pieces / "out"});
    ASSERT_EQ(join.status, 0) << join.err;
    EXPECT_TRUE(ReadFile(pieces / "out") == source);
  }

  // Pieces all of one size may have lost a shorter last one: joined, with a warning.
  TempDir even;
  // Two pieces of 100 bytes each look like a whole set and like one that lost its tail. Since the
  // command cannot tell, it joins them with status 0 and names the piece that might follow,
  // e.dat.003.
  WriteFile(even / "e.dat.001", source.substr(0, 100));
  WriteFile(even / "e.dat.002", source.substr(100, 100));
  const CliRun warned = RunCli(even, {"join", even / "e.dat.001"});
  ASSERT_EQ(warned.status, 0) << warned.err;
  EXPECT_NE(warned.err.find("warning: every piece has the same size"), std::string::npos)
      << warned.err;
  EXPECT_NE(warned.err.find("(e.dat.003)"), std::string::npos) << warned.err;

  // A dated name is not a piece: refused at once, whatever its number.
  WriteFile(dir / "log.20240101", "a day's log");
  for (const char* command : {"info", "join"}) {
    const CliRun dated = RunCli(dir, {command, dir / "log.20240101"});
    EXPECT_EQ(dated.status, 1) << command;
    EXPECT_NE(dated.err.find("not taken for a piece of a set"), std::string::npos) << dated.err;
  }
  EXPECT_FALSE(FileExists(dir / "log"));
}

TEST(KelvoraCli, DrawsTheProgressBarOnATerminalWithinItsWidth) {
  TempDir dir;
  WriteFile(dir / "data.bin", MakeBytes(254800));
  const int columns = 72;
  const std::string shown = RunCliOnTerminal({"split", dir / "data.bin", "-s", "100"}, columns);
  // The bar is redrawn after a carriage return, so the terminal's output holds many states of it
  // and the last one is the finished bar. It ends where the sequence that erases the rest of the
  // line begins.
  const std::size_t bar = shown.rfind("\r[");
  ASSERT_NE(bar, std::string::npos) << shown;
  const std::string last = shown.substr(bar + 1, shown.find("\x1b[K", bar) - bar - 1);
  // The bar must stay at least one column short of the width, because a terminal may wrap once its
  // last column is filled, and a carriage return would then go back to the wrong line.
  EXPECT_LT(static_cast<int>(last.size()), columns) << last;
  EXPECT_NE(last.find("100%  248.83 KiB / 248.83 KiB"), std::string::npos) << last;
  EXPECT_NE(shown.find("(3 files, 100 KiB each"), std::string::npos) << shown;

  const std::string quiet =
      RunCliOnTerminal({"join", dir / "data.dlv", "-o", dir / "copy.bin", "-q"}, columns);
  EXPECT_EQ(quiet, "");
  EXPECT_TRUE(ReadFile(dir / "copy.bin") == ReadFile(dir / "data.bin"));
}

using test::RaisingStream;
using test::WriteAndMaybeRaise;

// SIGINT, SIGTERM and SIGHUP stop a split or a join at its next block: the head
// part is left unsigned, the output path as it was, and the status says which
// signal it was.
TEST(KelvoraCli, StopsOnSignalLeavingNothingThatJoinsWrongly) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    WriteFile(dir / "data.bin", MakeBytes(1000000, 3));
    // Runs the command inside the test process, with an error stream whose writes go to
    // WriteAndMaybeRaise. The signal is thus tied to the command's own output and not to a timer,
    // and the text collected on the way is returned with the status.
    const auto run = [&](const Arguments& arguments) {
      RaisingStream raising{signal, false, {}};
      std::FILE* err =
          ::fopencookie(&raising, "w", {nullptr, WriteAndMaybeRaise, nullptr, nullptr});
      // Without buffering, each piece of output reaches the callback as it is printed. A buffer
      // could hold the progress back until the work is finished, too late for a stop in the
      // middle.
      std::setvbuf(err, nullptr, _IONBF, 0);
      Console console;
      console.err = err;
      // The error stream is no terminal, so progress has to be switched on by hand; it gives the
      // command something to write while blocks are still being copied.
      console.showProgress = true;
      const int status = RunCommand(arguments, console);
      ::fclose(err);
      // The stop state belongs to the process and would outlast this run, so it is cleared before
      // the next command starts in the same process.
      ClearStopSignal();
      return std::make_pair(status, raising.text);
    };
    Arguments split;
    split.command = Command::Split;
    split.path = dir / "data.bin";
    split.partSize = 102400;
    const auto [splitStatus, splitErr] = run(split);
    // Follows the shell's convention for signals: 130 for SIGINT, 143 for SIGTERM and 129 for
    // SIGHUP.
    EXPECT_EQ(splitStatus, 128 + signal);
    const std::string stopped = signal == SIGINT    ? "interrupted"
                                : signal == SIGTERM ? "stopped by SIGTERM"
                                                    : "stopped by SIGHUP";
    EXPECT_NE(splitErr.find("kelvora-cli: " + stopped + "; "), std::string::npos) << splitErr;
    // Nothing of the stopped split is left to join.
    EXPECT_EQ(InspectPartSet(dir / "data.dlv").outcome, InspectionOutcome::HeadNotOpened);
    EXPECT_EQ(ListDirectory(dir.Path()), std::vector<std::string>{"data.bin"});

    test::SplitIntoSet(dir.Path(), "set", 1000000, 102400);
    // A file already stands at the output path and force is set, so the join gets past the check
    // for existing files and starts to work. That the old content survives shows the output path
    // is not touched before the join is complete.
    WriteFile(dir / "set.doc", "what was there");
    Arguments join;
    join.command = Command::Join;
    join.path = dir / "set.d03";
    join.force = true;
    const auto [joinStatus, joinErr] = run(join);
    EXPECT_EQ(joinStatus, 128 + signal);
    EXPECT_NE(
        joinErr.find("kelvora-cli: " + stopped + "; " + (dir / "set.doc") + " was not written\n"),
        std::string::npos)
        << joinErr;
    EXPECT_EQ(ReadFile(dir / "set.doc"), "what was there");
    EXPECT_TRUE(NamesStartingWith(dir.Path(), ".").empty());
  }
}

// Ctrl-C while split --recovery writes its recovery parts. The first recovery part is a pipe that
// the test reads: the split blocks on it until the signal has been sent, so the stop lands in the
// middle of the recovery parts however fast or slow the machine is.
TEST(KelvoraCli, StopWhileWritingRecoveryPartsLeavesTheWholeSetWithoutThem) {
  TempDir dir;
  // The child's error text and the joined copy go to a second directory, so that the listing of
  // the first shows only what the split left there.
  TempDir logs;
  const std::string source = MakeBytes(3 * 1048576 - 1000, 9);  // three parts of 1 MiB
  WriteFile(dir / "data.bin", source);
  ASSERT_EQ(::mkfifo((dir / "data.r01").c_str(), 0600), 0);
  // Opening a pipe for reading normally waits for a writer, and the split that will write has not
  // been started yet; O_NONBLOCK lets the open return at once. As the pipe already stands at a
  // recovery part's name, the split needs --force.
  const int reader = ::open((dir / "data.r01").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);

  std::vector<std::string> storage;
  // The pointers refer to the strings kept in storage, so storage must live until the process has
  // been spawned.
  std::vector<char*> pointers =
      CommandLine({"split", dir / "data.bin", "-s", "1M", "--recovery", "2", "--force"}, storage);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, (logs / "stderr.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, KELVORA_CLI_PATH, &actions, nullptr, pointers.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Bytes in the pipe: the split is done and the recovery parts are being written.
  pollfd ready{reader, POLLIN, 0};
  // Waits up to 30 seconds for the first bytes. If none come, the child is killed outright with
  // SIGKILL, so that the test fails at the check below and does not hang on a process that never
  // ends.
  const bool writing = ::poll(&ready, 1, 30000) == 1 && (ready.revents & POLLIN) != 0;
  ::kill(pid, writing ? SIGINT : SIGKILL);
  // Drained, the pipe lets the blocked write end; the split stops before its next stripe and
  // closes the pipe.
  ::fcntl(reader, F_SETFL, 0);
  // The pipe is back in blocking mode here, so a read waits for more data and returns 0 only when
  // the writer has closed its end. In non-blocking mode an empty pipe would end the loop early and
  // could leave the split stuck in its write.
  char buffer[65536];
  while (::read(reader, buffer, sizeof buffer) > 0) {
  }
  ::close(reader);
  int status = 0;
  // The child is collected before the result of the poll is asserted, so a failed run leaves no
  // zombie behind.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(writing);
  // The command must end by its own exit with 130, not be killed by the signal, since only then
  // did it get to clean up and print its message.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  const std::string err = ReadFile(logs / "stderr.txt");
  EXPECT_NE(err.find("kelvora-cli: interrupted; the set in " + dir.Path() +
                     " is whole but has no recovery parts and no checksum file\n"),
            std::string::npos)
      << err;
  // The recovery parts are gone, the pipe at data.r01 included, and there is no checksum file. The
  // three parts remain because they were complete before the signal came, and the join below
  // proves it.
  EXPECT_EQ(ListDirectory(dir.Path()),
            (std::vector<std::string>{"data.bin", "data.d01", "data.d02", "data.dlv"}));

  const CliRun join = RunCli(logs, {"join", dir / "data.dlv", "-o", logs / "copy.bin"});
  EXPECT_EQ(join.status, 0) << join.err;
  EXPECT_TRUE(ReadFile(logs / "copy.bin") == source);
}

TEST(KelvoraCli, HelpIsWrappedWithOptionsExamplesAndExitStatuses) {
  TempDir dir;
  const std::vector<std::vector<std::string>> requests = {
      {"--help"}, {"split", "--help"}, {"info", "-h"}, {"join", "--help"}};
  for (const auto& request : requests) {
    const CliRun run = RunCli(dir, request);
    EXPECT_EQ(run.status, 0) << Describe(request);
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 80u) << Describe(request) << line;
    }
    // Each help text must have all of these sections, and the status lines are matched with their
    // indent, so a change of layout fails here as well as a missing section.
    for (const char* section : {"Usage: kelvora-cli", "\nOptions:\n", "\nExamples:\n",
                                "\nExit status:\n  0 ", "  2  wrong usage\n", "--quiet"}) {
      EXPECT_NE(run.out.find(section), std::string::npos) << Describe(request) << section;
    }
  }
  // The help's words with its line breaks and indents taken out.
  const auto words = [&](const std::vector<std::string>& request) {
    std::istringstream stream(RunCli(dir, request).out);
    std::string text;
    for (std::string word; stream >> word;) {
      text += word + " ";
    }
    return text;
  };
  const std::string split = words({"split", "--help"});
  for (const char* option :
       {"--size SIZE", "--parts N", "--output HEAD", "--force", "KiB",
        "KB, MB, GB, TB powers of 1000", "--lines N", "--line-bytes SIZE", "--filter COMMAND"}) {
    EXPECT_NE(split.find(option), std::string::npos) << option;
  }
  const std::string join = words({"join", "--help"});
  EXPECT_NE(join.find("a piece missing at the end cannot be seen"), std::string::npos);
  EXPECT_NE(join.find("'-' writes to standard output"), std::string::npos);
  const CliRun version = RunCli(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "kelvora-cli 1.0.0.1\n");
}

}  // namespace
}  // namespace kelvora::cli
