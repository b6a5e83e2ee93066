// The join panel for every set the command-line tool joins: numbered pieces (7-Zip's volumes, or
// Kelvora's own pieces with their checksum file and recovery parts), GNU split's pieces, and a
// part set chosen from any of its files; each shown as a part set is, joined with the checks it
// carries, with the questions a part set's join asks. A file dropped on the window or given at
// start goes to the join panel when it belongs to a set.
#include <filesystem>
#include <string>
#include <vector>

#include "app/messages.h"
#include "engine/ops/split_plan.h"
#include "panel_fixture.h"

namespace kelvora::test {
namespace {

// MB_DEFBUTTON2 makes the second button, No, the default, so a hasty Enter replaces or repairs
// nothing. The tests mask a box's type down to these bits, which leaves its icon out of the
// comparison.
constexpr unsigned QUESTION = MB_YESNO | MB_DEFBUTTON2;
constexpr const char* READY = "Click on join it !!!! to build the original file";
constexpr const char* MISSING_STATUS = "File(s) Missing.Cannot build original file.";

// Flips one byte in the middle of the file at path.
void Damage(const std::string& path) {
  // The file must hold at least one byte. Its length stays the same and the complement of a byte
  // always differs from it, so the damage shows in a checksum but not in a size.
  std::string bytes = ReadFile(path);
  bytes[bytes.size() / 2] = static_cast<char>(~bytes[bytes.size() / 2]);
  WriteFile(path, bytes);
}

// The count is of the missing files, and `rebuilt` is the path the join would write. The odd
// spaces and line breaks are part of the expected text, because the boxes are compared letter for
// letter.
std::string MissingText(int count, const std::string& rebuilt) {
  return std::to_string(count) + " file(s) not found in the directory of " + rebuilt +
         "\n Cannot complete the joining process.Try to copy all splitted files in \n same "
         "directory and Press CHECK FILES ";
}

// The kinds of set, each of three files of 100000, 100000 and 54800 bytes.
enum class Kind {
  SevenZip,       // film.mkv.001 ... as 7-Zip writes volumes: nothing beside them
  KelvoraPieces,  // film.mkv.001 ... with film.mkv.sha256 and film.mkv.r01
  GnuSplit,       // film.mkv.aa ... as `split -b 100000 film.mkv film.mkv.` writes them
};

// Builds a set on disk and drives the join panel over it as a user would. Messages collect in
// m_screen.boxes and bar changes in m_bars, so a test clears them before the step it wants to look
// at.
class AnySetJoinTest : public PanelTest {
 protected:
  // Two full pieces and a shorter one: 254800 = 2 * 100000 + 54800. A join that assumed equal
  // pieces would fail on the last.
  static constexpr std::size_t SIZE = 254800;
  static constexpr std::size_t PIECE = 100000;

  // Writes the set of `kind` from a source that is then moved away; its bytes.
  std::string MakeSet(Kind kind) {
    const std::string source = MakeFile("film.mkv", SIZE);
    const std::string bytes = ReadFile(source);
    // This kind goes through the program's own split, because its checksum file and recovery part
    // have to match the pieces. The other two kinds are plain slices of the source and can be
    // written by hand.
    if (kind == Kind::KelvoraPieces) {
      SplitRequest request;
      request.sourcePath = source;
      request.partSize = PIECE;
      request.layout = LayoutRequest::Pieces;
      request.piecesName = source;
      request.writeChecksums = true;
      request.recovery = RecoveryRequest{1, false};
      PlannedSplit planned = PlanSplit(request);
      // An ASSERT macro returns without a value and so does not compile in a function that returns
      // a string, hence EXPECT here.
      EXPECT_TRUE(planned.plan.has_value());
      EXPECT_TRUE(SplitSet(*planned.plan, Nobody()).Done());
    } else {
      const char* names[2][3] = {{"film.mkv.001", "film.mkv.002", "film.mkv.003"},
                                 {"film.mkv.aa", "film.mkv.ab", "film.mkv.ac"}};
      for (std::size_t k = 0; k < 3; ++k) {
        // The comparison serves as the row index: false is 0, the numbered names, and true is 1,
        // the lettered ones. substr stops at the end of the bytes, so k = 2 starts at 200000 and
        // yields the remaining 54800.
        WriteFile(PathOf(names[kind == Kind::GnuSplit][k]), bytes.substr(k * PIECE, PIECE));
      }
    }
    // With film.mkv still in place the join would ask whether to replace it, and a test could not
    // tell a file the join wrote from the source.
    std::filesystem::rename(source, PathOf("original.mkv"));
    return bytes;
  }

