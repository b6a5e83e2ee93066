// Sets found from any of their files, sets of other tools, and the join of pieces.
#include "engine/sets/foreign_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "engine/ops/piece_join.h"
#include "engine/sets/set_listing.h"
#include "tests/support/test_support.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;
using test::FileExists;
using test::MakeBytes;
using test::Nobody;
using test::ReadFile;
using test::SplitIntoSet;
using test::TempDir;
using test::WriteFile;

std::vector<std::string> Paths(const std::vector<SetFile>& files) {
  std::vector<std::string> paths;
  for (const SetFile& file : files) {
    paths.push_back(file.path);
  }
  return paths;
}

bool HasTemporaryFile(const std::string& directory) {
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    if (entry.path().filename().string().front() == '.') {
      return true;
    }
  }
  return false;
}

TEST(FindHeadPartOf, FindsTheHeadPartThatCountsThePart) {
  TempDir dir;
  SplitIntoSet(dir.Path(), "report", 254800, 102400);
  EXPECT_EQ(FindHeadPartOf(dir / "report.d02"), dir / "report.dlv");

  // A head part named with a second '.' has parts named after its first one.
  fs::create_directory(dir / "dotted");
  SplitIntoSet(dir / "dotted", "x", 254800, 102400);
  fs::rename(dir / "dotted/x.dlv", dir / "dotted/x.v2.dlv");
  EXPECT_EQ(FindHeadPartOf(dir / "dotted/x.d01"), dir / "dotted/x.v2.dlv");

  EXPECT_EQ(FindHeadPartOf(dir / "report.d05"), std::nullopt);  // beyond the set's count
  WriteFile(dir / "stray.d01", "no head");
  EXPECT_EQ(FindHeadPartOf(dir / "stray.d01"), std::nullopt);
  EXPECT_TRUE(HasContinuationPartName(dir / "a.D07"));
  EXPECT_FALSE(HasContinuationPartName(dir / "a.dlv"));
  EXPECT_EQ(GuessHeadPartName("dir/a.D07"), "dir/a.DLV");
}

TEST(MakeAlphabeticPieceName, WidensLikeGnuSplit) {
  struct Case {
    std::uint64_t index;
    const char* name;
  };
  const Case cases[] = {
      {0, "xaa"},
      {1, "xab"},
      {25, "xaz"},
      {26, "xba"},
      {649, "xyz"},
      {650, "xzaaa"},
      {651, "xzaab"},
      {650 + 16899, "xzyzz"},
      {650 + 16900, "xzzaaaa"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeAlphabeticPieceName("x", c.index), c.name) << c.index;
  }
}

TEST(FindForeignSet, ReadsTheNamesGnuSplitWrites) {
  TempDir dir;
  WriteFile(dir / "source", MakeBytes(700));
  const std::string command = "cd '" + dir.Path() + "' && split -b 1 source piece. 2>/dev/null";
  if (std::system(command.c_str()) != 0) {
    GTEST_SKIP() << "no GNU split here";
  }
  fs::remove(dir / "piece.ac");
  const std::optional<ForeignSet> set = FindForeignSet(dir / "piece.aa");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->kind, ForeignSetKind::Alphabetic);
  ASSERT_EQ(set->pieces.size(), 700u);
  EXPECT_EQ(set->missingCount, 1);
  EXPECT_FALSE(set->pieces[2].present);
  EXPECT_EQ(set->pieces[699].path, dir / "piece.zabx");
  EXPECT_TRUE(set->pieces[699].present);
}

