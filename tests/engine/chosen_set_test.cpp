// What the engine answers a window about a chosen file and a split into pieces: the set of any
// file of a set, its figures and the path proposed for its file, the folder pieces go to, the
// first file a split into pieces would replace, and the true size of a source too large.
#include "engine/sets/chosen_set.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/fs/replace_check.h"
#include "engine/ops/piece_set.h"
#include "engine/ops/split.h"
#include "engine/ops/split_plan.h"
#include "tests/support/test_support.h"

namespace kelvora::test {
namespace {

namespace fs = std::filesystem;

// A source of 254800 bytes as numbered pieces of 100000 with their checksum file, the source
// moved away.
void WritePieces(const TempDir& dir, const std::string& name) {
  // At 100000 bytes a piece this makes film.mkv.001 and .002 of 100000 bytes and .003 of 54800,
  // the three files that the tests below count on.
  WriteFile(dir / name, MakeBytes(254800));
  SplitRequest request;
  request.sourcePath = dir / name;
  request.partSize = 100000;
  request.layout = LayoutRequest::Pieces;
  request.piecesName = dir / name;
  request.writeChecksums = true;
  PlannedSplit planned = PlanSplit(request);
  // The ASSERT macros need a function returning void, and a failure here leaves only this helper:
  // the calling test runs on without its pieces.
  ASSERT_TRUE(planned.plan);
  ASSERT_TRUE(SplitSet(*planned.plan, Nobody()).Done());
  // The new name is used again: SetFigures chooses moved-away as a file that belongs to no set.
  fs::rename(dir / name, dir / "moved-away");
}

TEST(FindSetOfChosenFile, AHeadPartByItsHeaderAnyOtherFileByItsName) {
  TempDir dir;
  SplitIntoSet(dir.Path(), "report", 254800, 102400);
  WritePieces(dir, "film.mkv");
  WriteFile(dir / "xaa", "gnu");
  WriteFile(dir / "xab", "gnu");
  WriteFile(dir / "notes.txt", MakeBytes(5000));
  // The bytes of the head part under a name that tells nothing, so only what is inside the file
  // can reveal a set. The set found then begins with renamed.bin itself, not with report.dlv.
  WriteFile(dir / "renamed.bin", ReadFile(dir / "report.dlv"));
  const struct {
    std::string chosen;
    std::optional<SetKind> kind;  // nothing: no set
    std::string first;
    // Read only in rows without a kind. A row that leaves it out, such as notes.txt, expects a
    // file that opened but is no head part; the rows for absent files name NotOpened instead.
    LookupFailure failure = LookupFailure::NotAHeadPart;
  } cases[] = {
      {dir / "report.dlv", SetKind::Kelvora, dir / "report.dlv"},
      {dir / "renamed.bin", SetKind::Kelvora, dir / "renamed.bin"},  // by its header
      {dir / "report.d02", SetKind::Kelvora, dir / "report.dlv"},
      {dir / "report.sha256", std::nullopt, "", LookupFailure::NotOpened},  // none written
      {dir / "film.mkv.002", SetKind::Numbered, dir / "film.mkv.001"},
      {dir / "film.mkv.sha256", SetKind::Numbered, dir / "film.mkv.001"},
      {dir / "xaa", SetKind::Alphabetic, dir / "xaa"},
      {dir / "notes.txt", std::nullopt, ""},
      {dir / "missing.d01", std::nullopt, "", LookupFailure::NotOpened},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    const SetOnDisk found = FindSetOfChosenFile(c.chosen);
    // Fatal, because the branch below dereferences the set whenever the row expects one.
    ASSERT_EQ(found.lookup.set.has_value(), c.kind.has_value());
    if (c.kind) {
      EXPECT_EQ(found.lookup.set->kind, *c.kind);
      // The set begins at its first file whichever of its files was chosen: film.mkv.002 and even
      // film.mkv.sha256 lead to film.mkv.001.
      EXPECT_EQ(found.lookup.set->files.front().path, c.first);
    } else {
      EXPECT_EQ(found.lookup.failure, c.failure) << "the head part's failure, as before";
    }
  }
}

TEST(SetFigures, CountFilesSizesAndPiecesTheChecksumFileListsBeyondTheLast) {
  TempDir dir;
  WritePieces(dir, "film.mkv");
  SetFigures whole = FiguresOf(FindSetOfChosenFile(dir / "film.mkv.001"));
  EXPECT_EQ(whole.fileCount, 3u);
  EXPECT_EQ(whole.missingCount, 0u);
  EXPECT_EQ(whole.firstFileSize, 100000u);
  EXPECT_EQ(whole.rebuiltSize, std::optional<std::uint64_t>(254800));

  // What is left, .001 and .002, has no gap in its numbers, so the names in the folder alone
  // cannot show the loss. The count of three has to come from the checksum file.
  fs::remove(dir / "film.mkv.003");
  const SetFigures lastGone = FiguresOf(FindSetOfChosenFile(dir / "film.mkv.001"));
  EXPECT_EQ(lastGone.fileCount, 3u) << "the checksum file counts three";
  EXPECT_EQ(lastGone.missingCount, 1u);
  // With a piece missing no size is given at all, rather than the 200000 bytes of the two pieces
  // still there.
  EXPECT_FALSE(lastGone.rebuiltSize);

  // A lookup that found no set is valid input and gives a count of zero.
  const SetFigures none = FiguresOf(FindSetOfChosenFile(dir / "moved-away"));
  EXPECT_EQ(none.fileCount, 0u);
}

TEST(SuggestedRebuiltPath, TheKeptNameElseTheGnuPrefixWithoutItsSeparator) {
  TempDir dir;
  WritePieces(dir, "film.mkv");
  // With the checksum file out of the way, film.mkv can only be worked out from the names of the
  // pieces.
  fs::rename(dir / "film.mkv.sha256", dir / "elsewhere");
  SplitIntoSet(dir.Path(), "report", 254800, 102400);
  // Each prefix gets the two pieces aa and ab, so four alphabetic sets share the folder and each
  // chosen file must find its own. One '.', '-' or '_' at the end of the prefix is dropped from
  // the suggestion, while "x" has none and stays whole.
  for (const char* prefix : {"x", "photo.jpg.", "film.part-", "data_"}) {
    WriteFile(dir / (std::string(prefix) + "aa"), "one");
    WriteFile(dir / (std::string(prefix) + "ab"), "two");
  }
  // The ending of report.doc appears in no part's name, so that row needs the name kept in the
  // set. This test never writes notes.txt, and its row expects an empty suggestion.
  const struct {
    std::string chosen;
    std::string suggested;
  } cases[] = {
      {dir / "report.d01", dir / "report.doc"},
      {dir / "film.mkv.003", dir / "film.mkv"},
      {dir / "xaa", dir / "x"},
      {dir / "photo.jpg.aa", dir / "photo.jpg"},
      {dir / "film.part-aa", dir / "film.part"},
      {dir / "data_aa", dir / "data"},
      {dir / "notes.txt", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    EXPECT_EQ(SuggestedRebuiltPath(FindSetOfChosenFile(c.chosen)), c.suggested);
  }
}

TEST(PiecesNameIn, TheOutputsFolderAndTheSourcesName) {
  EXPECT_EQ(PiecesNameIn("/mnt/stick/film.dlv", "/home/me/film.mkv"), "/mnt/stick/film.mkv");
  // An output ending in a slash names a folder and no file; the folder is used as it stands.
  EXPECT_EQ(PiecesNameIn("/mnt/stick/", "/home/me/film.mkv"), "/mnt/stick/film.mkv");
  EXPECT_EQ(PiecesNameIn("film.dlv", "/home/me/film.mkv"), "/home/me/film.mkv")
      << "an output that names no folder: the source's";
  EXPECT_EQ(PiecesNameIn("", "/home/me/film.mkv"), "/home/me/film.mkv");
}

TEST(FirstFileReplacedByPieces, NamesTheFirstFileInTheWayButNoLinkAndNotTheSource) {
  TempDir dir;
  const std::string name = dir / "film.mkv";
  WriteFile(name, "the source");
  PieceSetOptions options;
  options.writeChecksums = true;
  // The source lies beside the pieces and its name is the one they are built on, so its identity
  // is handed over to keep it from counting as a file in the way.
  const std::optional<FileIdentity> source = IdentifyFile(name);
  EXPECT_EQ(FirstFileReplacedByPieces(name, 3, options, source), std::nullopt);

  // For a split into 3 pieces the names run from .001 to .003. The row with .r07 expects a
  // recovery part to be named although the options set here ask only for checksums.
  const struct {
    const char* there;
    bool link;
    std::optional<std::string> named;
  } cases[] = {
      {"film.mkv.002", false, dir / "film.mkv.002"},
      {"film.mkv.sha256", false, dir / "film.mkv.sha256"},
      {"film.mkv.r07", false, dir / "film.mkv.r07"},
      {"film.mkv.incomplete", false, dir / "film.mkv.incomplete"},
      {"film.mkv.004", false, dir / "film.mkv.004"},  // an earlier, longer set's
      {"film.mkv.005", false, std::nullopt},          // after a gap: not removed, not asked
      {"film.mkv.001", true, std::nullopt},           // a link: refused by the split itself
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.there);
    if (c.link) {
      // The link leads to the source, an existing file, so the empty answer does not come from a
      // dangling link.
      fs::create_symlink(name, dir / c.there);
    } else {
      WriteFile(dir / c.there, "in the way");
    }
    EXPECT_EQ(FirstFileReplacedByPieces(name, 3, options, source), c.named);
    // Each row needs the folder to itself. If film.mkv.004 stayed behind, film.mkv.005 would no
    // longer follow a gap, and the answer would be .004.
    fs::remove(dir / c.there);
  }
  // Without checksums their names are not the split's.
  WriteFile(dir / "film.mkv.sha256", "kept");
  options.writeChecksums = false;
  EXPECT_EQ(FirstFileReplacedByPieces(name, 3, options, source), std::nullopt);
}

TEST(WouldReplace, AFileWithContentThatIsNoneOfTheInputs) {
  TempDir dir;
  WriteFile(dir / "input", "in");
  WriteFile(dir / "other", "other");
  fs::create_symlink(dir / "other", dir / "link");
  // This name differs from the input's but shares its inode, so comparing paths would take it for
  // another file; only the identity shows that it is the input.
  fs::create_hard_link(dir / "input", dir / "hard");
  fs::create_directory(dir / "folder");
  EXPECT_TRUE(WouldReplace(dir / "other", {dir / "input"}));
  EXPECT_TRUE(WouldReplace(dir / "link", {dir / "input"})) << "a file through a link";
  EXPECT_FALSE(WouldReplace(dir / "hard", {dir / "input"})) << "the input itself";
  // Nothing lies at this path, and the folder in the next check is no file with content, so
  // neither counts as replaced.
  EXPECT_FALSE(WouldReplace(dir / "missing", {dir / "input"}));
  EXPECT_FALSE(WouldReplace(dir / "folder", {dir / "input"}));
}

TEST(PlanSplit, PiecesBelowTheLeastSizeAskedForAreRefusedAsAPartsAre) {
  TempDir dir;
  WriteFile(dir / "source", MakeBytes(50000));
  SplitRequest request;
  request.sourcePath = dir / "source";
  request.layout = LayoutRequest::Pieces;
  request.piecesName = dir / "source";
  // The bound is inclusive: 4095 is refused and 4096 passes.
  request.minimumPieceSize = 4096;
  for (const auto& [size, refusal] :
       {std::pair{4095u, SplitRefusal::PartSizeTooSmall}, std::pair{4096u, SplitRefusal::None}}) {
    request.partSize = size;
    EXPECT_EQ(PlanSplit(request).refusal, refusal) << size;
  }
  // Tells which refusals of a part set a split into pieces could get round. A source too large or
  // too many parts can be; a size below the minimum cannot, as the loop above shows that pieces
  // are held to it too.
  EXPECT_TRUE(PiecesCanHold(SplitRefusal::SourceTooLarge));
  EXPECT_TRUE(PiecesCanHold(SplitRefusal::TooManyParts));
  EXPECT_FALSE(PiecesCanHold(SplitRefusal::PartSizeTooSmall));
}

TEST(ProbeSourceFile, TellsTheWholeSizeOfASourceTooLarge) {
  TempDir dir;
  WriteFile(dir / "huge.bin", "");
  // Lengthens the empty file without writing 5 GiB of data; file systems with sparse files need
  // hardly any space for it.
  fs::resize_file(dir / "huge.bin", 5ull << 30);
  const SourceProbe probe = ProbeSourceFile(dir / "huge.bin");
  EXPECT_EQ(probe.outcome, SourceProbeOutcome::TooLarge);
  // 5 GiB is 5368709120 bytes, more than 32 bits hold: cut down to 32 bits it would read
  // 1073741824.
  EXPECT_EQ(probe.wholeSize, 5ull << 30);
  WriteFile(dir / "plain.bin", MakeBytes(5000));
  EXPECT_EQ(ProbeSourceFile(dir / "plain.bin").wholeSize, 5000u);
}

}  // namespace
}  // namespace kelvora::test
