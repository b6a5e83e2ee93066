// A set handed over by a stranger: its sidecars (checksum file, recovery parts and their record)
// and links at its names never make kelvora-cli write outside the folder, read outside it, or
// report a wrong file as whole. Run end to end on small sets in a scratch directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/command_table.h"
#include "cli/messages.h"
#include "cli_runner.h"
#include "engine/fs/file_io.h"
#include "engine/recovery/recovery_record.h"
#include "engine/recovery/recovery_set.h"
#include "tests/support/test_support.h"

namespace kelvora::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t SOURCE_SIZE = 5 * 4096 + 100;  // five parts of 4 KiB and a short one

// Splits `bytes` as `folder`/`name` into parts of 4 KiB with `recovery` recovery parts.
void SplitInto(const TempDir& dir, const std::string& folder, const std::string& name,
               const std::string& bytes, int recovery, const std::vector<std::string>& more = {}) {
  fs::create_directories(folder);
  WriteFile(folder + "/" + name, bytes);
  std::vector<std::string> args = {"split",      folder + "/" + name,     "-s", "4", "-q", "-f",
                                   "--recovery", std::to_string(recovery)};
  args.insert(args.end(), more.begin(), more.end());
  const CliRun run = RunCli(dir, args);
  ASSERT_EQ(run.status, 0) << run.err;
}

void FlipByte(const std::string& path, std::size_t at) {
  std::string bytes = ReadFile(path);
  bytes[at] = static_cast<char>(~bytes[at]);
  WriteFile(path, bytes);
}

// A link at the checksum file's name, to a file outside the folder or to nothing: no command
// writes through it or creates its target, and each says what the link is.
TEST(StrangersSet, ALinkAtTheChecksumNameIsNeverWrittenThroughNorItsTargetCreated) {
  for (const bool dangling : {false, true}) {
    for (const char* command : {"repair", "join"}) {
      TempDir dir;
      const std::string set = dir / "set";
      const std::string source = MakeBytes(SOURCE_SIZE, 3);
      SplitInto(dir, set, "s.doc", source, 2);
      fs::remove(set + "/s.doc");
      fs::remove(set + "/s.sha256");
      fs::create_directory(dir / "home");
      if (!dangling) {
        WriteFile(dir / "home/.bashrc", "the user's own lines\n");
      }
      fs::create_symlink("../home/.bashrc", set + "/s.sha256");
      FlipByte(set + "/s.d02", 100);
      const std::string damaged = ReadFile(set + "/s.d02");

      const std::vector<std::string> args =
          std::string(command) == "repair"
              ? std::vector<std::string>{"repair", set + "/s.dlv"}
              : std::vector<std::string>{"join", "--repair", set + "/s.dlv", "-o", dir / "out"};
      const CliRun run = RunCli(dir, args);
      SCOPED_TRACE(std::string(command) + (dangling ? " dangling" : " present"));
      EXPECT_NE(run.status, 0) << run.out << run.err;
      EXPECT_NE(run.err.find("symbolic link"), std::string::npos) << run.err;
      EXPECT_TRUE(fs::is_symlink(set + "/s.sha256"));
      if (dangling) {
        EXPECT_FALSE(fs::exists(dir / "home/.bashrc"));
      } else {
        EXPECT_EQ(ReadFile(dir / "home/.bashrc"), "the user's own lines\n");
      }
      EXPECT_EQ(ReadFile(set + "/s.d02"), damaged);
      EXPECT_FALSE(fs::exists(dir / "out"));
    }
  }
}