  // The piece `k` (from 1) of the set of `kind`.
  [[nodiscard]] std::string Piece(Kind kind, int k) const {
    // For k = 2 this gives film.mkv.ab or film.mkv.002. The fixed "00" limits k to 1 to 9.
    return PathOf(std::string("film.mkv.") +
                  (kind == Kind::GnuSplit ? std::string("a") + static_cast<char>('a' + k - 1)
                                          : "00" + std::to_string(k)));
  }

  void ExpectShownWhole(const std::string& chosen) {
    EXPECT_EQ(Text(IDC_SET_PATH), chosen);
    EXPECT_EQ(Text(IDC_SET_COUNT), "3");
    EXPECT_EQ(Text(IDC_FOUND_COUNT), "3");
    // 254800 / 1024 = 248.83, the size of the rebuilt file.
    EXPECT_EQ(Text(IDC_ORIGINAL_SIZE), "248.83 KB");
    // 100000 / 1024 = 97.66. The leading space fills the text up to the nine characters of "100.00
    // KB".
    EXPECT_EQ(Text(IDC_SET_PART_SIZE), " 97.66 KB");
    EXPECT_EQ(Text(IDC_JOIN_STATUS), READY);
    EXPECT_TRUE(Enabled(IDC_JOIN_GO));
    EXPECT_TRUE(Enabled(IDC_JOIN_OUTPUT));
    // With no file missing there is nothing to look for again.
    EXPECT_FALSE(Enabled(IDC_RECHECK));
  }
};

// ----- Shown and joined ------------------------------------------------------------------------

struct ShownCase {
  const char* name;
  Kind kind;
  int chosenPiece;  // 0: the checksum file, -1: the recovery part
  const char* proposed;
};

// GoogleTest finds this function by the argument's type and prints the case's name in its messages
// in place of raw bytes.
void PrintTo(const ShownCase& c, std::ostream* os) {
  *os << c.name;
}

class ShownSetTest : public AnySetJoinTest, public ::testing::WithParamInterface<ShownCase> {};

// Runs the whole path once per case: make the set, choose one of its files, compare the panel,
// join, then compare the output and the course of the bar. The panel must show the same figures
// whichever file was chosen; the chosen path is the one text that differs within a kind.
TEST_P(ShownSetTest, AnyFileOfTheSetShowsItAsAPartSetIsShownAndJoinsItByteForByte) {
  const ShownCase& c = GetParam();
  const std::string bytes = MakeSet(c.kind);
  const std::string chosen = c.chosenPiece > 0    ? Piece(c.kind, c.chosenPiece)
                             : c.chosenPiece == 0 ? PathOf("film.mkv.sha256")
                                                  : PathOf("film.mkv.r01");
  m_screen.boxes.clear();

  Choose(IDC_JOIN_BROWSE, chosen);

  // The message after << is evaluated only when the check fails, and then the list has a first
  // element.
  EXPECT_TRUE(m_screen.boxes.empty()) << BoxTexts().front();
  ExpectShownWhole(chosen);
  EXPECT_EQ(Text(IDC_JOIN_OUTPUT), PathOf(c.proposed));
  // Drops what choosing the file did to the bar, so that the list starts with the join.
  m_bars.join.clear();

  m_dialog.UserClick(IDC_JOIN_GO);

  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"3 files successfully joined"});
  // Compared inside EXPECT_TRUE so that a failure does not print some 250 KB of bytes.
  EXPECT_TRUE(ReadFile(PathOf(c.proposed)) == bytes);
  // The bar went by bytes from 0 up to 100, then back to 0.
  ASSERT_GE(m_bars.join.size(), 4u);
  // The four entries asked for above are the start, one step between, 100 and the reset. That
  // check has to be an ASSERT, since size() - 2 would wrap around on a list of one.
  EXPECT_EQ(m_bars.join.front(), (BarState{0, 100, 0}));
  EXPECT_EQ(m_bars.join[m_bars.join.size() - 2], (BarState{0, 100, 100}));
  EXPECT_EQ(m_bars.join.back(), (BarState{0, 100, 0}));
  bool between = false;
  // The loop stops before the last entry because the reset from 100 to 0 would break the rising
  // order. Equal neighbours are allowed.
  for (std::size_t i = 1; i + 1 < m_bars.join.size(); ++i) {
    EXPECT_LE(m_bars.join[i - 1].pos, m_bars.join[i].pos) << i;
    between = between || (m_bars.join[i].pos > 0 && m_bars.join[i].pos < 100);
  }
  EXPECT_TRUE(between) << "moved while the pieces were copied";
}