TEST(FindForeignSet, FindsNumberedPiecesFromAnyOfThemAndNamesTheGaps) {
  TempDir dir;
  for (const char* name : {"v.tar.001", "v.tar.002", "v.tar.004", "v.tar.005", "v.tar.0x6",
                           "v.tar.00007", "other.003"}) {
    WriteFile(dir / name, name);
  }
  const std::optional<ForeignSet> set = FindForeignSet(dir / "v.tar.004");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->kind, ForeignSetKind::Numbered);
  EXPECT_EQ(set->rebuiltName, dir / "v.tar");
  EXPECT_EQ(Paths(set->pieces),
            (std::vector<std::string>{dir / "v.tar.001", dir / "v.tar.002", dir / "v.tar.003",
                                      dir / "v.tar.004", dir / "v.tar.005"}));
  EXPECT_EQ(set->missingCount, 1);
  EXPECT_FALSE(set->pieces[2].present);

  for (const char* name : {"a.0x1", "a.dlv", "xab"}) {
    EXPECT_EQ(FindForeignSet(dir / name), std::nullopt) << name;
  }
  // Two digits, or a name that is nothing but a dot and digits, are GNU split's, not 7-Zip's.
  for (const char* name : {"a.01", ".001"}) {
    const std::optional<ForeignSet> gnu = FindForeignSet(dir / name);
    ASSERT_TRUE(gnu) << name;
    EXPECT_EQ(gnu->kind, ForeignSetKind::Decimal) << name;
    EXPECT_EQ(gnu->rebuiltName, "") << name;
  }
}

// A name that only ends like a piece's is none: GNU split's pieces are read with their first
// piece beside them, digits take every digit before them, and recovery parts are not pieces.
TEST(FindForeignSet, TakesNoNameThatOnlyEndsLikeAPiece) {
  struct Case {
    const char* label;
    std::vector<const char*> files;
    const char* given;
  };
  const Case cases[] = {
      {"a document", {"report.doc"}, "report.doc"},
      {"two letters near aa", {"data.db", "data.dc"}, "data.dc"},
      {"a word ending in a", {"banana"}, "banana"},
      {"gnu pieces without their first two", {"p.02", "p.03", "p.04"}, "p.03"},
      {"letters without aa", {"p.ab", "p.ac"}, "p.ab"},
      {"recovery parts", {"photo.jpg.r01", "photo.jpg.r02"}, "photo.jpg.r01"},
      {"a checksum file", {"photo.jpg.sha256"}, "photo.jpg.sha256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    for (const char* name : c.files) {
      WriteFile(dir / name, "1234");
    }
    EXPECT_EQ(FindForeignSet(dir / c.given), std::nullopt);
  }
}

// A number too large for any set names no piece: the set of the pieces beside it is not the
// set of the file given.
TEST(FindForeignSet, TakesNoSetForANameWhoseNumberIsTooLargeToBeAPiece) {
  TempDir dir;
  const std::string huge = "v.400000000000000000100000000000000000000000010";
  for (const std::string& name : {std::string("v.0000"), std::string("v.0001"), huge}) {
    WriteFile(dir / name, name);
  }
  EXPECT_EQ(FindForeignSet(dir / huge), std::nullopt);
  const std::optional<ForeignSet> set = FindForeignSet(dir / "v.0001");
  ASSERT_TRUE(set);
  EXPECT_EQ(Paths(set->pieces), (std::vector<std::string>{dir / "v.0000", dir / "v.0001"}));
}

// Writes `count` pieces named by `name(number)` for numbers from `first`, each `size` bytes but
// the last, which is `lastSize`.
void WritePieces(const TempDir& dir, const char* format, int first, int count, std::size_t size,
                 std::size_t lastSize) {
  for (int number = first; number < first + count; ++number) {
    char name[64];
    std::snprintf(name, sizeof name, format, number);
    WriteFile(dir / name, std::string(number == first + count - 1 ? lastSize : size, 'p'));
  }
}

// Runs GNU split in `dir` with `options` on a file of `size` bytes; false without GNU split.
bool RunGnuSplit(const TempDir& dir, const std::string& options, std::size_t size) {
  WriteFile(dir / "source", MakeBytes(size));
  const std::string command =
      "cd '" + dir.Path() + "' && split " + options + " source piece. 2>/dev/null";
  const bool done = std::system(command.c_str()) == 0;
  fs::remove(dir / "source");
  return done;
}

struct ForeignCase {
  const char* label;
  const char* gnuSplit;  // GNU split's options for a set of `bytes` one-byte pieces, or nullptr
  std::size_t bytes;
  std::function<void(const TempDir&)> make;  // the set by hand, else
  const char* given;
  ForeignSetProblem problem;
  ForeignSetKind kind;
  std::size_t pieceCount;
  const char* lastPiece;
  int missing;
  bool lastMayBeMissing;
};

