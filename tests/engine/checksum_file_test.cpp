// The checksum file's text: plain "<digest>  <name>" lines that every sha256sum checks, read in
// any order and refused whole when any line has no place in the set; and the earlier form with
// '#' lines, still read, verified, joined and repaired.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>

#include "engine/fs/file_io.h"
#include "engine/integrity/checksum.h"
#include "engine/integrity/checksum_load.h"
#include "engine/integrity/checksum_names.h"
#include "engine/ops/checked_join.h"
#include "engine/ops/checked_split.h"
#include "engine/ops/join_set.h"
#include "engine/ops/piece_set.h"
#include "engine/ops/repair.h"
#include "engine/ops/verify.h"
#include "tests/support/test_support.h"

namespace kelvora::test {
namespace {

namespace fs = std::filesystem;

// The earlier-form test looks for this value as the literal text "# part size: 4096", so the two
// must change together.
constexpr std::uint32_t PART = 4096;

// Every byte is `n`, so the hex text repeats: 2 gives "0202...", which the replacement cases below
// search for.
Digest DigestNumbered(unsigned char n) {
  Digest digest{};
  digest.fill(n);
  return digest;
}

// Goes through the engine's own formatter, so a name that needs escaping is escaped here just as
// in a written checksum file.
std::string Line(unsigned char n, const std::string& name) {
  return FormatChecksumLine(ChecksumLine{DigestNumbered(n), name});
}

// A part set of three files with one recovery part, as a split writes its checksum file.
const std::string PART_SET = Line(1, "report.dlv") + Line(2, "report.d01") + Line(3, "report.d02") +
                             Line(4, "report.r01") + Line(5, "report.doc");

// Numbered pieces of a.bin with one recovery part.
const std::string PIECES =
    Line(1, "a.bin.001") + Line(2, "a.bin.002") + Line(3, "a.bin.r01") + Line(4, "a.bin");

// `checksumName` does more than name the file: for a readable text it also picks which of the two
// reference sets the result must equal. `label` becomes part of the test's name, so it has to be
// unique and use only letters, digits and underscores.
struct TextCase {
  const char* label;
  std::string text;
  const char* checksumName;
  bool readable;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in place of the whole
// struct.
void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.label;
}

class ChecksumTextTest : public ::testing::TestWithParam<TextCase> {};

// Every readable text below holds the lines of PART_SET or PIECES, so it reads as they do.
TEST_P(ChecksumTextTest, IsReadWholeOrRefusedWhole) {
  const TextCase& c = GetParam();
  const std::optional<SetChecksums> read = ParseChecksumFile(c.text, c.checksumName);
  ASSERT_EQ(read.has_value(), c.readable);
  if (!c.readable) {
    return;
  }
  // The string_view makes this a comparison of characters, not of pointers. Both sides are then
  // compared as parsed sets, so a text with its lines reversed must give the same order of files
  // as the reference.
  const bool pieces = std::string_view(c.checksumName) == "a.bin.sha256";
  EXPECT_EQ(read, ParseChecksumFile(pieces ? PIECES : PART_SET, c.checksumName));
  // These lines hold digests and names only, so no sizes can have been read from them.
  EXPECT_FALSE(read->figuresRecorded);
}

// Each newline stays with its line, so the result is again a well-formed text. The input must end
// in a newline, because `end` is worked out from the one that closes each line.
std::string Reversed(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at) + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  std::string reversed;
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    reversed += *line;
  }
  return reversed;
}

// Changes only the first match, and `from` must be present: std::string::replace throws when given
// npos. Searching for "0202  " with its two spaces hits the end of the digest, so replacing it
// with "02  " drops two hex digits.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// The text without the line that names `name`.
std::string Without(std::string text, const std::string& name) {
  // `end` is one past the line's newline: the 3 covers the two spaces and that newline. For
  // "report.dlv", on the first line, the spaces are at 64, so `end` is 64 + 10 + 3 = 77.
  const std::size_t end = text.find("  " + name + "\n") + name.size() + 3;
  // The search goes back from the digest's last digit, so it meets the newline of the line before.
  // On the first line there is none, and npos makes the erase begin at 0.
  const std::size_t start = text.rfind('\n', end - name.size() - 4);
  text.erase(start == std::string::npos ? 0 : start + 1,
             end - (start == std::string::npos ? 0 : start + 1));
  return text;
}