// The lambda makes the case's name part of the test's name, so names must be unique and hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Sets, ShownSetTest,
    ::testing::Values(ShownCase{"SevenZipFirstVolume", Kind::SevenZip, 1, "film.mkv"},
                      ShownCase{"SevenZipLastVolume", Kind::SevenZip, 3, "film.mkv"},
                      ShownCase{"PiecesMiddlePiece", Kind::KelvoraPieces, 2, "film.mkv"},
                      ShownCase{"PiecesChecksumFile", Kind::KelvoraPieces, 0, "film.mkv"},
                      ShownCase{"PiecesRecoveryPart", Kind::KelvoraPieces, -1, "film.mkv"},
                      // GNU split's pieces keep no name: their prefix is proposed.
                      ShownCase{"GnuSplitFirstPiece", Kind::GnuSplit, 1, "film.mkv"}),
    [](const auto& param) { return std::string(param.param.name); });

// Without the two letters "xaa" leaves just "x", with no dot to drop as in film.mkv.aa. The pieces
// hold 4000, 4000 and 1000 bytes.
TEST_F(AnySetJoinTest, GnuSplitsDefaultPrefixIsProposedAsItIs) {
  const std::string bytes = MakeBytes(9000);
  WriteFile(PathOf("xaa"), bytes.substr(0, 4000));
  WriteFile(PathOf("xab"), bytes.substr(4000, 4000));
  WriteFile(PathOf("xac"), bytes.substr(8000));
  Choose(IDC_JOIN_BROWSE, PathOf("xaa"));
  EXPECT_EQ(Text(IDC_SET_COUNT), "3");
  EXPECT_EQ(Text(IDC_JOIN_OUTPUT), PathOf("x"));
  m_dialog.UserClick(IDC_JOIN_GO);
  EXPECT_TRUE(ReadFile(PathOf("x")) == bytes);
}

TEST_F(AnySetJoinTest, AContinuationPartShowsItsPartSet) {
  const std::string bytes = SplitIntoSet(m_dir.Path(), "report", 254800, 102400);
  // Frees the name the panel is going to propose, so that the join writes it without a question.
  std::filesystem::rename(PathOf("report.doc"), PathOf("original.doc"));
  m_screen.boxes.clear();

  // The second continuation file is chosen and not report.dlv, so the panel has to find the head
  // of the set by itself.
  Choose(IDC_JOIN_BROWSE, PathOf("report.d02"));

  EXPECT_TRUE(m_screen.boxes.empty());
  EXPECT_EQ(Text(IDC_SET_PATH), PathOf("report.d02"));
  EXPECT_EQ(Text(IDC_SET_COUNT), "3");
  EXPECT_EQ(Text(IDC_FOUND_COUNT), "3");
  EXPECT_EQ(Text(IDC_ORIGINAL_SIZE), "248.83 KB");
  EXPECT_EQ(Text(IDC_SET_PART_SIZE), "100.00 KB");
  EXPECT_EQ(Text(IDC_JOIN_OUTPUT), PathOf("report.doc"));
  m_dialog.UserClick(IDC_JOIN_GO);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"3 files successfully joined"});
  EXPECT_TRUE(ReadFile(PathOf("report.doc")) == bytes);
}