void PrintTo(const ForeignCase& c, std::ostream* os) {
  *os << c.label;
}

class FindForeignSetTest : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(FindForeignSetTest, FollowsTheNamingRuleThePiecesFollow) {
  const ForeignCase& c = GetParam();
  TempDir dir;
  if (c.gnuSplit != nullptr && !RunGnuSplit(dir, c.gnuSplit, c.bytes)) {
    GTEST_SKIP() << "no GNU split here";
  }
  if (c.make) {
    c.make(dir);
  }
  const std::optional<ForeignSet> set = FindForeignSet(dir / c.given);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->problem, c.problem);
  if (c.problem != ForeignSetProblem::None) {
    EXPECT_TRUE(set->pieces.empty());
    EXPECT_NE(ForeignSetProblemText(*set), "");
    return;
  }
  EXPECT_EQ(set->kind, c.kind);
  ASSERT_EQ(set->pieces.size(), c.pieceCount);
  EXPECT_EQ(set->pieces.back().path, dir / c.lastPiece);
  EXPECT_EQ(set->missingCount, c.missing);
  EXPECT_EQ(set->lastMayBeMissing, c.lastMayBeMissing);
  // Every piece present in the folder is in the set, in the order the tool wrote them.
  std::size_t present = 0;
  for (std::size_t i = 0; i < set->pieces.size(); ++i) {
    present += set->pieces[i].present ? 1 : 0;
    if (i > 0) {
      EXPECT_EQ(
          PieceNumber(set->naming, fs::path(set->pieces[i].path).filename().string()),
          PieceNumber(set->naming, fs::path(set->pieces[i - 1].path).filename().string()).value() +
              1);
    }
  }
  EXPECT_EQ(present + static_cast<std::size_t>(c.missing), c.pieceCount);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, FindForeignSetTest,
    ::testing::Values(
        // GNU split -a 3 beyond 650 pieces: piece.aaa ... piece.ayz, piece.aza ... piece.bax.
        ForeignCase{"gnu_three_letters_700", "-a 3 -b 1", 700, nullptr, "piece.aaa",
                    ForeignSetProblem::None, ForeignSetKind::Alphabetic, 700, "piece.bax", 0, true},
        ForeignCase{"gnu_three_letters_gap", "-a 3 -b 1", 700,
                    [](const TempDir& dir) { fs::remove(dir / "piece.azb"); }, "piece.aaa",
                    ForeignSetProblem::None, ForeignSetKind::Alphabetic, 700, "piece.bax", 1, true},
        // GNU split -x -a 3: 00a ... 00f come between 009 and 010.
        ForeignCase{"gnu_hex_40", "-x -a 3 -b 1", 40, nullptr, "piece.000", ForeignSetProblem::None,
                    ForeignSetKind::Hexadecimal, 40, "piece.027", 0, true},
        ForeignCase{"gnu_hex_from_a_letter", "-x -a 3 -b 1", 40, nullptr, "piece.00c",
                    ForeignSetProblem::None, ForeignSetKind::Hexadecimal, 40, "piece.027", 0, true},
        ForeignCase{"gnu_hex_gap", "-x -a 3 -b 1", 40,
                    [](const TempDir& dir) { fs::remove(dir / "piece.00b"); }, "piece.010",
                    ForeignSetProblem::None, ForeignSetKind::Hexadecimal, 40, "piece.027", 1, true},
        // 7-Zip's volumes widen to four digits after .999.
        ForeignCase{"seven_zip_1205", nullptr, 0,
                    [](const TempDir& dir) { WritePieces(dir, "v.bin.%03d", 1, 1205, 10, 3); },
                    "v.bin.001", ForeignSetProblem::None, ForeignSetKind::Numbered, 1205,
                    "v.bin.1205", 0, false},
        ForeignCase{"seven_zip_from_a_wide_piece", nullptr, 0,
                    [](const TempDir& dir) { WritePieces(dir, "v.bin.%03d", 1, 1205, 10, 3); },
                    "v.bin.1100", ForeignSetProblem::None, ForeignSetKind::Numbered, 1205,
                    "v.bin.1205", 0, false},
        // Fifteen decimal pieces are decimal, though their names are hexadecimal digits too.
        ForeignCase{"decimal_15", nullptr, 0,
                    [](const TempDir& dir) { WritePieces(dir, "v.bin.%03d", 1, 15, 10, 10); },
                    "v.bin.001", ForeignSetProblem::None, ForeignSetKind::Numbered, 15, "v.bin.015",
                    0, true},
        ForeignCase{"numbered_from_zero", nullptr, 0,
                    [](const TempDir& dir) { WritePieces(dir, "v.bin.%03d", 0, 12, 10, 4); },
                    "v.bin.005", ForeignSetProblem::None, ForeignSetKind::Numbered, 12, "v.bin.011",
                    0, false},
        // GNU split -d widens past 89: piece.9000 follows piece.89; found from a widened piece.
        ForeignCase{"gnu_decimal_widened", "-d -b 1", 100, nullptr, "piece.9003",
                    ForeignSetProblem::None, ForeignSetKind::Decimal, 100, "piece.9009", 0, true},
        ForeignCase{"gnu_decimal_gap", "-d -b 1", 40,
                    [](const TempDir& dir) { fs::remove(dir / "piece.20"); }, "piece.31",
                    ForeignSetProblem::None, ForeignSetKind::Decimal, 40, "piece.39", 1, true},
        ForeignCase{"gnu_decimal_from_1", "--numeric-suffixes=1 -b 1", 30, nullptr, "piece.15",
                    ForeignSetProblem::None, ForeignSetKind::Decimal, 30, "piece.30", 0, true},
        ForeignCase{"gnu_hex_from_1", "--hex-suffixes=1 -b 1", 40, nullptr, "piece.1a",
                    ForeignSetProblem::None, ForeignSetKind::Hexadecimal, 40, "piece.28", 0, true},
        // GNU split -x widens past ef: piece.f000 follows piece.ef.
        ForeignCase{"gnu_hex_widened", "-x -b 1", 300, nullptr, "piece.9c", ForeignSetProblem::None,
                    ForeignSetKind::Hexadecimal, 300, "piece.f03b", 0, true},
        ForeignCase{"gnu_additional_suffix", "-d --additional-suffix=.part -b 1", 30, nullptr,
                    "piece.12.part", ForeignSetProblem::None, ForeignSetKind::Decimal, 30,
                    "piece.29.part", 0, true},
        ForeignCase{"gnu_letters_additional_suffix", "-a 4 --additional-suffix=.csv -b 1", 30,
                    nullptr, "piece.aaay.csv", ForeignSetProblem::None, ForeignSetKind::Alphabetic,
                    30, "piece.aabd.csv", 0, true},
        ForeignCase{"gnu_letters_widened_from_middle", "-b 1", 700, nullptr, "piece.zaab",
                    ForeignSetProblem::None, ForeignSetKind::Alphabetic, 700, "piece.zabx", 0,
                    true},
        // GNU split's decimal pieces beside its letters of the same prefix: each set by its own
        // alphabet, though the letters read as hexadecimal too (with far more gaps than pieces).
        ForeignCase{"gnu_letters_beside_digits", "-b 1", 6,
                    [](const TempDir& dir) { WritePieces(dir, "piece.%02d", 0, 6, 1, 1); },
                    "piece.ab", ForeignSetProblem::None, ForeignSetKind::Alphabetic, 6, "piece.af",
                    0, true},
        ForeignCase{"gnu_digits_beside_letters", "-b 1", 6,
                    [](const TempDir& dir) { WritePieces(dir, "piece.%02d", 0, 6, 1, 1); },
                    "piece.03", ForeignSetProblem::None, ForeignSetKind::Decimal, 6, "piece.05", 0,
                    true},
        // A dated name is not a piece: nothing is looked for up to its number.
        ForeignCase{"dated_log", nullptr, 0,
                    [](const TempDir& dir) {
                      WriteFile(dir / "log.20240101", "day one");
                      WriteFile(dir / "log.20240102", "day two");
                    },
                    "log.20240101", ForeignSetProblem::TooSparse, ForeignSetKind::Numbered, 0, "",
                    0, false},
        ForeignCase{"number_above_100000", nullptr, 0,
                    [](const TempDir& dir) { WriteFile(dir / "log.100001", "x"); }, "log.100001",
                    ForeignSetProblem::TooSparse, ForeignSetKind::Numbered, 0, "", 0, false},
        // piece.aza is a piece of GNU split -a 3; piece.azaaa one of its widened two letters
        // after "piece.a": two sets that cannot be told apart.
        ForeignCase{
            "two_letter_rules", nullptr, 0,
            [](const TempDir& dir) {
              for (const char* name : {"piece.aaa", "piece.aab", "piece.aza", "piece.azaaa"}) {
                WriteFile(dir / name, "1234");
              }
            },
            "piece.aaa", ForeignSetProblem::Ambiguous, ForeignSetKind::Alphabetic, 0, "", 0,
            false}),
    [](const ::testing::TestParamInfo<ForeignCase>& param) { return param.param.label; });