// The readable rows differ from the references only in line order. Rows such as gap_in_parts keep
// every line well formed and break the set instead: with report.d02 renamed to report.d03, nothing
// stands between d01 and d03. The row another_sets_checksum_file leaves the text alone and changes
// only the checksum file's name, which must fit the set as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChecksumTextTest,
    ::testing::Values(
        TextCase{"part_set", PART_SET, "report.sha256", true},
        TextCase{"part_set_reversed", Reversed(PART_SET), "report.sha256", true},
        TextCase{"source_first", Line(5, "report.doc") + Without(PART_SET, "report.doc"),
                 "report.sha256", true},
        TextCase{"pieces", PIECES, "a.bin.sha256", true},
        TextCase{"pieces_reversed", Reversed(PIECES), "a.bin.sha256", true},
        TextCase{"empty", "", "report.sha256", false},
        TextCase{"last_newline_lost", PART_SET.substr(0, PART_SET.size() - 1), "report.sha256",
                 false},
        TextCase{"zeroed", std::string(PART_SET.size(), '\0'), "report.sha256", false},
        TextCase{"comment_line", "# made by hand\n" + PART_SET, "report.sha256", false},
        TextCase{"blank_line", PART_SET + "\n", "report.sha256", false},
        TextCase{"carriage_returns", Replaced(PART_SET, "report.d01\n", "report.d01\r\n"),
                 "report.sha256", false},
        TextCase{"digest_not_hex", Replaced(PART_SET, "0202", "02g2"), "report.sha256", false},
        TextCase{"digest_short", Replaced(PART_SET, "0202  ", "02  "), "report.sha256", false},
        TextCase{"one_space", Replaced(PART_SET, "  report.d01", " report.d01"), "report.sha256",
                 false},
        TextCase{"binary_marker", Replaced(PART_SET, "  report.d01", " *report.d01"),
                 "report.sha256", false},
        TextCase{"path_up", Replaced(PART_SET, "report.doc", "../report.doc"), "report.sha256",
                 false},
        TextCase{"absolute_path", Replaced(PART_SET, "report.doc", "/etc/passwd"), "report.sha256",
                 false},
        TextCase{"dot_dot", Replaced(PART_SET, "report.doc", ".."), "report.sha256", false},
        TextCase{"bad_escape", Replaced(PART_SET, Line(5, "report.doc"), "\\" + Line(5, "r\\x")),
                 "report.sha256", false},
        TextCase{"name_twice", PART_SET + Line(2, "report.d01"), "report.sha256", false},
        TextCase{"part_twice_two_digests", PART_SET + Line(9, "report.d01"), "report.sha256",
                 false},
        TextCase{"gap_in_parts", Replaced(PART_SET, "report.d02", "report.d03"), "report.sha256",
                 false},
        TextCase{"gap_in_recovery_parts", Replaced(PART_SET, "report.r01", "report.r02"),
                 "report.sha256", false},
        TextCase{"a_second_source", PART_SET + Line(6, "notes.txt"), "report.sha256", false},
        TextCase{"the_checksum_file_itself", PART_SET + Line(6, "report.sha256"), "report.sha256",
                 false},
        TextCase{"no_head_part", Without(PART_SET, "report.dlv"), "report.sha256", false},
        TextCase{"head_part_alone", Line(1, "report.dlv") + Line(5, "report.doc"), "report.sha256",
                 false},
        TextCase{"another_sets_checksum_file", PART_SET, "other.sha256", false},
        TextCase{"three_head_parts", PART_SET + Line(6, "report.x.dlv") + Line(7, "report.y.dlv"),
                 "report.sha256", false},
        TextCase{"a_part_among_pieces", PIECES + Line(6, "a.d01"), "a.bin.sha256", false},
        TextCase{"piece_zero", PIECES + Line(6, "a.bin.000"), "a.bin.sha256", false},
        TextCase{"piece_with_a_leading_zero", Replaced(PIECES, "a.bin.002", "a.bin.0002"),
                 "a.bin.sha256", false},
        TextCase{"gap_in_pieces", Replaced(PIECES, "a.bin.002", "a.bin.003"), "a.bin.sha256",
                 false},
        TextCase{"recovery_part_misnamed", Replaced(PIECES, "a.bin.r01", "a.bin.r1"),
                 "a.bin.sha256", false},
        TextCase{"pieces_of_another_file", Replaced(PIECES, "  a.bin\n", "  b.bin\n"),
                 "a.bin.sha256", false}),
    [](const ::testing::TestParamInfo<TextCase>& param) { return param.param.label; });

