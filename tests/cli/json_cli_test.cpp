// kelvora-cli --json on every command that reports: one object on one line, its fields those
// its help documents, valid for any name, and names a script can open again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "json_reader.h"
#include "tests/support/test_support.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;
using test::CliRun;
using test::Describe;
using test::JsonValue;
using test::MakeBytes;
using test::ParseJson;
using test::ReadFile;
using test::RunCli;
using test::TempDir;
using test::WriteFile;

// A name with a quote, a space and a byte that is no UTF-8; and one with a newline too.
const std::string ODD = "odd \"q\" \xff";
const std::string ODDER = "odd \"q\"\n\xff";

// The fields the help of `command` lists for its JSON report: each line of its field list starts
// with two spaces and the names, then two spaces at least.
std::set<std::string> DocumentedFields(const TempDir& dir, const std::string& command) {
  std::istringstream help(RunCli(dir, {command, "--help"}).out);
  std::set<std::string> fields;
  bool inList = false;
  for (std::string line; std::getline(help, line);) {
    if (line.rfind("With --json", 0) == 0) {
      inList = true;
    } else if (line.empty()) {
      inList = false;
    } else if (inList && line.size() > 2 && line.rfind("  ", 0) == 0 && line[2] != ' ') {
      std::istringstream names(line.substr(2, line.find("  ", 2) - 2));
      for (std::string name; std::getline(names, name, ',');) {
        fields.insert(name.substr(name.find_first_not_of(' ')));
      }
    }
  }
  return fields;
}

// The one object `run` printed, checked to stand alone on its line with its version and command.
JsonValue ReportOf(const CliRun& run, const std::string& command) {
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
  const std::optional<JsonValue> json = ParseJson(run.out);
  EXPECT_TRUE(json) << run.out;
  if (!json) {
    return {};
  }
  EXPECT_EQ((*json)["version"].number, 1);
  EXPECT_EQ((*json)["command"].string, command);
  return *json;
}

struct JsonCase {
  std::vector<std::string> args;  // the command first
  int status;
  const char* outcome;
  bool whole;  // every documented field is there
};

TEST(KelvoraCliJson, EveryCommandGivesOneDocumentedObjectForAnyName) {
  TempDir dir;
  const std::string stem = dir / ODD;
  const std::string source = MakeBytes(3 * 4096 + 5, 8);
  WriteFile(stem + ".bin", source);
  WriteFile(stem + ".small", "tiny");
  const JsonCase cases[] = {
      {{"split", stem + ".bin", "-s", "4", "--recovery", "1"}, 0, "written", true},
      {{"join", stem + ".d01", "-o", dir / "out.bin"}, 0, "joined", true},
      {{"verify", stem + ".dlv"}, 0, "verified", true},
      {{"repair", stem + ".sha256"}, 0, "nothing-to-repair", true},
      {{"join", stem + ".d01", "-o", dir / "out.bin"}, 1, "output-exists", true},
      {{"join", dir / "nosuch.dlv"}, 1, "not-a-set", true},
      {{"verify", dir / "nosuch.dlv"}, 1, "no-checksum-file", true},
      {{"repair", dir / "nosuch.d01"}, 1, "no-checksum-file", true},
      {{"split", stem + ".bin", "-s", "100"}, 2, "usage", false},
      {{"split", stem + ".small", "-s", "4"}, 1, "failed", false},
  };
  std::map<std::string, std::set<std::string>> documented;
  for (const JsonCase& c : cases) {
    SCOPED_TRACE(Describe(c.args));
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    const CliRun run = RunCli(dir, args);
    EXPECT_EQ(run.status, c.status) << run.err;
    const JsonValue report = ReportOf(run, c.args.front());
    EXPECT_EQ(report["outcome"].string, c.outcome);
    EXPECT_EQ(report["errors"].array.empty(), c.status == 0) << run.out;
    std::set<std::string>& fields = documented[c.args.front()];
    if (fields.empty()) {
      fields = DocumentedFields(dir, c.args.front());
    }
    std::set<std::string> given;
    for (const auto& [key, value] : report.object) {
      given.insert(key);
      EXPECT_EQ(fields.count(key), 1u) << key << " is not in the help";
    }
    if (c.whole) {
      EXPECT_EQ(given, fields);
    }
  }

  // The figures say what was done, under the names the files have.
  fs::remove(stem + ".d02");
  const JsonValue damaged = ReportOf(RunCli(dir, {"verify", stem + ".d01", "--json"}), "verify");
  EXPECT_EQ(damaged["outcome"].string, "damaged");
  EXPECT_EQ(damaged["lost_count"].number, 1);
  EXPECT_TRUE(damaged["repairable"].boolean);
  EXPECT_EQ(damaged["files"].array.at(2)["name"].string, stem + ".d02");
  EXPECT_EQ(damaged["files"].array.at(2)["state"].string, "missing");
  EXPECT_EQ(damaged["source"]["name"].string, stem + ".bin");
  const JsonValue repaired = ReportOf(RunCli(dir, {"repair", stem + ".d01", "--json"}), "repair");
  EXPECT_EQ(repaired["outcome"].string, "repaired");
  ASSERT_EQ(repaired["rebuilt"].array.size(), 1u);
  EXPECT_EQ(repaired["rebuilt"].array[0].string, stem + ".d02");
  fs::remove(stem + ".d03");
  const CliRun gap = RunCli(dir, {"join", stem + ".dlv", "-o", dir / "gap.bin", "--json"});
  const JsonValue missing = ReportOf(gap, "join");
  EXPECT_EQ(missing["outcome"].string, "parts-missing");
  EXPECT_FALSE(missing["files"].array.at(3)["present"].boolean);
  EXPECT_EQ(missing["files"].array.at(3)["name"].string, stem + ".d03");
  // The messages still go to standard error, and the report holds them.
  EXPECT_NE(gap.err.find(": missing\n"), std::string::npos) << gap.err;
  EXPECT_NE(missing["errors"].array.at(0).string.find(".d03': missing"), std::string::npos)
      << gap.out;
}

// A script reopens every file the report names, whatever bytes its name holds: Python reads the
// lone surrogates back to them (surrogateescape).
TEST(KelvoraCliJson, AScriptOpensTheFilesItNamesAgain) {
  if (std::system("python3 -c '' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no python3 here";
  }
  TempDir dir;
  const std::string source = MakeBytes(5 * 4096 + 7, 2);
  WriteFile(dir / (ODDER + ".bin"), source);
  const CliRun split =
      RunCli(dir, {"split", dir / (ODDER + ".bin"), "-s", "4K", "--pieces", "--json"});
  ASSERT_EQ(split.status, 0) << split.err;
  WriteFile(dir / "report.json", split.out);
  const std::string script =
      "import json, sys\n"
      "report = json.load(open(sys.argv[1]))\n"
      "with open(sys.argv[2], 'wb') as out:\n"
      "    for piece in report['files']:\n"
      "        out.write(open(piece['name'], 'rb').read())\n";
  WriteFile(dir / "rebuild.py", script);
  const std::string command = "python3 '" + (dir / "rebuild.py") + "' '" + (dir / "report.json") +
                              "' '" + (dir / "rebuilt") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << split.out;
  EXPECT_TRUE(ReadFile(dir / "rebuilt") == source);
}

}  // namespace
}  // namespace kelvora