TEST(PieceName, WritesAndReadsEachToolsSuffixes) {
  struct Case {
    PieceNaming naming;
    std::uint64_t number;
    const char* name;
  };
  const Case cases[] = {
      {NumberedPieceNaming("a.tar"), 1, "a.tar.001"},
      {NumberedPieceNaming("a.tar"), 999, "a.tar.999"},
      {NumberedPieceNaming("a.tar"), 1000, "a.tar.1000"},
      {NumberedPieceNaming("a.tar"), 10000, "a.tar.10000"},
      {{"x", HEX_DIGITS, 3, SuffixWidening::None}, 10, "x00a"},
      {{"x", HEX_DIGITS, 3, SuffixWidening::None}, 16, "x010"},
      {{"x", HEX_DIGITS, 2, SuffixWidening::Gnu}, 239, "xef"},
      {{"x", HEX_DIGITS, 2, SuffixWidening::Gnu}, 240, "xf000"},
      {{"x", DECIMAL_DIGITS, 2, SuffixWidening::Gnu}, 89, "x89"},
      {{"x", DECIMAL_DIGITS, 2, SuffixWidening::Gnu}, 90, "x9000"},
      {{"x", LOWER_LETTERS, 3, SuffixWidening::None}, 650, "xaza"},
      {{"x", DECIMAL_DIGITS, 2, SuffixWidening::Gnu, ".part"}, 90, "x9000.part"},
      {{"x", DECIMAL_DIGITS, 2, SuffixWidening::None, ".part"}, 7, "x07.part"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PieceName(c.naming, c.number), c.name) << c.name;
    EXPECT_EQ(PieceNumber(c.naming, c.name), c.number) << c.name;
  }
  // A fixed length runs out; a wider number is written without leading zeros.
  EXPECT_EQ(PieceName({"x", HEX_DIGITS, 3, SuffixWidening::None}, 4096), std::nullopt);
  EXPECT_EQ(PieceNumber(NumberedPieceNaming("a"), "a.0999"), std::nullopt);
  EXPECT_EQ(PieceNumber(NumberedPieceNaming("a"), "a.99999999999999999999999"), std::nullopt);
  EXPECT_EQ(PieceNumber(NumberedPieceNaming("a"), "b.001"), std::nullopt);
}