// sha256sum run on the set's files alone: each is checked, and the file says it has no line for
// the source.
TEST(ChecksumText, ListingOnlyTheSetsFilesIsReadWithoutASource) {
  const struct {
    std::string text;
    const char* checksumName;
    std::string full;
  } cases[] = {
      {Without(PART_SET, "report.doc"), "report.sha256", PART_SET},
      {Without(PIECES, "a.bin"), "a.bin.sha256", PIECES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.checksumName);
    const std::optional<SetChecksums> read = ParseChecksumFile(c.text, c.checksumName);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->sourceListed);
    // A source that is not listed stays a default line; `sourceListed` is what tells this apart
    // from a real entry.
    EXPECT_EQ(read->source, ChecksumLine{});
    const std::optional<SetChecksums> full = ParseChecksumFile(c.full, c.checksumName);
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->sourceListed);
    EXPECT_EQ(read->setFiles, full->setFiles);
    EXPECT_EQ(read->recoveryParts, full->recoveryParts);
    // Writing the set back must give the same text, so the formatter has to leave the source's
    // line out, not write one with an empty name.
    EXPECT_EQ(FormatChecksumFile(*read), c.text);
  }
}

// A file refused for the names it holds says which of them are no file of the set.
TEST(ChecksumText, NamesTheLinesThatAreNoFileOfTheSet) {
  // For pieces, the checksum file's name fixes the source: a.bin.sha256 belongs to a.bin, so b.bin
  // is stray. A part set's source may have another extension, so with report.doc and notes.txt
  // both present neither can be singled out and both are named. A gap refuses the file yet gives
  // no stray names, since each name still has the set's form.
  const struct {
    const char* label;
    std::string text;
    const char* checksumName;
    std::vector<std::string> stray;
  } cases[] = {
      {"pieces and others",
       PIECES + Line(6, "notes.txt") + Line(7, "a.d01"),
       "a.bin.sha256",
       {"notes.txt", "a.d01"}},
      {"pieces of another file",
       Replaced(PIECES, "  a.bin\n", "  b.bin\n"),
       "a.bin.sha256",
       {"b.bin"}},
      {"a part set with two others",
       PART_SET + Line(6, "notes.txt"),
       "report.sha256",
       {"report.doc", "notes.txt"}},
      {"a gap, no stray name", Replaced(PIECES, "a.bin.002", "a.bin.003"), "a.bin.sha256", {}},
      {"a part set's gap", Replaced(PART_SET, "report.d02", "report.d03"), "report.sha256", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(ParseChecksumFile(c.text, c.checksumName));
    // The lines themselves are sound in these cases; reading them one by one succeeds where
    // reading them as a set is refused.
    const std::optional<std::vector<ChecksumLine>> lines = ReadChecksumLines(c.text);
    ASSERT_TRUE(lines);
    EXPECT_EQ(StrayChecksumNames(*lines, c.checksumName), c.stray);
  }
}

TEST(ChecksumText, HasOnlyLinesOfDigestAndName) {
  SetChecksums checksums;
  checksums.setFiles = {{DigestNumbered(1), "a.dlv"}, {DigestNumbered(2), "a.d01"}};
  // The backslash and the newline are the characters that need escaping. Unescaped, the newline
  // would split the entry over two lines; the expected text has both escaped and a backslash in
  // front of the digest as the mark.
  checksums.source = {DigestNumbered(4), "we\\ird\nname"};
  checksums.partSize = PART;
  checksums.sourceSize = PART;
  const std::string text = FormatChecksumFile(checksums);
  EXPECT_EQ(text, Line(1, "a.dlv") + Line(2, "a.d01") + "\\" + DigestText(DigestNumbered(4)) +
                      "  we\\\\ird\\nname\n");
  EXPECT_EQ(text.find('#'), std::string::npos);

  // The sizes are not in the text: they come back from the set's files.
  std::optional<SetChecksums> read = ParseChecksumFile(text, "a.sha256");
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->figuresRecorded);
  // The figures are filled in by hand so that one comparison of the whole struct can cover all the
  // other fields.
  read->partSize = PART;
  read->sourceSize = PART;
  read->figuresRecorded = true;
  EXPECT_EQ(read, checksums);

  // Recovery parts have their lines too, read back as such; the recorded form of older sets
  // keeps its figures.
  checksums.recoveryParts = {{DigestNumbered(3), "a.r01"}};
  const std::optional<SetChecksums> withRecovery =
      ParseChecksumFile(FormatChecksumFile(checksums), "a.sha256");
  ASSERT_TRUE(withRecovery);
  EXPECT_EQ(withRecovery->recoveryParts, checksums.recoveryParts);
  EXPECT_EQ(withRecovery->setFiles, checksums.setFiles);
  // Here nothing is filled in first: the recorded form must bring back the sizes by itself.
  EXPECT_EQ(ParseChecksumFile(FormatRecordedChecksumFile(checksums), "a.sha256"), checksums);
}