TEST_F(AnySetJoinTest, AFileOfNoSetKeepsInvalidFileFormat) {
  // The last two names come close to a set: one ends like a continuation part but has no head
  // beside it, the other ends in digits like a numbered piece.
  for (const char* name : {"notes.txt", "lonely.d05", "log.20240101"}) {
    // Adds the file name to any failure in this round of the loop.
    SCOPED_TRACE(name);
    MakeFile(name, 5000);
    m_screen.boxes.clear();
    Choose(IDC_JOIN_BROWSE, PathOf(name));
    // The box and the status line word the same refusal differently, in capitals and the full
    // stop, so both are spelled out here.
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Invalid file Format"});
    EXPECT_EQ(Text(IDC_JOIN_STATUS), "Invalid File Format.");
    EXPECT_FALSE(Enabled(IDC_JOIN_GO));
  }
}

// ----- Missing and damaged pieces --------------------------------------------------------------

TEST_F(AnySetJoinTest, AMissingPieceIsCountedAndReCheckFindsItOnceCopied) {
  MakeSet(Kind::SevenZip);
  // The gap has to be in the middle. Volumes carry no count, so piece 3 is what shows that a piece
  // 2 belongs to the set; with the last one gone nothing would tell.
  std::filesystem::rename(Piece(Kind::SevenZip, 2), PathOf("elsewhere"));
  m_screen.boxes.clear();

  Choose(IDC_JOIN_BROWSE, Piece(Kind::SevenZip, 1));

  EXPECT_EQ(BoxTexts(), std::vector<std::string>{MissingText(1, PathOf("film.mkv"))});
  EXPECT_EQ(Text(IDC_SET_COUNT), "3");
  EXPECT_EQ(Text(IDC_FOUND_COUNT), "2");
  // The size stays empty because the length of the missing piece is not known.
  EXPECT_EQ(Text(IDC_ORIGINAL_SIZE), "");
  EXPECT_EQ(Text(IDC_JOIN_STATUS), MISSING_STATUS);
  EXPECT_FALSE(Enabled(IDC_JOIN_GO));
  EXPECT_FALSE(Enabled(IDC_JOIN_OUTPUT));
  EXPECT_TRUE(Enabled(IDC_RECHECK));

  std::filesystem::rename(PathOf("elsewhere"), Piece(Kind::SevenZip, 2));
  m_screen.boxes.clear();
  // Checks the set already chosen, with no second visit to the browse button.
  m_dialog.UserClick(IDC_RECHECK);
  EXPECT_EQ(BoxTexts(),
            std::vector<std::string>{"All files found.Click on JOIN IT to join the files"});
  EXPECT_TRUE(Enabled(IDC_JOIN_GO));
}

TEST_F(AnySetJoinTest, PiecesItsChecksumFileListsBeyondTheLastOneThereAreMissing) {
  MakeSet(Kind::KelvoraPieces);
  // With the last piece gone the files on disk look like a whole set of two. The count of 3
  // expected below can come only from the checksum file.
  std::filesystem::remove(Piece(Kind::KelvoraPieces, 3));
  std::filesystem::remove(PathOf("film.mkv.r01"));  // no repair to offer
  m_screen.boxes.clear();

  Choose(IDC_JOIN_BROWSE, Piece(Kind::KelvoraPieces, 1));

  EXPECT_EQ(BoxTexts(), std::vector<std::string>{MissingText(1, PathOf("film.mkv"))});
  EXPECT_EQ(Text(IDC_SET_COUNT), "3");
  EXPECT_EQ(Text(IDC_FOUND_COUNT), "2");
  EXPECT_FALSE(Enabled(IDC_JOIN_GO));
}