// Each name has the readings of every tool that writes it, each of which names it back; a
// number takes every digit before it.
TEST(PieceNamingsOf, GivesEveryRuleThatNamesThePieceAndOnlySuch) {
  struct Case {
    const char* name;
    PieceNaming expected;
  };
  const Case cases[] = {
      {"v.tar.001", NumberedPieceNaming("v.tar")},
      {"x00", {"x", DECIMAL_DIGITS, 2, SuffixWidening::Gnu}},
      {"x9003", {"x", DECIMAL_DIGITS, 2, SuffixWidening::Gnu}},
      {"xf03b", {"x", HEX_DIGITS, 2, SuffixWidening::Gnu}},
      {"data0a", {"data", HEX_DIGITS, 2, SuffixWidening::Gnu}},
      {"xzaab", {"x", LOWER_LETTERS, 2, SuffixWidening::Gnu}},
      {"piece.aaay", {"piece.", LOWER_LETTERS, 4, SuffixWidening::None}},
      {"p.07.part", {"p.", DECIMAL_DIGITS, 2, SuffixWidening::None, ".part"}},
      {"p.0a1.tar.gz", {"p.", HEX_DIGITS, 3, SuffixWidening::None, ".tar.gz"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PieceNaming> namings = PieceNamingsOf(c.name);
    EXPECT_NE(std::find(namings.begin(), namings.end(), c.expected), namings.end());
    for (const PieceNaming& naming : namings) {
      const std::optional<std::uint64_t> number = PieceNumber(naming, c.name);
      ASSERT_TRUE(number) << naming.prefix;
      EXPECT_EQ(PieceName(naming, *number), c.name) << naming.prefix;
    }
  }
  for (const PieceNaming& naming : PieceNamingsOf("log.20240101")) {
    EXPECT_FALSE(naming.prefix.starts_with("log.2")) << naming.prefix;
  }
  EXPECT_TRUE(PieceNamingsOf("v.r01").empty());
  EXPECT_TRUE(PieceNamingsOf("README").empty());

  // A stranger's longest names give a bounded count of readings, each of which names it back.
  std::string dotted;
  while (dotted.size() < 250) {
    dotted += "z9.";
  }
  for (const std::string& name : {std::string(255, 'z'), std::string(255, '9'),
                                  std::string(255, '.'), dotted, dotted + "aa"}) {
    const std::vector<PieceNaming> namings = PieceNamingsOf(name);
    EXPECT_LE(namings.size(), 64u) << name;
    for (const PieceNaming& naming : namings) {
      const std::optional<std::uint64_t> number = PieceNumber(naming, name);
      ASSERT_TRUE(number) << name;
      EXPECT_EQ(PieceName(naming, *number), name);
    }
  }
}

TEST(JoinPiecesToFile, ReplacesNothingItMayNotAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string source = MakeBytes(50000, 3);
  WriteFile(dir / "p.001", source.substr(0, 30000));
  WriteFile(dir / "p.002", source.substr(30000));
  const std::vector<PieceRange> ranges = WholeFileRanges(FindForeignSet(dir / "p.001")->pieces);

  WriteFile(dir / "p", "kept");
  JoinResult result = JoinPiecesToFile(ranges, dir / "p", false, Nobody());
  EXPECT_EQ(result.outcome, JoinOutcome::OutputExists);
  EXPECT_EQ(ReadFile(dir / "p"), "kept");

  struct : ProgressSink {
    void Moved(std::uint64_t done, std::uint64_t, const std::string&) override {
      seen.push_back(done);
    }
    std::vector<std::uint64_t> seen;
  } sink;
  std::vector<std::uint64_t>& seen = sink.seen;
  result = JoinPiecesToFile(ranges, dir / "p", true, sink);
  ASSERT_EQ(result.outcome, JoinOutcome::Joined);
  EXPECT_TRUE(ReadFile(dir / "p") == source);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), source.size());

  // Stopped after its first block, the join leaves the output as it was.
  WriteFile(dir / "p", "kept");
  result = JoinPiecesToFile(ranges, dir / "p", true, Nobody(), [] { return false; });
  EXPECT_EQ(result.outcome, JoinOutcome::Cancelled);
  EXPECT_EQ(ReadFile(dir / "p"), "kept");

  result = JoinPiecesToFile(ranges, dir / "p.002", true, Nobody());
  EXPECT_EQ(result.outcome, JoinOutcome::OutputIsInput);
  EXPECT_EQ(ReadFile(dir / "p.002"), source.substr(30000));

  std::vector<PieceRange> wrong = ranges;
  wrong[0].length -= 1;
  result = JoinPiecesToFile(wrong, dir / "q", false, Nobody());
  EXPECT_EQ(result.outcome, JoinOutcome::PartChanged);
  EXPECT_EQ(result.path, dir / "p.001");
  EXPECT_EQ(result.expectedSize, 29999u);
  EXPECT_FALSE(FileExists(dir / "q"));
  EXPECT_FALSE(HasTemporaryFile(dir.Path()));
}