TEST(ChecksumText, NamesTwoHeadPartsMayHoldKeepTheSplitsReading) {
  // a.b.dlv split to a.dlv: its checksum file a.sha256 names two files that end in "dlv".
  const std::string text = Line(1, "a.dlv") + Line(2, "a.d01") + Line(3, "a.b.dlv");
  const std::optional<SetChecksums> read = ParseChecksumFile(text, "a.sha256");
  ASSERT_TRUE(read);
  // The checksum file's own name settles it: a.sha256 goes with a.dlv as the head part, which
  // leaves a.b.dlv to be the source.
  EXPECT_EQ(read->setFiles.front().name, "a.dlv");
  EXPECT_EQ(read->source.name, "a.b.dlv");
}

TEST(ChecksumText, EarlierFormReadsBackAndAnyChangedByteIsRefused) {
  SetChecksums checksums;
  checksums.partSize = PART;
  checksums.sourceSize = 2 * PART;
  checksums.setFiles = {{Digest{1}, "a.dlv"}, {Digest{2}, "a.d01"}, {Digest{3}, "a.d02"}};
  checksums.recoveryParts = {{Digest{4}, "a.r01"}};
  checksums.source = {Digest{5}, "a.bin"};
  const std::string text = FormatRecordedChecksumFile(checksums);
  EXPECT_EQ(ParseChecksumFile(text, "a.sha256"), checksums);
  // Takes every seventh byte, which samples the '#' lines, digests and names without parsing the
  // text once per byte.
  for (std::size_t at = 0; at < text.size(); at += 7) {
    std::string changed = text;
    // The replacement always differs from the byte it replaces; writing '0' everywhere would leave
    // the zeros in the digests unchanged.
    changed[at] = changed[at] == '0' ? '1' : '0';
    EXPECT_FALSE(ParseChecksumFile(changed, "a.sha256")) << "byte " << at;
  }
  EXPECT_FALSE(ParseChecksumFile(text.substr(0, text.size() - 1), "a.sha256"));
  // Whole by its digest, but its '#' lines count a recovery part it does not list.
  std::string body = Without(text.substr(0, text.rfind("# sha256")), "a.r01");
  Sha256 hash;
  hash.Update(body.data(), body.size());
  body += "# sha256 of the lines above: " + DigestText(hash.Finish()) + "\n";
  EXPECT_FALSE(ParseChecksumFile(body, "a.sha256"));
}