TEST_F(AnySetJoinTest, ADamagedPieceIsNamedAndNothingIsWritten) {
  MakeSet(Kind::KelvoraPieces);
  // Without recovery data the damage ends in a plain message and not in the offer to repair.
  std::filesystem::remove(PathOf("film.mkv.r01"));
  Damage(Piece(Kind::KelvoraPieces, 2));
  Choose(IDC_JOIN_BROWSE, Piece(Kind::KelvoraPieces, 1));
  // Cleared after the choice and before the click, so the message compared below is the one the
  // join gives.
  m_screen.boxes.clear();

  m_dialog.UserClick(IDC_JOIN_GO);

  EXPECT_EQ(BoxTexts(), std::vector<std::string>{Piece(Kind::KelvoraPieces, 2) +
                                                 " is damaged: it differs from its checksum in " +
                                                 PathOf("film.mkv.sha256") +
                                                 ".\nThe original file was not built."});
  EXPECT_FALSE(std::filesystem::exists(PathOf("film.mkv")));
  EXPECT_EQ(BarPos(IDC_JOIN_PROGRESS), 0);
}

// ----- The questions ---------------------------------------------------------------------------

class AnySetQuestionTest : public AnySetJoinTest,
                           public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnySetQuestionTest, TheRepairOfferRebuildsADamagedPieceOnlyAfterYes) {
  const std::string bytes = MakeSet(Kind::KelvoraPieces);
  Damage(Piece(Kind::KelvoraPieces, 2));
  // Kept so that the No branch can show that the damaged piece was left exactly as it was.
  const std::string damaged = ReadFile(Piece(Kind::KelvoraPieces, 2));
  // An undamaged piece is chosen on purpose: the join checks the whole set, not just the file
  // picked.
  Choose(IDC_JOIN_BROWSE, Piece(Kind::KelvoraPieces, 3));
  m_screen.boxes.clear();
  // Queued before the click because the box opens and is answered inside UserClick.
  m_screen.boxAnswers.push_back(GetParam().answer);

  m_dialog.UserClick(IDC_JOIN_GO);

  ASSERT_FALSE(m_screen.boxes.empty());
  // Damage and offer share one box, split by an empty line, so the user answers once.
  EXPECT_EQ(m_screen.boxes[0].text,
            Piece(Kind::KelvoraPieces, 2) + " is damaged: it differs from its checksum in " +
                PathOf("film.mkv.sha256") +
                ".\nThe original file was not built.\n\nThe recovery files can rebuild the "
                "damaged or missing files.\nRepair them and build the original file?");
  EXPECT_EQ(m_screen.boxes[0].type & (MB_TYPEMASK | MB_DEFBUTTON2), QUESTION);
  if (GetParam().answer == IDYES) {
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::string>{m_screen.boxes[0].text, "3 files successfully joined"}));
    EXPECT_TRUE(ReadFile(PathOf("film.mkv")) == bytes);
    // Yes repairs the piece on disk as well as building the output. Piece 2 covers bytes 100000 to
    // 199999 of the source.
    EXPECT_TRUE(ReadFile(Piece(Kind::KelvoraPieces, 2)) == bytes.substr(PIECE, PIECE));
  } else {
    EXPECT_EQ(m_screen.boxes.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(PathOf("film.mkv")));
    EXPECT_EQ(ReadFile(Piece(Kind::KelvoraPieces, 2)), damaged);
  }
}

TEST_P(AnySetQuestionTest, AnExistingOutputIsReplacedOnlyAfterYes) {
  const std::string bytes = MakeSet(Kind::SevenZip);
  // The contents differ from the set's, so a look at the file tells whether it was replaced.
  WriteFile(PathOf("film.mkv"), "someone's film");
  Choose(IDC_JOIN_BROWSE, Piece(Kind::SevenZip, 1));
  m_screen.boxes.clear();
  m_screen.boxAnswers.push_back(GetParam().answer);

  m_dialog.UserClick(IDC_JOIN_GO);

  ASSERT_FALSE(m_screen.boxes.empty());
  EXPECT_EQ(m_screen.boxes[0].text, PathOf("film.mkv") + " already exists.\nReplace it?");
  EXPECT_EQ(m_screen.boxes[0].type & (MB_TYPEMASK | MB_DEFBUTTON2), QUESTION);
  if (GetParam().answer == IDYES) {
    EXPECT_EQ(BoxTexts().back(), "3 files successfully joined");
    EXPECT_TRUE(ReadFile(PathOf("film.mkv")) == bytes);
  } else {
    EXPECT_EQ(m_screen.boxes.size(), 1u);
    EXPECT_EQ(ReadFile(PathOf("film.mkv")), "someone's film");
    EXPECT_EQ(BarPos(IDC_JOIN_PROGRESS), 0);
    // After a No the panel can start the same join again.
    EXPECT_TRUE(Enabled(IDC_JOIN_GO));
  }
}