// The checks before a join take each piece's identity from when the set was found: two names of
// one file are refused then; a piece swapped since for another file (even one with the same
// bytes, or a link to another piece) is refused when the copy opens it, and nothing is written.
TEST(JoinPiecesToFile, JudgesPiecesByTheFilesTheSetWasFoundWith) {
  const std::string source = MakeBytes(60000, 5);
  const auto setUp = [&](const TempDir& dir) {
    WriteFile(dir / "p.001", source.substr(0, 30000));
    WriteFile(dir / "p.002", source.substr(30000));
  };
  {
    TempDir dir;
    setUp(dir);
    fs::remove(dir / "p.002");
    fs::create_hard_link(dir / "p.001", dir / "p.002");
    const std::vector<PieceRange> ranges = WholeFileRanges(FindForeignSet(dir / "p.001")->pieces);
    const JoinResult result = JoinPiecesToFile(ranges, dir / "q", false, Nobody());
    EXPECT_EQ(result.outcome, JoinOutcome::SetFilesShared);
    EXPECT_EQ(result.path, dir / "p.002");
    EXPECT_FALSE(FileExists(dir / "q"));
  }
  struct Swap {
    const char* label;
    void (*swap)(const TempDir& dir, const std::string& bytes);
  };
  const Swap swaps[] = {
      // Written before the old one goes, so that it cannot take its inode number.
      {"same bytes, new file",
       [](const TempDir& dir, const std::string& bytes) {
         WriteFile(dir / "new", bytes);
         fs::rename(dir / "new", dir / "p.002");
       }},
      {"link to the other piece",
       [](const TempDir& dir, const std::string&) {
         fs::remove(dir / "p.002");
         fs::create_hard_link(dir / "p.001", dir / "p.002");
       }},
  };
  for (const Swap& swap : swaps) {
    SCOPED_TRACE(swap.label);
    TempDir dir;
    setUp(dir);
    const std::vector<PieceRange> ranges = WholeFileRanges(FindForeignSet(dir / "p.001")->pieces);
    ASSERT_TRUE(ranges[1].identity);
    swap.swap(dir, source.substr(30000));
    const JoinResult result = JoinPiecesToFile(ranges, dir / "q", false, Nobody());
    EXPECT_EQ(result.outcome, JoinOutcome::PartReplaced);
    EXPECT_EQ(result.path, dir / "p.002");
    EXPECT_FALSE(FileExists(dir / "q"));
    EXPECT_FALSE(HasTemporaryFile(dir.Path()));
  }
}