// Runs `command` in `dir` through the shell; true when it exits 0.
bool RunIn(const std::string& dir, const std::string& command) {
  // The `cd` happens in the child shell, so the test's own working directory stays put, and `&&`
  // keeps the command from running elsewhere if it fails. `dir` is wrapped in single quotes and so
  // must not contain one.
  return std::system(("cd '" + dir + "' && " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// `command -v` only looks the name up and does not run the program.
bool HasCommand(const std::string& command) {
  return std::system(("command -v " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// Splits dir/report.doc into a part set with its checksum file and `recovery` recovery parts.
std::string SplitPartSet(const TempDir& dir, std::uint32_t sourceSize, int recovery) {
  const std::string source = MakeBytes(sourceSize, 7);
  WriteFile(dir / "report.doc", source);
  RecordingSink sink;
  const IntegritySplitResult result =
      SplitWithChecksums(dir / "report.doc", dir / "report.dlv", sourceSize, PART,
                         static_cast<std::int32_t>(CountParts(sourceSize, PART)), recovery, sink);
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one. After a failure the caller therefore still goes on with the returned source.
  EXPECT_EQ(result.outcome, IntegrityOutcome::Written) << result.path;
  return source;
}

// Splits dir/a.bin into numbered pieces with their checksum file and `recovery` recovery parts.
std::string SplitPieces(const TempDir& dir, std::size_t sourceSize, int recovery) {
  const std::string source = MakeBytes(sourceSize, 8);
  WriteFile(dir / "a.bin", source);
  // Declared before `pieces`, which is built on it, so that it is destroyed after it.
  InputFile file;
  EXPECT_EQ(file.Open(dir / "a.bin"), OpenForReading::Opened);
  FilePieceSource pieces(file);
  PieceSetOptions options;
  options.recoveryCount = recovery;
  const PieceSetResult result =
      SplitIntoPieces(pieces, dir / "a.bin", PART, options, Nobody(), {}, {file.Identity()});
  EXPECT_EQ(result.outcome, PieceSetOutcome::Written) << result.path;
  return source;
}

// Lets the same tests run on a part set and on numbered pieces. `split` takes the directory and
// the number of recovery parts, and returns the source's bytes for comparing with a joined file.
struct SetKindCase {
  const char* label;
  std::function<std::string(const TempDir&, int)> split;
  const char* checksumName;
  const char* firstFile;  // the set's file a repair rebuilds
  std::uint64_t sourceSize;
};

void PrintTo(const SetKindCase& c, std::ostream* os) {
  *os << c.label;
}

// 5 * PART + 100 is 20580 bytes, which is no multiple of PART, so a source size worked out as a
// count of whole parts would be wrong. The size stands both in the lambda and in the last field,
// and the two must agree.
const SetKindCase SET_KINDS[] = {
    {"part_set", [](const TempDir& dir, int r) { return SplitPartSet(dir, 5 * PART + 100, r); },
     "report.sha256", "report.d01", 5 * PART + 100},
    {"pieces", [](const TempDir& dir, int r) { return SplitPieces(dir, 5 * PART + 100, r); },
     "a.bin.sha256", "a.bin.002", 5 * PART + 100},
};

class ChecksumFileOnDisk : public ::testing::TestWithParam<SetKindCase> {};

TEST_P(ChecksumFileOnDisk, IsCheckedByEverySha256sum) {
  const SetKindCase& c = GetParam();
  TempDir dir;
  c.split(dir, 0);
  const std::string file = c.checksumName;
  // The names in the file are relative, so the tool has to run inside the directory. With --strict
  // a badly formed line makes the exit status nonzero; without it sha256sum only warns.
  EXPECT_TRUE(RunIn(dir.Path(), "sha256sum -c --strict " + file));
  EXPECT_EQ(ReadFile(dir / file).find('#'), std::string::npos);
  if (HasCommand("shasum")) {
    EXPECT_TRUE(RunIn(dir.Path(), "shasum -a 256 -c " + file));
  }
  // The skip leaves the test at once, so it comes after the checks that do not need busybox.
  if (!HasCommand("busybox")) {
    GTEST_SKIP() << "busybox is not installed (tools/deps.sh test installs it)";
  }
  EXPECT_TRUE(RunIn(dir.Path(), "busybox sha256sum -c " + file));
  // Shows that the check can also fail: with one file overwritten, its digest no longer matches
  // and the exit status must say so.
  WriteFile(dir / c.firstFile, "changed");
  EXPECT_FALSE(RunIn(dir.Path(), "busybox sha256sum -c " + file));
}

TEST_P(ChecksumFileOnDisk, TakesTheSizesFromTheSet) {
  const SetKindCase& c = GetParam();
  TempDir dir;
  c.split(dir, 0);
  const LoadedChecksums loaded = LoadChecksums(dir / c.checksumName);
  ASSERT_EQ(loaded.state, ChecksumFileState::Loaded);
  EXPECT_FALSE(loaded.checksums.figuresRecorded);
  // The text holds no sizes, so both values must come from the files on disk: 4096 for a part and
  // 20580 for the source.
  EXPECT_EQ(loaded.checksums.partSize, PART);
  EXPECT_EQ(loaded.checksums.sourceSize, c.sourceSize);
}

// A set split before, its checksum file in the earlier form, verifies, joins and repairs.
TEST_P(ChecksumFileOnDisk, OfTheEarlierFormStillVerifiesJoinsAndRepairs) {
  const SetKindCase& c = GetParam();
  TempDir dir;
  const std::string source = c.split(dir, 2);
  RewriteInRecordedForm(dir / c.checksumName);
  // Makes sure the rewrite took effect; otherwise the rest of the test could pass on the plain
  // form.
  ASSERT_NE(ReadFile(dir / c.checksumName).find("# part size: 4096\n"), std::string::npos);

  const SetCheck check = VerifySetOf(dir / c.checksumName);
  ASSERT_EQ(check.loaded.state, ChecksumFileState::Loaded);
  EXPECT_TRUE(check.loaded.checksums.figuresRecorded);
  EXPECT_TRUE(check.verification.SetIsWhole());
  ProgressSink progress;
  JoinOptions options;
  options.outputPath = dir / "joined";
  // The join starts from one of the set's files and is not told of the checksum file; the path it
  // reports shows that it found it.
  const SetJoinResult joined = JoinSet(dir / c.firstFile, options, progress);
  EXPECT_EQ(joined.outcome, JoinOutcome::Joined);
  EXPECT_EQ(joined.checksumPath, dir / c.checksumName);
  EXPECT_EQ(ReadFile(dir / "joined"), source);

  // Comes after the join, which is meant to run on a whole set. The two recovery parts made by the
  // split are what the missing file is rebuilt from.
  fs::remove(dir / c.firstFile);
  const SetRepair repaired = RepairSetOf(dir / c.checksumName);
  ASSERT_EQ(repaired.repair.outcome, RepairOutcome::Repaired);
  // Checks the rebuilt file against its listed digest with an outside tool, not with the engine's
  // own verification.
  EXPECT_TRUE(RunIn(dir.Path(), "sha256sum -c --quiet " + std::string(c.checksumName)));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ChecksumFileOnDisk, ::testing::ValuesIn(SET_KINDS),
                         [](const ::testing::TestParamInfo<SetKindCase>& param) {
                           return std::string(param.param.label);
                         });

}  // namespace
}  // namespace kelvora::test
