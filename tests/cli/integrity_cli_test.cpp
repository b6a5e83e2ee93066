// kelvora-cli's verify, repair, and the checks of split and join, run in process on sets in a
// scratch directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "cli/commands.h"
#include "cli/integrity_commands.h"
#include "tests/support/test_support.h"

namespace kelvora::cli {
namespace {

namespace fs = std::filesystem;
using test::FileExists;
using test::MakeBytes;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// A percentage is taken of the part count and any fraction rounds up: 10% of 7 is 0.7 and gives 1,
// 50% of 3 is 1.5 and gives 2, while 10% of 100 is exactly 10. A plain number is the count itself.
TEST(ParseRecovery, TakesACountOrAShareOfThePartsRoundedUp) {
  struct Case {
    const char* text;
    int partCount;
    // nullopt stands for a text that must be refused, which is not the same as a count of 0: both
    // "0" and "0%" are accepted and give 0.
    std::optional<int> count;
  };
  const Case cases[] = {
      {"3", 10, 3},
      {"0", 10, 0},
      {"10%", 100, 10},
      {"10%", 7, 1},
      {"50%", 3, 2},
      {"0%", 9, 0},
      {"101%", 10, std::nullopt},
      {"-1", 10, std::nullopt},
      {"", 10, std::nullopt},
      {"x", 10, std::nullopt},
      {"5%5", 10, std::nullopt},
      {"%", 10, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<RecoveryShare> share = ParseRecovery(c.text);
    // CountFor runs only when the text was accepted; a refused text becomes nullopt, so one
    // comparison covers both outcomes.
    EXPECT_EQ(share ? std::optional<int>(share->CountFor(c.partCount)) : std::nullopt, c.count)
        << c.text;
  }
}

// A console whose output and errors are kept for the test to read.
class CapturedConsole {
 public:
  // The console only borrows the two temporary files. The destructor closes them, which also
  // deletes them, so the console must not be used once this object is gone.
  CapturedConsole() : m_out(std::tmpfile()), m_err(std::tmpfile()) {
    console.out = m_out;
    console.err = m_err;
  }
  ~CapturedConsole() {
    std::fclose(m_out);
    std::fclose(m_err);
  }
  // Two copies would hold the same FILE pointers and close each of them twice.
  CapturedConsole(const CapturedConsole&) = delete;
  CapturedConsole& operator=(const CapturedConsole&) = delete;

  [[nodiscard]] std::string Out() const { return Read(m_out); }
  [[nodiscard]] std::string Err() const { return Read(m_err); }

  Console console;

 private:
  // The stream position after the last write is the length of the text, so ftell gives the size
  // before the rewind. Reading that many bytes leaves the position at the end again, so a second
  // call returns the same text; the tests rely on this when they search Out() several times. With
  // nothing written the size is 0 and the result is empty.
  static std::string Read(std::FILE* file) {
    std::string text(static_cast<std::size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    const std::size_t got = std::fread(text.data(), 1, text.size(), file);
    text.resize(got);
    return text;
  }
  std::FILE* m_out;
  std::FILE* m_err;
};

// Source sizes in these tests are multiples of this, which fixes the file names: 6 * PART bytes
// become report.dlv and report.d01 to report.d06, seven files, and 3 * PART bytes end at d03.
constexpr std::uint64_t PART = 4096;

Arguments SplitArguments(const std::string& source, const std::string& recovery, bool checksum) {
  // The command line reads --recovery once into its value.
  Arguments arguments;
  arguments.command = Command::Split;
  arguments.path = source;
  arguments.partSize = PART;
  // An empty text leaves the option as if it had not been given, which makes a set without
  // recovery parts.
  if (!recovery.empty()) {
    arguments.recovery = ParseRecovery(recovery);
  }
  arguments.noChecksum = !checksum;
  return arguments;
}

// No output is named, so the command chooses the name itself. That name must be free: an existing
// file is refused unless the join is forced, and this helper never forces it.
int Join(const std::string& file, const Console& console, bool repair = false) {
  Arguments arguments;
  arguments.command = Command::Join;
  arguments.path = file;
  arguments.repair = repair;
  return RunJoin(arguments, console);
}

// Splits dir/`name` (sourceSize bytes) in parts of 4096 bytes with `recovery` recovery parts.
std::string Split(const TempDir& dir, const std::string& name, std::size_t sourceSize,
                  const std::string& recovery) {
  const std::string source = MakeBytes(sourceSize, 7);
  WriteFile(dir / name, source);
  CapturedConsole captured;
  // This is EXPECT rather than ASSERT because a fatal GoogleTest assertion returns without a value
  // and so needs a void function. The source file stays beside the set, and a caller that joins to
  // the default name has to move or remove it first.
  EXPECT_EQ(RunSplit(SplitArguments(dir / name, recovery, true), captured.console), EXIT_DONE)
      << captured.Err();
  return source;
}

// One way of harming a set of seven files and two recovery parts, with the outcome expected from
// verify, from a plain join and from a join with repair, all run in that order on the same harmed
// set.
struct CommandCase {
  const char* label;
  std::function<void(const TempDir&)> damage;
  int verifyStatus;
  std::vector<std::string> verifyNames;  // texts verify must print
  int joinStatus;                        // join without and with --repair
  int repairJoinStatus;
};

class IntegrityCommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(IntegrityCommandTest, VerifyNamesTheFilesAndJoinChecksOrRepairsFirst) {
  const CommandCase& c = GetParam();
  TempDir dir;
  const std::string source = Split(dir, "report.doc", 6 * PART, "2");  // 7 files, 2 recovery
  // The name report.doc is freed for the joins below, which would otherwise be refused because
  // their output exists.
  fs::rename(dir / "report.doc", dir / "kept.doc");
  c.damage(dir);

  CapturedConsole verify;
  // The set is found from one of its middle parts. No case touches d03, whereas report.dlv is gone
  // in one of them.
  EXPECT_EQ(RunVerify(dir / "report.d03", verify.console), c.verifyStatus) << verify.Err();
  for (const std::string& text : c.verifyNames) {
    EXPECT_NE(verify.Out().find(text), std::string::npos) << verify.Out();
  }

  CapturedConsole join;
  EXPECT_EQ(Join(dir / "report.dlv", join.console), c.joinStatus) << join.Err();
  // The output exists exactly when the join succeeded, so a failed join must leave no partial file
  // behind.
  EXPECT_EQ(FileExists(dir / "report.doc"), c.joinStatus == EXIT_DONE);
  // The second join needs the name free again. After a failed first join there is nothing to
  // remove, and fs::remove then just returns false.
  fs::remove(dir / "report.doc");

  CapturedConsole repairJoin;
  // The repairing join comes last because it may rewrite files of the set, and the two checks
  // before it have to see the damage.
  EXPECT_EQ(Join(dir / "report.dlv", repairJoin.console, true), c.repairJoinStatus)
      << repairJoin.Err();
  if (c.repairJoinStatus == EXIT_DONE) {
    EXPECT_TRUE(ReadFile(dir / "report.doc") == source);
  } else {
    EXPECT_FALSE(FileExists(dir / "report.doc"));
  }
}

// Inverting all bits of the middle byte, number 2048 in a part of 4096, is sure to change it,
// while the file keeps its length, so only a check of the content can notice. The file must hold
// at least one byte.
void Damage(const std::string& path) {
  std::string bytes = ReadFile(path);
  bytes[bytes.size() / 2] = static_cast<char>(~bytes[bytes.size() / 2]);
  WriteFile(path, bytes);
}

// A join asked to repair a set whose checksum file was lost repairs from the recovery parts'
// record and writes the checksum file again, so what it joins is checked, never blind.
TEST(IntegrityCommands, AJoinWithRepairRebuildsALostChecksumFileFirst) {
  TempDir dir;
  const std::string source = Split(dir, "report.doc", 6 * PART, "2");
  // The checksum file is kept as split wrote it, so the rebuilt one can be compared with it byte
  // for byte.
  const std::string sums = ReadFile(dir / "report.sha256");
  fs::remove(dir / "report.doc");
  fs::remove(dir / "report.sha256");
  // With the checksum file gone, no line is left to show that this part is wrong; the recovery
  // parts' record has to reveal it as well as rebuild it.
  Damage(dir / "report.d03");

  CapturedConsole join;
  EXPECT_EQ(Join(dir / "report.dlv", join.console, true), EXIT_DONE) << join.Err();
  EXPECT_TRUE(ReadFile(dir / "report.doc") == source);
  EXPECT_EQ(ReadFile(dir / "report.sha256"), sums);
}

// GoogleTest finds this overload through the argument's namespace and prints the label of a
// failing case instead of the raw bytes of the struct.
void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.label;
}

// The nine files are report.dlv, d01 to d06, r01 and r02. Two recovery parts allow for two lost
// files, so the cases cover none, one, exactly two and three. The labels become part of the test
// names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sets, IntegrityCommandTest,
    ::testing::Values(
        CommandCase{"whole",
                    [](const TempDir&) {},
                    EXIT_DONE,
                    {"all 9 files verified"},
                    EXIT_DONE,
                    EXIT_DONE},
        CommandCase{"one_damaged",
                    [](const TempDir& dir) { Damage(dir / "report.d02"); },
                    EXIT_FAILED,
                    {"report.d02: damaged\n",
                     "1 of 9 files missing or damaged, 2 recovery "
                     "parts: can be repaired"},
                    EXIT_FAILED,
                    EXIT_DONE},
        CommandCase{"two_lost",
                    [](const TempDir& dir) {
                      // The head part and a recovery part are lost together. Lost recovery parts
                      // count towards the limit too: 2 of 9 files are bad, and the one good
                      // recovery part left is just enough to rebuild report.dlv.
                      fs::remove(dir / "report.dlv");
                      Damage(dir / "report.r02");
                    },
                    EXIT_FAILED,
                    {"report.dlv: missing\n", "report.r02: damaged\n", "can be repaired"},
                    EXIT_FAILED,
                    EXIT_DONE},
        CommandCase{"three_lost",
                    [](const TempDir& dir) {
                      // One file is missing and two are damaged, which makes 3 against 2 recovery
                      // parts. Missing and damaged files weigh the same, and even the join with
                      // repair has to fail.
                      fs::remove(dir / "report.d01");
                      Damage(dir / "report.d05");
                      Damage(dir / "report.d06");
                    },
                    EXIT_FAILED,
                    {"3 of 9 files missing or damaged, 2 recovery parts: too many to repair"},
                    EXIT_FAILED,
                    EXIT_FAILED}),
    [](const ::testing::TestParamInfo<CommandCase>& param) { return param.param.label; });

TEST(IntegrityCommands, JoinTakesTheFullOriginalNameFromTheChecksumFile) {
  TempDir dir;
  const std::string source = Split(dir, "archive.tar.gz", 3 * PART, "");
  fs::remove(dir / "archive.tar.gz");
  CapturedConsole join;
  ASSERT_EQ(Join(dir / "archive.dlv", join.console), EXIT_DONE) << join.Err();
  EXPECT_TRUE(ReadFile(dir / "archive.tar.gz") == source);
  // No second output may appear under a name cut short inside the double extension.
  EXPECT_FALSE(FileExists(dir / "archive.tar."));
}

TEST(IntegrityCommands, RepairSaysWhatItRebuiltAndLeavesAWholeSetAlone) {
  TempDir dir;
  // Ten percent of so few parts is less than one and rounds up to a single recovery part, just
  // enough for the one part removed next.
  Split(dir, "report.doc", 6 * PART, "10%");
  fs::remove(dir / "report.d04");
  CapturedConsole repair;
  // Repair accepts the checksum file as its argument here and a part of the set further down; both
  // lead to the same set.
  EXPECT_EQ(RunRepair(dir / "report.sha256", repair.console), EXIT_DONE) << repair.Err();
  // The whole output is compared, so an extra line or another order fails. The slash binds tighter
  // than the plus, so each path is complete before the text is appended to it.
  EXPECT_EQ(repair.Out(), dir / "report.d04" + ": rebuilt and verified\n" + dir / "report.sha256" +
                              ": every file of the set verifies\n");
  const auto written = fs::last_write_time(dir / "report.d04");
  CapturedConsole again;
  // Nothing is left to rebuild, so this run must succeed without writing; a rewritten d04 would
  // show up as a changed write time.
  EXPECT_EQ(RunRepair(dir / "report.dlv", again.console), EXIT_DONE);
  EXPECT_EQ(fs::last_write_time(dir / "report.d04"), written);
}

TEST(IntegrityCommands, SplitWithoutTheChecksumFileWritesOnlyTheSet) {
  TempDir dir;
  WriteFile(dir / "report.doc", MakeBytes(3 * PART));
  CapturedConsole split;
  ASSERT_EQ(RunSplit(SplitArguments(dir / "report.doc", "", false), split.console), EXIT_DONE);
  EXPECT_TRUE(FileExists(dir / "report.d03"));
  EXPECT_FALSE(FileExists(dir / "report.sha256"));
  CapturedConsole verify;
  // The set itself is whole, but with neither a checksum file nor recovery parts there is nothing
  // to compare it with, and verify reports that as a failure rather than as success.
  EXPECT_EQ(RunVerify(dir / "report.dlv", verify.console), EXIT_FAILED);
  EXPECT_NE(verify.Err().find("no checksum file"), std::string::npos);
}

// The same failure of a join gives the same reason whether a checksum file checks it or not.
TEST(IntegrityCommands, AJoinFailureGivesTheSameReasonWithOrWithoutAChecksumFile) {
  struct Case {
    const char* label;
    // This runs after the split, so it can put a file or folder in the output's place or name a
    // part that already exists.
    std::function<std::string(const TempDir&)> output;  // prepares and names the output
    std::string reason;                                 // after "kelvora-cli: OUTPUT: "
  };
  const Case cases[] = {
      {"folder_missing", [](const TempDir& dir) { return dir / "missing/report.doc"; },
       "cannot create: No such file or directory\n"},
      {"output_exists",
       [](const TempDir& dir) {
         WriteFile(dir / "copy.doc", "keep me");
         return dir / "copy.doc";
       },
       "already exists; nothing was written (add --force to replace it)\n"},
      {"output_is_a_folder",
       [](const TempDir& dir) {
         fs::create_directory(dir / "folder");
         return dir / "folder";
       },
       "is a directory; give the file to write with --output\n"},
      {"output_is_a_part", [](const TempDir& dir) { return dir / "report.d02"; },
       "is a file of the set; choose another --output\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> errors;
    // Each case runs on a set without and then with a checksum file, and both rounds are held to
    // the same reason text.
    for (const bool checksum : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (checksum ? " checked" : ""));
      // A fresh folder for every round keeps what one round prepared, such as copy.doc or folder,
      // out of the next. The paths differ between rounds, so the expected message is built from
      // the round's own output path.
      TempDir dir;
      WriteFile(dir / "report.doc", MakeBytes(6 * PART, 3));
      CapturedConsole split;
      ASSERT_EQ(RunSplit(SplitArguments(dir / "report.doc", "1", checksum), split.console),
                EXIT_DONE)
          << split.Err();
      EXPECT_EQ(FileExists(dir / "report.sha256"), checksum);
      const std::string output = c.output(dir);
      Arguments arguments;
      arguments.command = Command::Join;
      arguments.path = dir / "report.d01";
      arguments.output = output;
      CapturedConsole join;
      EXPECT_EQ(RunJoin(arguments, join.console), EXIT_FAILED);
      // The error text is compared as a whole: one line with the output's path and the reason, and
      // nothing about checksums in either round.
      EXPECT_EQ(join.Err(), "kelvora-cli: " + output + ": " + c.reason);
    }
  }
}

// A checksum file of the set's name that cannot be trusted stops the join, which names it and
// says how to join without checks; verify fails on it too.
TEST(IntegrityCommands, ADamagedChecksumFileIsRefusedNeverTakenForNone) {
  struct Case {
    const char* label;
    std::function<void(const TempDir&)> damage;
    std::string reason;
  };
  const Case cases[] = {
      {"first_line_changed",
       [](const TempDir& dir) {
         std::string text = ReadFile(dir / "report.sha256");
         text[2] = 'g';  // no longer a digest
         WriteFile(dir / "report.sha256", text);
       },
       "damaged checksum file"},
      {"zeroed",
       [](const TempDir& dir) {
         // The zeros keep the file's length, so its size gives no hint. The length has to be
         // passed to the constructor, since a string made from a literal would stop at the first
         // zero.
         WriteFile(dir / "report.sha256",
                   std::string(ReadFile(dir / "report.sha256").size(), '\0'));
       },
       "damaged checksum file"},
      {"empty", [](const TempDir& dir) { WriteFile(dir / "report.sha256", ""); },
       "damaged checksum file"},
      {"part_size_beyond_the_source",
       [](const TempDir& dir) {
         std::string text = ReadFile(dir / "report.sha256");
         // The label "# part size: " is 13 characters long, so `at` is the first digit of the
         // number. The replacement runs up to the line's end and turns 4096 into a size far above
         // the 24576 bytes of the source, while the line stays well formed.
         const std::size_t at = text.find("# part size: ") + 13;
         text.replace(at, text.find('\n', at) - at, "4294967295");
         WriteFile(dir / "report.sha256", text);
       },
       "damaged checksum file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string source = Split(dir, "report.doc", 6 * PART, "1");
    fs::remove(dir / "report.doc");
    // One recovery part could rebuild this part. If the bad checksum file were treated as a
    // missing one, the join with repair would go ahead, so its refusal shows that the two are told
    // apart.
    Damage(dir / "report.d02");
    c.damage(dir);

    CapturedConsole join;
    EXPECT_EQ(Join(dir / "report.dlv", join.console, true), EXIT_FAILED);
    EXPECT_NE(join.Err().find(dir / "report.sha256" + ": " + c.reason), std::string::npos)
        << join.Err();
    EXPECT_NE(join.Err().find("--no-verify"), std::string::npos) << join.Err();
    EXPECT_FALSE(FileExists(dir / "report.doc"));
    CapturedConsole verify;
    EXPECT_EQ(RunVerify(dir / "report.dlv", verify.console), EXIT_FAILED);

    Arguments unchecked;
    unchecked.command = Command::Join;
    unchecked.path = dir / "report.dlv";
    // This is the way out that the error message offers. A part was damaged above and nothing is
    // checked now, so only the output's existence is tested, not its content.
    unchecked.noVerify = true;
    CapturedConsole joined;
    EXPECT_EQ(RunJoin(unchecked, joined.console), EXIT_DONE) << joined.Err();
    EXPECT_EQ(FileExists(dir / "report.doc"), true);
  }
}

// Runs `command` through the shell in `dir`, its own output unseen; true when it exits 0.
bool Shell(const TempDir& dir, const std::string& command) {
  // The braces group the whole command, so the redirection covers each program in it, while a
  // redirection inside the command still takes effect. If cd fails, nothing runs. The command is
  // not quoted, so patterns such as a.7z.00* expand inside the folder.
  return std::system(("cd '" + dir.Path() + "' && { " + command + "; } >/dev/null 2>&1").c_str()) ==
         0;
}

// sha256sum run on the set's files alone makes a good checksum file: the join checks each file
// against its line, says the rebuilt file had none, and names a damaged file; one that names
// other files too is refused by join and verify, naming them.
TEST(IntegrityCommands, APlainSha256sumOfTheSetsFilesChecksEachOfThem) {
  struct Case {
    const char* label;
    std::function<std::string(const TempDir&)> make;  // the set; returns its source's bytes
    const char* given;
    const char* listed;  // the files sha256sum is given
    const char* checksumFile;
    const char* damaged;
    const char* rebuilt;
  };
  const Case cases[] = {
      {"7-Zip's volumes",
       [](const TempDir& dir) {
         const std::string source = MakeBytes(3 * PART + 100, 3);
         // The source is 3 * 4096 + 100 bytes: volumes 001 to 003 take 4096 each and substr cuts
         // the fourth at the 100 that remain. The fixed "00" gives three digits only for numbers
         // below 10.
         for (std::size_t i = 0; i < 4; ++i) {
           WriteFile(dir / ("a.7z.00" + std::to_string(i + 1)), source.substr(i * PART, PART));
         }
         return source;
       },
       "a.7z.001", "a.7z.00*", "a.7z.sha256", "a.7z.002", "a.7z"},
      {"a part set",
       [](const TempDir& dir) {
         const std::string source = MakeBytes(6 * PART, 7);
         WriteFile(dir / "report.doc", source);
         CapturedConsole captured;
         EXPECT_EQ(RunSplit(SplitArguments(dir / "report.doc", "", false), captured.console),
                   EXIT_DONE);
         // The pattern report.d* matches report.doc as well. Left in place, the original would get
         // a line of its own in the checksum file, and this case is about a file without one. The
         // join also needs the name free.
         fs::remove(dir / "report.doc");
         return source;
       },
       "report.d01", "report.d*", "report.sha256", "report.d03", "report.doc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string source = c.make(dir);
    const std::string listing = std::string("sha256sum ") + c.listed + " > " + c.checksumFile;
    ASSERT_TRUE(Shell(dir, listing));
    // sha256sum must accept its own listing first, so that a later failure points at the commands
    // under test and not at the setup.
    ASSERT_TRUE(Shell(dir, std::string("sha256sum -c ") + c.checksumFile));

    CapturedConsole joined;
    EXPECT_EQ(Join(dir / c.given, joined.console), EXIT_DONE) << joined.Err();
    EXPECT_TRUE(ReadFile(dir / c.rebuilt) == source);
    EXPECT_NE(joined.Out().find(dir / c.checksumFile +
                                ": each file of the set matched its line; it has no line for "
                                "the rebuilt file itself to check it against\n"),
              std::string::npos)
        << joined.Out();
    CapturedConsole verified;
    EXPECT_EQ(RunVerify(dir / c.given, verified.console), EXIT_DONE) << verified.Err();

    // The file from the first join would block the second one, which has to fail because of the
    // damaged part and not because its output exists.
    fs::remove(dir / c.rebuilt);
    Damage(dir / c.damaged);
    CapturedConsole damaged;
    EXPECT_EQ(Join(dir / c.given, damaged.console), EXIT_FAILED);
    EXPECT_NE(damaged.Err().find(dir / c.damaged + ": damaged"), std::string::npos)
        << damaged.Err();
    EXPECT_FALSE(FileExists(dir / c.rebuilt));

    // A part set's checksum file names one other file, the original; these are two.
    WriteFile(dir / "notes.txt", "not a piece");
    WriteFile(dir / "todo.txt", "nor this");
    // The listing is made anew over the damaged bytes, so each file of the set matches its line
    // again. The two foreign names appended to it are then the only ground for refusing.
    ASSERT_TRUE(Shell(dir, listing + " && sha256sum notes.txt todo.txt >> " + c.checksumFile));
    for (const bool join : {true, false}) {
      CapturedConsole refused;
      EXPECT_EQ(
          join ? Join(dir / c.given, refused.console) : RunVerify(dir / c.given, refused.console),
          EXIT_FAILED);
      EXPECT_NE(refused.Err().find(dir / c.checksumFile +
                                   ": names files that are not of the set ('notes.txt', "
                                   "'todo.txt')"),
                std::string::npos)
          << refused.Err();
    }
    EXPECT_FALSE(FileExists(dir / c.rebuilt));
  }
}

TEST(IntegrityCommands, ALastPartLongerThanTheHeadPartIsDamaged) {
  TempDir dir;
  Split(dir, "report.doc", 6 * PART, "");
  fs::remove(dir / "report.doc");
  // The last part of this set is 9 bytes long, so 30000 more make the 30009 in the message, well
  // past the 4096 of the head part.
  WriteFile(dir / "report.d06", ReadFile(dir / "report.d06") + std::string(30000, 'x'));
  CapturedConsole join;
  EXPECT_EQ(Join(dir / "report.dlv", join.console), EXIT_FAILED);
  // This message is the only one expected: the length is reported with its reason, and no line
  // about a differing checksum comes with it.
  EXPECT_EQ(join.Err(), "kelvora-cli: " + dir / "report.d06" +
                            ": is 30009 bytes, but the last part may be no longer than the head "
                            "part (4096 bytes): it belongs to another set or is damaged\n");
  EXPECT_FALSE(FileExists(dir / "report.doc"));
}

// A part replaced by a symbolic link, to a file outside the set's folder or to nothing, is
// reported and left alone: its target is neither written nor created.
TEST(IntegrityCommands, RepairWritesThroughNoLink) {
  for (const bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "dangling" : "to a file");
    TempDir top;
    fs::create_directory(top / "set");
    fs::create_directory(top / "home");
    const TempDir& dir = top;
    const std::string set = top / "set";
    WriteFile(set + "/report.doc", MakeBytes(6 * PART, 5));
    CapturedConsole split;
    // Two recovery parts are more than enough for one lost part, so the link alone can be the
    // reason that the repair refuses.
    ASSERT_EQ(RunSplit(SplitArguments(set + "/report.doc", "2", true), split.console), EXIT_DONE);
    if (!dangling) {
      WriteFile(dir / "home/notes.txt", "my notes");
    }
    // The part has to go first, because create_symlink fails when the name is taken.
    fs::remove(set + "/report.d02");
    // A relative target is resolved from the folder that holds the link, so this one leads out of
    // set and into home. In the dangling round home exists but notes.txt does not, so a write
    // through the link would create the file, and the check below would see it.
    fs::create_symlink("../home/notes.txt", set + "/report.d02");

    CapturedConsole repair;
    EXPECT_EQ(RunRepair(set + "/report.dlv", repair.console), EXIT_FAILED);
    EXPECT_EQ(repair.Err(), "kelvora-cli: " + set +
                                "/report.d02: is a symbolic link; a repair writes through no "
                                "link, so nothing changed (put the file itself there)\n");
    // is_symlink looks at the link itself and not at its target, so it holds for the dangling link
    // too and shows that the link was not replaced by a rebuilt file.
    EXPECT_TRUE(fs::is_symlink(set + "/report.d02"));
    EXPECT_EQ(FileExists(dir / "home/notes.txt"), !dangling);
    if (!dangling) {
      EXPECT_EQ(ReadFile(dir / "home/notes.txt"), "my notes");
    }
  }
}

// Standard output cannot be taken back: the parts are checked as they pass, and a damaged part is
// named at the end with exit status 1. A repair is suggested only for a set that has recovery
// parts to rebuild the part from.
TEST(IntegrityCommands, AJoinOntoStandardOutputNamesADamagedPartAtTheEnd) {
  struct Case {
    const char* recovery;
    const char* hint;
  };
  const Case cases[] = {
      {"", "(the set has no recovery parts to rebuild it from)"},
      {"1", "(kelvora-cli repair can rebuild it from recovery parts)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recovery);
    TempDir dir;
    // The original may stay beside the set here, since a join to standard output needs no free
    // file name.
    Split(dir, "report.doc", 6 * PART, c.recovery);
    Damage(dir / "report.d03");
    Arguments arguments;
    arguments.command = Command::Join;
    arguments.path = dir / "report.dlv";
    arguments.output = "-";
    CapturedConsole join;
    EXPECT_EQ(RunJoin(arguments, join.console), EXIT_FAILED);
    EXPECT_EQ(join.Err(), "kelvora-cli: " + dir / "report.d03" + ": damaged: differs from " +
                              dir / "report.sha256" +
                              "; what went to standard output is not the original " + c.hint +
                              "\n");
  }
}

// The original file beside the set is reported on a line of its own; the set's verdict is the
// set's alone. A set without recovery parts is never offered a repair.
TEST(IntegrityCommands, VerifyJudgesTheSetAloneAndOffersARepairOnlyWithRecoveryParts) {
  struct Case {
    const char* label;
    const char* recovery;
    // This changes the original report.doc and damagePart changes report.d02. Only the second may
    // turn the status into a failure.
    bool changeOriginal;
    bool damagePart;
    int verifyStatus;
    std::vector<std::string> shown;
    std::vector<std::string> notShown;
  };
  // This line is expected whenever the original was changed, whether the set is whole or damaged.
  // The totals leave the original out: seven files, or eight with one recovery part.
  const std::string originalLine =
      "report.doc: changed since the split: differs from the file the set was made of\n";
  const std::string noRecovery = "the set has no recovery parts to repair it from";
  const Case cases[] = {
      {"whole_original_changed",
       "1",
       true,
       false,
       EXIT_DONE,
       {originalLine, "all 8 files verified"},
       {}},
      {"damaged_original_changed",
       "1",
       true,
       true,
       EXIT_FAILED,
       {originalLine, "report.d02: damaged\n", "can be repaired"},
       {}},
      {"whole_original_kept", "1", false, false, EXIT_DONE, {"all 8 files verified"}, {"differs"}},
      {"damaged_without_recovery",
       "",
       false,
       true,
       EXIT_FAILED,
       {"1 of 7 files missing or damaged, 0 recovery parts: " + noRecovery},
       {"kelvora-cli repair", "too many to repair"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    Split(dir, "report.doc", 6 * PART, c.recovery);
    if (c.changeOriginal) {
      Damage(dir / "report.doc");
    }
    if (c.damagePart) {
      Damage(dir / "report.d02");
    }
    CapturedConsole verify;
    EXPECT_EQ(RunVerify(dir / "report.dlv", verify.console), c.verifyStatus) << verify.Err();
    for (const std::string& text : c.shown) {
      EXPECT_NE(verify.Out().find(text), std::string::npos) << verify.Out();
    }
    // Texts that must stay away matter as much: an unchanged original gets no remark, and a set
    // without recovery parts gets neither the hint to run repair nor a verdict of too many losses.
    for (const std::string& text : c.notShown) {
      EXPECT_EQ(verify.Out().find(text), std::string::npos) << verify.Out();
    }
  }
}

TEST(IntegrityCommands, RepairOfASetWithoutRecoveryPartsSaysItHasNone) {
  TempDir dir;
  Split(dir, "report.doc", 6 * PART, "");
  Damage(dir / "report.d02");
  CapturedConsole repair;
  EXPECT_EQ(RunRepair(dir / "report.dlv", repair.console), EXIT_FAILED);
  // With no recovery parts even one damaged file is beyond repair. The message gives that as the
  // reason, and says that the set was left as it was.
  EXPECT_EQ(repair.Err(), "kelvora-cli: " + dir / "report.sha256" +
                              ": 1 of 7 files missing or damaged, 0 recovery parts: the set has "
                              "no recovery parts to repair it from; nothing changed\n");
}

// Verify names each damaged block's bytes and how close the worst stripe row is to beyond
// repair; with the checksum file gone, repair rebuilds and writes it again.
TEST(IntegrityCommands, VerifyNamesDamagedBlocksAndTheMarginAndRepairWritesTheChecksumFile) {
  TempDir dir;
  const std::string source = Split(dir, "report.doc", 6 * PART, "2");
  const std::string checksums = ReadFile(dir / "report.sha256");
  std::string bytes = ReadFile(dir / "report.d02");
  // Byte 100 lies in the part's first block, bytes 0 to 4095, which here is the whole part, so
  // exactly one block is reported. One bad block against two recovery parts gives the margin of 1
  // of 2.
  bytes[100] = static_cast<char>(~bytes[100]);
  WriteFile(dir / "report.d02", bytes);
  fs::remove(dir / "report.sha256");

  CapturedConsole verify;
  EXPECT_EQ(RunVerify(dir / "report.dlv", verify.console), EXIT_FAILED) << verify.Err();
  // All elements of a braced list in a range-based for must have one type. The paths joined with a
  // slash are std::string already, so the plain literal at the end has to be wrapped.
  for (const std::string& text :
       {dir / "report.d02: damaged\n", dir / "report.d02: 1 damaged block (bytes 0-4095)\n",
        dir / "report.sha256: missing; the recovery parts describe the set",
        dir / "report.sha256: the worst stripe row has 1 damaged block of the 2 a row can lose",
        std::string("can be repaired")}) {
    EXPECT_NE(verify.Out().find(text), std::string::npos) << text << "\n" << verify.Out();
  }
  CapturedConsole repair;
  EXPECT_EQ(RunRepair(dir / "report.d01", repair.console), EXIT_DONE) << repair.Err();
  EXPECT_NE(repair.Out().find(dir / "report.sha256: written again from the recovery parts"),
            std::string::npos)
      << repair.Out();
  // The rewritten file must equal the one split made byte for byte, so the record in the recovery
  // parts is enough to restore all of it.
  EXPECT_EQ(ReadFile(dir / "report.sha256"), checksums);
  CapturedConsole again;
  EXPECT_EQ(RunVerify(dir / "report.dlv", again.console), EXIT_DONE) << again.Out();
}

}  // namespace
}  // namespace kelvora::cli