TEST_P(AnySetQuestionTest, StopAsksAndYesLeavesTheOutputPathAsItWas) {
  const std::string bytes = MakeSet(Kind::GnuSplit);
  Choose(IDC_JOIN_BROWSE, Piece(Kind::GnuSplit, 1));
  m_screen.boxes.clear();
  m_screen.boxAnswers.push_back(GetParam().answer);
  bool asked = false;
  // The join runs inside UserClick, so a bar change is the moment at which a test can step in
  // halfway. `asked` is set before the request, since later bar changes would otherwise bring up
  // the question again when the answer is No.
  m_bars.onChange = [&](int id) {
    if (id == IDC_JOIN_PROGRESS && BarPos(IDC_JOIN_PROGRESS) > 0 && !asked) {
      asked = true;
      m_dialog.UserStopRequest();
    }
  };

  m_dialog.UserClick(IDC_JOIN_GO);

  ASSERT_FALSE(m_screen.boxes.empty());
  EXPECT_EQ(m_screen.boxes[0].text, "Stop?");
  if (GetParam().answer == IDYES) {
    EXPECT_EQ(m_screen.boxes.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(PathOf("film.mkv")));
    // Looks through the whole folder and not only at the output path, because an unfinished file
    // could lie there under another name.
    for (const std::string& name : DirNames()) {
      EXPECT_EQ(name.find(".kelvora-"), std::string::npos) << name;
    }
    EXPECT_EQ(BarPos(IDC_JOIN_PROGRESS), 0);
    EXPECT_TRUE(Enabled(IDC_JOIN_GO));
  } else {
    EXPECT_EQ(BoxTexts().back(), "3 files successfully joined");
    EXPECT_TRUE(ReadFile(PathOf("film.mkv")) == bytes);
  }
}

// Each of the three tests above runs twice, once per answer.
INSTANTIATE_TEST_SUITE_P(Answers, AnySetQuestionTest, ::testing::Values(ANSWER_YES, ANSWER_NO),
                         AnswerName);

// ----- The panel a file from elsewhere goes to -------------------------------------------------

TEST_F(AnySetJoinTest, AFileOfASetGivenFromElsewhereGoesToTheJoinPanel) {
  // Two sets and a loose file share one folder, so a dropped file has to be matched to its own
  // set. report.doc stays in place and is expected in the split panel: the source of a set is not
  // one of its files.
  MakeSet(Kind::KelvoraPieces);
  SplitIntoSet(m_dir.Path(), "report", 254800, 102400);
  MakeFile("notes.txt", 5000);
  const struct {
    std::string path;
    bool join;
  } cases[] = {
      {PathOf("report.d02"), true},   {PathOf("report.dlv"), true},
      {PathOf("film.mkv.003"), true}, {PathOf("film.mkv.sha256"), true},
      {PathOf("film.mkv.r01"), true}, {PathOf("notes.txt"), false},
      {PathOf("report.doc"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Emptied in each round, because a text left by the file before could make a check pass or
    // fail wrongly.
    m_dialog.SetWindowText(IDC_SET_PATH, "");
    m_dialog.SetDlgItemText(IDC_SET_COUNT, "");
    m_dialog.SetDlgItemText(IDC_SOURCE_PATH, "");
    m_dialog.UserDropFile(std::nullopt, c.path);
    // Both panels are looked at: the file must arrive in one and leave the other empty. Both sets
    // have three files, hence the single "3".
    EXPECT_EQ(Text(IDC_SET_PATH), c.join ? c.path : "");
    EXPECT_EQ(Text(IDC_SET_COUNT), c.join ? "3" : "");
    EXPECT_EQ(Text(IDC_SOURCE_PATH), c.join ? "" : c.path);
  }
}

}  // namespace
}  // namespace kelvora::test