// Recovery parts of another split under the same name beside a good set and its good checksum
// file, all of them or one of two: the checksum file is the reference, so the set is never
// rewritten to their record, the checksum file never rewritten from it, verify says the record
// is not used, and join rebuilds the set's own file.
TEST(StrangersSet, ForeignOrOlderRecoveryPartsBesideAGoodSetChangeNothing) {
  struct Case {
    const char* label;
    std::string other;               // the content of the other split
    std::vector<std::string> taken;  // its recovery parts copied beside the set
    bool namedNotUsed;               // verify says their record is not used
  };
  const std::string own = MakeBytes(SOURCE_SIZE, 7);
  std::string evil = own;
  evil.replace(0, 12, "EVIL-PAYLOAD");
  const std::string older = MakeBytes(SOURCE_SIZE, 8);
  const std::vector<Case> cases = {
      {"foreign", evil, {"report.r01", "report.r02"}, true},
      {"one of two foreign", evil, {"report.r01"}, false},
      {"older", older, {"report.r01", "report.r02"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string set = dir / "set";
    SplitInto(dir, set, "report.doc", own, 2);
    SplitInto(dir, dir / "other", "report.doc", c.other, 2);
    fs::remove(set + "/report.doc");
    for (const std::string& name : c.taken) {
      fs::copy_file(dir / ("other/" + name), set + "/" + name,
                    fs::copy_options::overwrite_existing);
    }
    const std::string head = ReadFile(set + "/report.dlv");
    const std::string sums = ReadFile(set + "/report.sha256");

    const CliRun verify = RunCli(dir, {"verify", set + "/report.dlv"});
    EXPECT_EQ(verify.out.find("report.dlv: damaged"), std::string::npos) << verify.out;
    EXPECT_EQ(verify.out.find("not used") != std::string::npos, c.namedNotUsed) << verify.out;
    static_cast<void>(RunCli(dir, {"repair", set + "/report.dlv"}));
    const CliRun join =
        RunCli(dir, {"join", "--repair", set + "/report.dlv", "-o", dir / "joined.doc"});
    EXPECT_EQ(ReadFile(set + "/report.dlv"), head);
    EXPECT_EQ(ReadFile(set + "/report.sha256"), sums);
    ASSERT_EQ(join.status, 0) << join.err;
    EXPECT_EQ(ReadFile(dir / "joined.doc"), own);
  }
}

// Without its checksum file a set is checked against its recovery parts' record: a damaged
// part is named and nothing is written, for a part set and for numbered pieces.
TEST(StrangersSet, ASetWithoutItsChecksumFileIsCheckedAgainstItsRecord) {
  struct Case {
    const char* label;
    std::vector<std::string> more;
    const char* checksum;
    const char* part;
  };
  for (const Case& c :
       std::vector<Case>{{"part set", {}, "report.sha256", "report.d02"},
                         {"pieces", {"--pieces"}, "report.doc.sha256", "report.doc.002"}}) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    SplitInto(dir, dir / "set", "report.doc", MakeBytes(SOURCE_SIZE, 9), 1, c.more);
    fs::remove(dir / "set/report.doc");
    fs::remove(dir / ("set/" + std::string(c.checksum)));
    FlipByte(dir / ("set/" + std::string(c.part)), 10);

    const CliRun join =
        RunCli(dir, {"join", dir / ("set/" + std::string(c.part)), "-o", dir / "joined.doc"});
    EXPECT_EQ(join.status, 1);
    EXPECT_NE(join.err.find(std::string(c.part) + ": damaged: differs from the record"),
              std::string::npos)
        << join.err;
    EXPECT_FALSE(fs::exists(dir / "joined.doc"));
  }
}

// A part that is a symbolic link is refused by name, for a part set, numbered pieces and GNU
// split's pieces: nothing outside the folder lands in the output.
TEST(StrangersSet, APartThatIsALinkIsRefusedByName) {
  struct Case {
    const char* label;
    std::vector<std::string> more;
    const char* linked;
    const char* given;
  };
  for (const Case& c : std::vector<Case>{
           {"part set", {}, "report.d03", "report.dlv"},
           {"numbered pieces", {"--pieces"}, "report.doc.003", "report.doc.001"},
       }) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    SplitInto(dir, dir / "set", "report.doc", MakeBytes(SOURCE_SIZE, 4), 0, c.more);
    WriteFile(dir / "secret", std::string(4096, 's'));
    const std::string linked = dir / ("set/" + std::string(c.linked));
    fs::remove(linked);
    fs::create_symlink("../secret", linked);
    const CliRun join = RunCli(
        dir, {"join", "--no-verify", dir / ("set/" + std::string(c.given)), "-o", dir / "out"});
    EXPECT_EQ(join.status, 1);
    EXPECT_NE(join.err.find(std::string(c.linked) + ": is a symbolic link"), std::string::npos)
        << join.err;
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
  // GNU split's pieces.
  TempDir dir;
  fs::create_directory(dir / "gnu");
  WriteFile(dir / "gnu/xaa", std::string(4096, 'a'));
  WriteFile(dir / "secret", std::string(4096, 's'));
  fs::create_symlink("../secret", dir / "gnu/xab");
  WriteFile(dir / "gnu/xac", std::string(100, 'c'));
  const CliRun join = RunCli(dir, {"join", dir / "gnu/xaa", "-o", dir / "out"});
  EXPECT_EQ(join.status, 1);
  EXPECT_NE(join.err.find("xab: is a symbolic link"), std::string::npos) << join.err;
  EXPECT_FALSE(fs::exists(dir / "out"));
}

// A join asked to replace a link at its output replaces the link itself and says so; the file
// the link pointed to keeps its bytes.
TEST(StrangersSet, AJoinReplacesALinkAtItsOutputItselfAndNamesIt) {
  TempDir dir;
  const std::string source = MakeBytes(SOURCE_SIZE, 5);
  SplitInto(dir, dir / "set", "report.doc", source, 0);
  WriteFile(dir / "bashrc", "keep me\n");
  fs::create_symlink("../bashrc", dir / "set/report.bin");
  const CliRun join =
      RunCli(dir, {"join", "-f", dir / "set/report.dlv", "-o", dir / "set/report.bin"});
  ASSERT_EQ(join.status, 0) << join.err;
  EXPECT_NE(join.err.find("report.bin: was a symbolic link to ../bashrc"), std::string::npos)
      << join.err;
  EXPECT_FALSE(fs::is_symlink(dir / "set/report.bin"));
  EXPECT_EQ(ReadFile(dir / "set/report.bin"), source);
  EXPECT_EQ(ReadFile(dir / "bashrc"), "keep me\n");
}

// A record that describes 100 files for a set whose head part counts 6 is not used: repair makes
// no file and says why, and verify does not call the set repairable.
TEST(StrangersSet, ARecordThatDisagreesWithTheHeadPartIsNotUsed) {
  TempDir dir;
  const std::string set = dir / "set";
  SplitInto(dir, set, "report.doc", MakeBytes(SOURCE_SIZE, 6), 1);
  SplitInto(dir, dir / "big", "report.doc", MakeBytes(99 * 4096 + 10, 6), 1);
  fs::remove(set + "/report.sha256");
  fs::copy_file(dir / "big/report.r01", set + "/report.r01", fs::copy_options::overwrite_existing);
  FlipByte(set + "/report.d02", 1);

  const CliRun repair = RunCli(dir, {"repair", set + "/report.dlv"});
  EXPECT_EQ(repair.status, 1);
  EXPECT_NE(repair.err.find("not used"), std::string::npos) << repair.err;
  EXPECT_FALSE(fs::exists(set + "/report.d06"));
  EXPECT_FALSE(fs::exists(set + "/report.sha256"));
  const CliRun verify = RunCli(dir, {"verify", set + "/report.dlv"});
  EXPECT_EQ(verify.status, 1);
  EXPECT_EQ(verify.out.find("can be repaired"), std::string::npos) << verify.out;
}

// With a part set x.* and numbered pieces x.bin.* side by side, a recovery part or checksum file
// of the pieces leads to the pieces: their damaged piece is repaired.
TEST(StrangersSet, ARecoveryPartLeadsToTheSetItsOwnNameBelongsTo) {
  for (const char* given : {"x.bin.r01", "x.bin.sha256"}) {
    SCOPED_TRACE(given);
    TempDir dir;
    const std::string pieces = MakeBytes(SOURCE_SIZE, 11);
    SplitInto(dir, dir / "f", "x.doc", MakeBytes(SOURCE_SIZE, 10), 1);
    SplitInto(dir, dir / "f", "x.bin", pieces, 1, {"--pieces"});
    const std::string good = ReadFile(dir / "f/x.bin.002");
    FlipByte(dir / "f/x.bin.002", 7);
    const CliRun repair = RunCli(dir, {"repair", dir / ("f/" + std::string(given))});
    EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
    EXPECT_EQ(ReadFile(dir / "f/x.bin.002"), good);
    EXPECT_NE(repair.out.find("x.bin.002: rebuilt and verified"), std::string::npos) << repair.out;
  }
}

// A name holding a tab or a line break is carried by the record its split writes: verify calls a
// damaged part repairable, repair rebuilds it and join gives back the original, for a part set
// and numbered pieces, with the checksum file or with the record standing in for it.
TEST(RecordNames, ANameWithATabOrALineBreakIsRepairedAsAnyOther) {
  struct Case {
    const char* label;
    std::string stem;
    std::vector<std::string> more;
    std::string suffix;  // the first file's name after the stem
    bool checksumFileKept;
  };
  const std::vector<Case> cases = {
      {"tab, part set", "a\tb", {}, ".dlv", true},
      {"line break, part set", "c\nd", {}, ".dlv", true},
      {"line break, part set, no checksum file", "c\nd", {}, ".dlv", false},
      {"tab and line break, pieces, no checksum file", "e\tf\ng", {"--pieces"}, ".doc.001", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string set = dir / "set";
    const std::string source = MakeBytes(SOURCE_SIZE, 12);
    SplitInto(dir, set, c.stem + ".doc", source, 2, c.more);
    fs::remove(set + "/" + c.stem + ".doc");
    const bool pieces = !c.more.empty();
    const std::string checksum = set + "/" + c.stem + (pieces ? ".doc.sha256" : ".sha256");
    if (!c.checksumFileKept) {
      fs::remove(checksum);
    }
    const std::string first = set + "/" + c.stem + c.suffix;
    const std::string damaged = set + "/" + c.stem + (pieces ? ".doc.002" : ".d01");
    FlipByte(damaged, 5);

    const CliRun verify = RunCli(dir, {"verify", first});
    EXPECT_EQ(verify.status, 1);
    EXPECT_NE(verify.out.find("can be repaired"), std::string::npos) << verify.out << verify.err;
    const CliRun repair = RunCli(dir, {"repair", first});
    ASSERT_EQ(repair.status, 0) << repair.out << repair.err;
    EXPECT_TRUE(fs::exists(checksum));
    EXPECT_EQ(RunCli(dir, {"verify", first}).status, 0);
    const CliRun join = RunCli(dir, {"join", first, "-o", dir / "joined"});
    ASSERT_EQ(join.status, 0) << join.err;
    EXPECT_EQ(ReadFile(dir / "joined"), source);
  }
}

// join --repair of a whole set whose recovery parts are damaged writes the joined file, then
// repairs the recovery parts; its exit status is what verify says after it when they are the
// set's own: 0 once rebuilt, 1 when there is no room to rebuild them. Parts whose record no
// longer reads are not taken for the set's: they are named and left, and the join stands.
TEST(JoinWithRepair, ExitsAsVerifyWouldWhenTheSetsRecoveryPartsStayDamaged) {
  struct Case {
    const char* label;
    bool inRecord;  // the byte flipped in each recovery part lies in its record, else its shard
    int roomKib;    // the set's file system, or 0 for the scratch folder's
    int status;
    int verifyStatus;  // after the join
    const char* told;
  };
  for (const Case& c : {Case{"shards damaged", false, 0, 0, 0, nullptr},
                        Case{"shards damaged, no room", false, 128, 1, 1, "could not be repaired"},
                        Case{"records damaged", true, 0, 0, 1, "not its own"}}) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    std::optional<TinyFileSystem> tiny;
    if (c.roomKib != 0) {
      tiny.emplace(dir, c.roomKib);
      if (!tiny->Mounted()) {
        continue;  // no small file system here: the case cannot be made
      }
    }
    const std::string set = tiny ? tiny->Path() : dir / "set";
    const std::string source = MakeBytes(SOURCE_SIZE, 14);
    SplitInto(dir, set, "report.doc", source, 2);
    fs::remove(set + "/report.doc");
    for (const char* part : {"/report.r01", "/report.r02"}) {
      FlipByte(set + part, c.inRecord ? fs::file_size(set + part) - 40 : 100);
    }
    if (tiny) {
      // Whatever room is left is taken.
      std::ofstream filler(set + "/filler", std::ios::binary);
      const std::string page(4096, 'f');
      while (filler.write(page.data(), static_cast<std::streamsize>(page.size())) &&
             filler.flush()) {
      }
    }
    const CliRun join =
        RunCli(dir, {"join", "--repair", set + "/report.dlv", "-o", dir / "joined.doc"});
    EXPECT_EQ(join.status, c.status) << join.out << join.err;
    EXPECT_EQ(ReadFile(dir / "joined.doc"), source);
    EXPECT_EQ(RunCli(dir, {"verify", set + "/report.dlv"}).status, c.verifyStatus);
    if (c.told != nullptr) {
      EXPECT_NE(join.err.find(c.told), std::string::npos) << join.err;
    }
  }
}

// A join asked to repair promises the original file: a set that keeps nothing to check it
// against (no checksum file, no recovery parts, or GNU split's pieces) is refused with a word and
// nothing written, where the plain join joins it unchecked.
TEST(JoinWithRepair, RefusesASetWithNothingToCheckItAgainst) {
  struct Case {
    const char* label;
    std::vector<std::string> more;  // split options
    const char* checksum;           // the checksum file taken away, or none for GNU split's pieces
    const char* given;
  };
  for (const Case& c :
       std::vector<Case>{{"part set", {}, "report.sha256", "report.dlv"},
                         {"pieces", {"--pieces"}, "report.doc.sha256", "report.doc.001"},
                         {"GNU pieces", {}, nullptr, "xaa"}}) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string source = MakeBytes(SOURCE_SIZE, 15);
    if (c.checksum == nullptr) {
      fs::create_directories(dir / "set");
      WriteFile(dir / "set/xaa", source.substr(0, 8192));
      WriteFile(dir / "set/xab", source.substr(8192));
    } else {
      SplitInto(dir, dir / "set", "report.doc", source, 0, c.more);
      fs::remove(dir / "set/report.doc");
      fs::remove(dir / ("set/" + std::string(c.checksum)));
    }
    const std::string given = dir / ("set/" + std::string(c.given));
    const CliRun repairing = RunCli(dir, {"join", "--repair", given, "-o", dir / "out"});
    EXPECT_EQ(repairing.status, 1) << repairing.err;
    EXPECT_NE(repairing.err.find("nothing to repair from"), std::string::npos) << repairing.err;
    EXPECT_FALSE(fs::exists(dir / "out"));
    const CliRun plain = RunCli(dir, {"join", given, "-o", dir / "out"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(ReadFile(dir / "out"), source);
  }
}

// Rewrites the record every recovery part of `paths` carries, sealed as a split seals it.
void EditRecords(const std::vector<std::string>& paths,
                 const std::function<void(RecoveryRecord&)>& edit) {
  for (const std::string& path : paths) {
    const std::string bytes = ReadFile(path);
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      length |= std::uint64_t{static_cast<unsigned char>(bytes[bytes.size() - 8 + i])} << (8 * i);
    }
    const std::size_t start = bytes.size() - RECOVERY_FOOTER_BYTES - length;
    ParsedRecord parsed =
        ParseRecoveryRecord({reinterpret_cast<const unsigned char*>(bytes.data()) + start, length});
    ASSERT_EQ(parsed.outcome, RecordOutcome::Parsed) << path;
    edit(parsed.record);
    std::string tail = FormatRecoveryRecord(parsed.record);
    tail += RecoveryFooter(tail.size());
    WriteFile(path, bytes.substr(0, start) + tail);
  }
}

// A record that names one of the set's own files as the original, standing alone: it is not
// used. repair fails and changes nothing, verify does not call the set repairable, and join
// writes nothing there.
TEST(StrangersSet, ARecordNamingAFileOfTheSetAsTheOriginalIsNotUsed) {
  for (const char* original : {"report.sha256", "report.d01", "report.r02", "report.d09"}) {
    SCOPED_TRACE(original);
    TempDir dir;
    const std::string set = dir / "set";
    SplitInto(dir, set, "report.doc", MakeBytes(SOURCE_SIZE, 13), 2);
    fs::remove(set + "/report.doc");
    fs::remove(set + "/report.sha256");
    EditRecords({set + "/report.r01", set + "/report.r02"},
                [&](RecoveryRecord& record) { record.sourceName = original; });
    FlipByte(set + "/report.d02", 3);
    const std::string damaged = ReadFile(set + "/report.d02");
    const std::vector<std::string> before = {ReadFile(set + "/report.d01"),
                                             ReadFile(set + "/report.r02")};

    const CliRun verify = RunCli(dir, {"verify", set + "/report.dlv"});
    EXPECT_EQ(verify.status, 1);
    EXPECT_EQ(verify.out.find("can be repaired"), std::string::npos) << verify.out;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"repair", set + "/report.dlv"},
          std::vector<std::string>{"join", "--repair", set + "/report.dlv", "-o", dir / "out"},
          std::vector<std::string>{"join", set + "/report.dlv", "-o", dir / "out"}}) {
      const CliRun run = RunCli(dir, args);
      EXPECT_EQ(run.status, 1) << Describe(args) << run.out << run.err;
      EXPECT_NE(run.err.find("report.r01: its record"), std::string::npos)
          << Describe(args) << run.err;
      EXPECT_EQ(ReadFile(set + "/report.d02"), damaged);
      EXPECT_EQ(ReadFile(set + "/report.d01"), before[0]);
      EXPECT_EQ(ReadFile(set + "/report.r02"), before[1]);
      EXPECT_FALSE(fs::exists(set + "/report.sha256"));
      EXPECT_FALSE(fs::exists(set + "/report.d09"));
      EXPECT_FALSE(fs::exists(dir / "out"));
    }
  }
}

