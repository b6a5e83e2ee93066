// kelvora-cli on the pieces GNU split writes, in every naming it has: each set made by the real
// split, joined byte for byte from its first piece and from one in the middle, and refused once a
// piece in the middle is gone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "tests/support/test_support.h"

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

constexpr const char* GNU_SPLIT = "/usr/bin/split";

struct GnuNaming {
  const char* label;
  const char* options;  // GNU split's options, -b included
  const char* prefix;   // "" for GNU split's own, x
  std::size_t bytes;    // of the source
};

void PrintTo(const GnuNaming& c, std::ostream* os) {
  *os << c.label;
}

// The files of `dir` in name order, which is the order GNU split writes its pieces in.
std::vector<std::string> NamesIn(const TempDir& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.Path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class GnuSplitNamingTest : public ::testing::TestWithParam<GnuNaming> {};

TEST_P(GnuSplitNamingTest, JoinsFromAnyPieceAndRefusesAGap) {
  const GnuNaming& c = GetParam();
  if (::access(GNU_SPLIT, X_OK) != 0) {
    GTEST_SKIP() << "no GNU split here";
  }
  TempDir pieces;
  TempDir out;
  const std::string source = MakeBytes(c.bytes, 11);
  WriteFile(out / "source", source);
  const std::string command = "cd '" + pieces.Path() + "' && " + GNU_SPLIT + " " + c.options +
                              " '" + (out / "source") + "' " + c.prefix;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::vector<std::string> names = NamesIn(pieces);
  ASSERT_GE(names.size(), 4u);

  for (const std::string& given : {names.front(), names[names.size() / 2]}) {
    SCOPED_TRACE(given);
    fs::remove(out / "joined");
    const CliRun join = RunCli(out, {"join", pieces / given, "-o", out / "joined", "-q"});
    ASSERT_EQ(join.status, 0) << join.err;
    EXPECT_TRUE(ReadFile(out / "joined") == source);
  }

  const std::string& lost = names[names.size() / 2 + 1];
  fs::remove(pieces / lost);
  fs::remove(out / "joined");
  const CliRun gap = RunCli(out, {"join", pieces / names.front(), "-o", out / "joined"});
  EXPECT_EQ(gap.status, 1);
  EXPECT_NE(gap.err.find(lost + ": missing"), std::string::npos) << gap.err;
  EXPECT_FALSE(FileExists(out / "joined"));
}

INSTANTIATE_TEST_SUITE_P(
    Namings, GnuSplitNamingTest,
    ::testing::Values(
        GnuNaming{"letters", "-b 100", "", 5000},
        GnuNaming{"letters_two", "-a 2 -b 100", "piece.", 5000},
        GnuNaming{"letters_three", "-a 3 -b 100", "piece.", 5000},
        GnuNaming{"letters_four_no_dot", "-a 4 -b 100", "piece", 5000},
        GnuNaming{"letters_five", "-a 5 -b 100", "data.", 5000},
        GnuNaming{"letters_widened", "-b 7", "", 4900},  // xzaaa after xyz
        GnuNaming{"letters_additional_suffix", "--additional-suffix=.part -b 100", "piece.", 3000},
        GnuNaming{"decimal", "-d -b 100", "", 3000},
        GnuNaming{"decimal_widened", "-d -b 10", "", 1000},  // x9000 after x89
        GnuNaming{"decimal_two_no_dot", "-d -a 2 -b 100", "piece", 3000},
        GnuNaming{"decimal_three", "-d -a 3 -b 100", "piece.", 3000},
        GnuNaming{"decimal_four_no_dot", "-d -a 4 -b 100", "piece", 3000},
        GnuNaming{"decimal_from_1", "--numeric-suffixes=1 -b 100", "piece.", 3000},
        GnuNaming{"decimal_from_1_no_dot", "--numeric-suffixes=1 -a 3 -b 100", "part", 3000},
        GnuNaming{"decimal_additional_suffix", "-d --additional-suffix=.part -b 100", "piece.",
                  3000},
        GnuNaming{"hex", "-x -b 100", "piece.", 3000},
        GnuNaming{"hex_widened", "-x -b 10", "", 3000},  // xf000 after xef
        GnuNaming{"hex_three_no_dot", "-x -a 3 -b 100", "piece", 3000},
        GnuNaming{"hex_from_1", "--hex-suffixes=1 -b 100", "part", 3000},
        GnuNaming{"hex_additional_suffix", "-x -a 3 --additional-suffix=.bin -b 100", "p.", 3000}),
    [](const ::testing::TestParamInfo<GnuNaming>& param) { return param.param.label; });

}  // namespace
}  // namespace kelvora