TEST(JoinPiecesToFile, ReportsAFullDiskWithItsReasonAndKeepsNothing) {
  TempDir dir;
  test::TinyFileSystem tiny(dir, 150);
  if (!tiny.Mounted()) {
    GTEST_SKIP() << "cannot mount a small file system here";
  }
  SplitIntoSet(dir.Path(), "report", 254800, 102400);
  const std::vector<PieceRange> ranges = PartSetRanges(ListPartSetFiles(dir / "report.dlv").files);
  const JoinResult result = JoinPiecesToFile(ranges, tiny.Path() + "/report.doc", false, Nobody());
  EXPECT_EQ(result.outcome, JoinOutcome::WriteFailed);
  EXPECT_EQ(result.error, ENOSPC);
  EXPECT_FALSE(FileExists(tiny.Path() + "/report.doc"));
  EXPECT_FALSE(HasTemporaryFile(tiny.Path()));
}

TEST(PartSetRanges, TakesTheHeadAfterItsHeaderAndEveryOtherPartWhole) {
  TempDir dir;
  const std::string source = SplitIntoSet(dir.Path(), "report", 254800, 102400);
  const std::vector<PieceRange> ranges = PartSetRanges(ListPartSetFiles(dir / "report.dlv").files);
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(ranges[0].offset, SET_HEADER_SIZE);
  EXPECT_EQ(ranges[0].length + ranges[1].length + ranges[2].length, source.size());
  ASSERT_EQ(JoinPiecesToFile(ranges, dir / "out.doc", false, Nobody()).outcome,
            JoinOutcome::Joined);
  EXPECT_TRUE(ReadFile(dir / "out.doc") == source);
}

}  // namespace
}  // namespace kelvora