// Counts the opens of each file through the file layer.
class OpenCounter final : public OpenWatcher {
 public:
  void Opened(const std::string& path) override {
    const std::lock_guard<std::mutex> lock(m_mutex);
    ++counts[fs::path(path).filename().string()];
  }
  std::map<std::string, int> counts;

 private:
  std::mutex m_mutex;
};

// Each file of a whole set is opened at most twice by a command (found, then copied or hashed),
// the checksum file once: the set is found once and carried.
TEST(SetFoundOnce, EachFileIsOpenedAtMostTwiceAndTheChecksumFileOnce) {
  struct Case {
    const char* label;
    std::vector<std::string> more;  // split options
    std::vector<std::string> args;  // the command, the set's folder at "@"
    const char* checksum;
  };
  const std::vector<Case> cases = {
      {"join x.dlv", {}, {"join", "@/x.dlv", "-f", "-o", "@/out"}, "x.sha256"},
      {"join --repair", {}, {"join", "--repair", "@/x.dlv", "-f", "-o", "@/out"}, "x.sha256"},
      {"verify", {}, {"verify", "@/x.dlv"}, "x.sha256"},
      {"pieces join", {"--pieces"}, {"join", "@/x.doc.001", "-f", "-o", "@/out"}, "x.doc.sha256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    SplitInto(dir, dir / "s", "x.doc", MakeBytes(300000, 2), 2, c.more);
    std::vector<std::string> args;
    for (std::string arg : c.args) {
      if (arg.front() == '@') {
        arg = dir / "s" + arg.substr(1);
      }
      args.push_back(arg);
    }
    std::vector<const char*> argv = {"kelvora-cli"};
    for (const std::string& arg : args) {
      argv.push_back(arg.c_str());
    }
    const cli::ParsedCommandLine parsed =
        cli::ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    ASSERT_TRUE(parsed.arguments);
    cli::Console console;
    console.out = std::tmpfile();
    console.err = std::tmpfile();
    console.quiet = true;
    OpenCounter counter;
    WatchOpens(&counter);
    const int status = cli::RunCommand(*parsed.arguments, console);
    WatchOpens(nullptr);
    std::fclose(console.out);
    std::fclose(console.err);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(counter.counts[c.checksum], 1);
    for (const auto& [name, count] : counter.counts) {
      EXPECT_LE(count, 2) << name;
    }
    EXPECT_GE(counter.counts.size(), 6U);
  }
}

}  // namespace
}  // namespace kelvora::test
