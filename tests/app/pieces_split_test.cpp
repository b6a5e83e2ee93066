// The split panel beyond a part set: where a part set is refused (a source of 4 GB less 9 bytes
// or more, a cut into more than 100 files), the refusal offers numbered pieces NAME.EXT.001 ...;
// No leaves everything as the refusal alone leaves it, Yes writes the pieces with their checksum
// file, moving the bar by bytes, with the questions a part set's split asks.
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/integrity/digest.h"
#include "panel_fixture.h"

namespace kelvora::test {
namespace {

// MB_DEFBUTTON2 makes the second button, No, the default, so that a careless Enter changes
// nothing. The tests mask a box's type with MB_TYPEMASK and MB_DEFBUTTON2 before comparing, which
// leaves the icon bits out of the check.
constexpr unsigned QUESTION = MB_YESNO | MB_DEFBUTTON2;
constexpr const char* PART_COUNT_RULE = "Number of Output files shouldnt exceed 100";
constexpr const char* TOO_LARGE =
    "Selected File is too large.\nFiles of 4294967287 bytes (4 GB less 9 bytes) or more cannot be "
    "splitted";
// This is 2^32 - 9, the first size that is refused for a part set; one byte less is still below
// the limit named in the text above.
constexpr std::uint64_t JUST_TOO_LARGE = 4294967287u;

// The offer is appended to the refusal's text in the same box, hence the blank line at its start.
// It takes the bare file name and not the path.
std::string Offer(const std::string& name) {
  return "\n\nIt can be split into numbered pieces instead: " + name + ".001, " + name +
         ".002 and so on, with the checksum file " + name +
         ".sha256. Kelvora, 7-Zip and cat join them again.\nSplit it into numbered pieces?";
}

class PiecesSplitTest : public PanelTest {
 protected:
  // A source of 600000 bytes cut at 4 KB: 147 files, more than a part set holds.
  std::string ChooseTooManyFiles() {
    const std::string source = MakeFile("report.doc", 600000);
    // The source is chosen before the size is typed, since the size controls are disabled until
    // there is one.
    Choose(IDC_SPLIT_BROWSE, source);
    m_dialog.UserClick(IDC_CUSTOM_SIZE);
    m_dialog.UserEdit(IDC_SIZE_KB, "4");
    return source;
  }

  // A sparse source just beyond a part set's sizes.
  std::string MakeTooLarge() {
    const std::string source = MakeFile("disk.img", 1);
    // Extending the file makes its size real for the program without four gigabytes having to be
    // written here first.
    std::filesystem::resize_file(source, JUST_TOO_LARGE);
    return source;
  }

  // Every line of the checksum file at `path` is the digest of the file it names beside it.
  void ExpectChecksumsHold(const std::string& path, std::size_t lines) {
    std::istringstream text(ReadFile(path));
    std::size_t count = 0;
    for (std::string line; std::getline(text, line);) {
      // A line is 64 hexadecimal digits, two separating characters and the name from position 66.
      // The check makes sure there is a name and keeps substr within the line. A failure here ends
      // this helper and not the test that called it.
      ASSERT_GT(line.size(), 66u) << line;
      const std::string name = line.substr(66);
      // The names in the file carry no folder, so they are looked up in the scratch directory. A
      // checksum file in a subfolder could not be checked this way.
      const FileHash hash = HashFile(PathOf(name));
      ASSERT_EQ(hash.outcome, FileHashOutcome::Hashed) << name;
      EXPECT_EQ(DigestText(hash.digest), line.substr(0, 64)) << name;
      ++count;
    }
    // Without the count, an empty or missing list would pass, since the loop would have nothing to
    // compare.
    EXPECT_EQ(count, lines);
  }
};

// ----- The offer after "Number of Output files shouldnt exceed 100" ---------------------------

TEST_F(PiecesSplitTest, TooManyFilesOfferPiecesAndNoLeavesThePanelAsItWas) {
  ChooseTooManyFiles();
  ASSERT_EQ(Text(IDC_PART_COUNT), "147");
  // Choosing the source and typing the size have already been recorded, so both lists are emptied
  // to leave only what the next click causes.
  m_bars.split.clear();
  m_screen.boxes.clear();
  m_screen.boxAnswers.push_back(IDNO);

  m_dialog.UserClick(IDC_SPLIT_GO);

  ASSERT_EQ(m_screen.boxes.size(), 1u);
  EXPECT_EQ(m_screen.boxes[0].text, PART_COUNT_RULE + Offer("report.doc"));
  EXPECT_EQ(m_screen.boxes[0].type & (MB_TYPEMASK | MB_DEFBUTTON2), QUESTION) << "No the default";
  EXPECT_TRUE(m_bars.split.empty()) << "the bar is not touched, as after the refusal alone";
  EXPECT_EQ(DirNames(), std::vector<std::string>{"report.doc"});
  EXPECT_EQ(Text(IDC_PART_COUNT), "147");
  EXPECT_EQ(m_dialog.PartSize(), 4096u);
  EXPECT_TRUE(Enabled(IDC_SPLIT_GO));
}

TEST_F(PiecesSplitTest, TooManyFilesAnsweredYesWritePiecesAndTheirChecksumFile) {
  const std::string source = ChooseTooManyFiles();
  // Read before the split, so that the joined pieces are compared with the source as it was and
  // not as the split might have left it.
  const std::string original = ReadFile(source);
  m_bars.split.clear();
  m_screen.boxes.clear();
  m_screen.boxAnswers.push_back(IDYES);

  m_dialog.UserClick(IDC_SPLIT_GO);

  // The first box is the offer answered with Yes, the second the report of success.
  ASSERT_EQ(m_screen.boxes.size(), 2u);
  EXPECT_EQ(m_screen.boxes[1].text,
            source + " split successfully into 147 numbered pieces (" + PathOf("report.doc.001") +
                " to report.doc.147), with the checksum file " + PathOf("report.doc.sha256") + ".");
  EXPECT_EQ(m_screen.boxes[1].type, MB_OK) << "the dialog's own box, as a split's success";
  std::string joined;
  for (int k = 1; k <= 147; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "report.doc.%03d", k);
    const std::string piece = ReadFile(PathOf(name));
    // The first 146 pieces hold 146 * 4096 = 598016 bytes, which leaves 1984 for the last.
    EXPECT_EQ(piece.size(), k < 147 ? 4096u : 600000u - 146 * 4096) << name;
    joined += piece;
  }
  // EXPECT_TRUE on the comparison, because EXPECT_EQ would print both 600000-byte strings when it
  // fails.
  EXPECT_TRUE(joined == original);
  EXPECT_FALSE(std::filesystem::exists(PathOf("report.doc.148")));
  ExpectChecksumsHold(PathOf("report.doc.sha256"), 148);  // each piece and the whole
  EXPECT_FALSE(std::filesystem::exists(PathOf("report.dlv"))) << "no part set beside them";
  // The bar went by bytes from 0 to 100, then back to 0; the panel is emptied.
  ASSERT_GE(m_bars.split.size(), 4u);
  EXPECT_EQ(m_bars.split.front(), (BarState{0, 100, 0}));
  EXPECT_EQ(m_bars.split.back(), (BarState{0, 100, 0}));
  // The entry before the last is the full bar. Indexing from the end relies on the size check
  // above, whose minimum of four also requires at least one state besides the start, the full bar
  // and the reset.
  EXPECT_EQ(m_bars.split[m_bars.split.size() - 2], (BarState{0, 100, 100}));
  EXPECT_EQ(m_dialog.SourceSize(), 0u);
  EXPECT_FALSE(Enabled(IDC_SPLIT_GO));
}

TEST_F(PiecesSplitTest, PiecesGoToTheFolderOfTheOutputPathUnderTheSourcesName) {
  ChooseTooManyFiles();
  std::filesystem::create_directory(PathOf("stick"));
  // Of the path typed here only the folder counts: the pieces take the source's name, and
  // "whatever.dlv" is not created.
  m_dialog.UserEdit(IDC_SPLIT_OUTPUT, PathOf("stick/whatever.dlv"));
  m_screen.boxAnswers.push_back(IDYES);

  m_dialog.UserClick(IDC_SPLIT_GO);

  EXPECT_TRUE(std::filesystem::exists(PathOf("stick/report.doc.001")));
  EXPECT_TRUE(std::filesystem::exists(PathOf("stick/report.doc.147")));
  EXPECT_TRUE(std::filesystem::exists(PathOf("stick/report.doc.sha256")));
  EXPECT_FALSE(std::filesystem::exists(PathOf("stick/whatever.dlv")));
  EXPECT_FALSE(std::filesystem::exists(PathOf("report.doc.001")));
}

// ----- The offer after "Selected File is too large" -------------------------------------------

TEST_F(PiecesSplitTest, TooLargeSourceTakenAsPiecesShowsItsTrueFigures) {
  const std::string source = MakeTooLarge();
  // For a source this large the offer comes while it is being chosen and not at the split, so the
  // answer is queued before Choose.
  m_screen.boxAnswers.push_back(IDYES);

  Choose(IDC_SPLIT_BROWSE, source);

  ASSERT_EQ(m_screen.boxes.size(), 1u);
  EXPECT_EQ(m_screen.boxes[0].text, TOO_LARGE + Offer("disk.img"));
  EXPECT_EQ(m_screen.boxes[0].type & (MB_TYPEMASK | MB_DEFBUTTON2), QUESTION);
  EXPECT_EQ(Text(IDC_SOURCE_PATH), source);
  // 4294967287 / 1024 is 4194303.991, shown with two decimals.
  EXPECT_EQ(Text(IDC_SOURCE_SIZE), "4194303.99 KB");
  EXPECT_EQ(m_dialog.SourceSize(), JUST_TOO_LARGE);
  // The proposed output is the first numbered piece and not a .dlv file, which shows that the
  // panel has switched to pieces.
  EXPECT_EQ(Text(IDC_SPLIT_OUTPUT), PathOf("disk.img.001"));
  EXPECT_EQ(Text(IDC_SPLIT_STATUS), "Click on DALVE IT to split the file");
  for (int preset : {IDC_PRESET_100KB, IDC_PRESET_500KB, IDC_PRESET_1MB, IDC_PRESET_1_25MB}) {
    EXPECT_TRUE(Enabled(preset)) << preset;
  }
  m_dialog.UserClick(IDC_PRESET_100KB);
  // 41943 pieces of 102400 bytes cover 4294963200 bytes, and the remaining 4087 need one more. The
  // count is also beyond the 32767 that a signed 16-bit number can hold.
  EXPECT_EQ(Text(IDC_PART_COUNT), "41944") << "pieces of 100 KB, no 32-bit wrap";
  m_dialog.UserClick(IDC_CUSTOM_SIZE);
  // 4194303 KB are 4294966272 bytes, 1015 less than the source, so a second piece is needed.
  m_dialog.UserEdit(IDC_SIZE_KB, "4194303");
  EXPECT_EQ(Text(IDC_PART_COUNT), "2");
  EXPECT_TRUE(Enabled(IDC_SPLIT_GO));
}

TEST_F(PiecesSplitTest, TooLargeSourceSplitIntoPiecesWithoutAnotherQuestion) {
  const std::string source = MakeTooLarge();
  m_screen.boxAnswers.push_back(IDYES);
  Choose(IDC_SPLIT_BROWSE, source);
  m_dialog.UserClick(IDC_CUSTOM_SIZE);
  m_dialog.UserEdit(IDC_SIZE_KB, "2097152");  // 2 GiB
  // Removes the offer made while choosing, so that the single box expected below is the report of
  // success. The Yes given then still holds, and the split asks nothing more.
  m_screen.boxes.clear();

  m_dialog.UserClick(IDC_SPLIT_GO);

  ASSERT_EQ(m_screen.boxes.size(), 1u) << BoxTexts().front();
  EXPECT_EQ(m_screen.boxes[0].text,
            source + " split successfully into 2 numbered pieces (" + PathOf("disk.img.001") +
                " to disk.img.002), with the checksum file " + PathOf("disk.img.sha256") + ".");
  EXPECT_EQ(SizeOf(PathOf("disk.img.001")), 2147483648u);
  // The second piece is 9 bytes shorter than the first: 2147483639 against 2147483648.
  EXPECT_EQ(SizeOf(PathOf("disk.img.002")), JUST_TOO_LARGE - 2147483648u);
  // The full listing also rules out a .dlv file or any temporary file left behind.
  EXPECT_EQ(DirNames(), (std::vector<std::string>{"disk.img", "disk.img.001", "disk.img.002",
                                                  "disk.img.sha256"}));
}

TEST_F(PiecesSplitTest, PiecesKeepThePartSizeRule) {
  const std::string source = MakeTooLarge();
  m_screen.boxAnswers.push_back(IDYES);
  Choose(IDC_SPLIT_BROWSE, source);
  m_dialog.UserClick(IDC_CUSTOM_SIZE);
  // 3 KB is refused for pieces too, while 4 KB is accepted, as ChooseTooManyFiles relies on. The
  // refusal comes before the bar moves or a file is made.
  m_dialog.UserEdit(IDC_SIZE_KB, "3");
  m_bars.split.clear();
  m_screen.boxes.clear();

  m_dialog.UserClick(IDC_SPLIT_GO);

  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Specified Size must be greater than 4K"});
  EXPECT_TRUE(m_bars.split.empty());
  EXPECT_EQ(DirNames(), std::vector<std::string>{"disk.img"});
}

// ----- The questions around the pieces' copy ---------------------------------------------------

class PiecesQuestionTest : public PiecesSplitTest,
                           public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(PiecesQuestionTest, AnExistingPieceOrChecksumFileIsReplacedOnlyAfterYes) {
  // A piece inside the new set, the checksum file, and a piece just past the end of the 147: each
  // must bring up the same question.
  for (const char* existing : {"report.doc.009", "report.doc.sha256", "report.doc.148"}) {
    SCOPED_TRACE(existing);
    // Done again in each pass, because a finished split empties the panel.
    ChooseTooManyFiles();
    WriteFile(PathOf(existing), "someone's file");
    m_screen.boxes.clear();
    // The first answer accepts the offer of pieces; the second is the one under test and goes to
    // the question about replacing.
    m_screen.boxAnswers = {IDYES, GetParam().answer};

    m_dialog.UserClick(IDC_SPLIT_GO);

    ASSERT_GE(m_screen.boxes.size(), 2u);
    EXPECT_EQ(m_screen.boxes[1].text, PathOf(existing) + " already exists.\nReplace it?");
    EXPECT_EQ(m_screen.boxes[1].type & (MB_TYPEMASK | MB_DEFBUTTON2), QUESTION);
    if (GetParam().answer == IDYES) {
      // The offer, the question and the report of success. With No the third is absent.
      EXPECT_EQ(m_screen.boxes.size(), 3u);
      EXPECT_TRUE(std::filesystem::exists(PathOf("report.doc.147")));
      // A piece of an earlier, longer set would join into this one: it is gone.
      EXPECT_FALSE(std::filesystem::exists(PathOf("report.doc.148")));
    } else {
      EXPECT_EQ(m_screen.boxes.size(), 2u);
      EXPECT_EQ(ReadFile(PathOf(existing)), "someone's file");
      EXPECT_EQ(DirNames(), (std::vector<std::string>{"report.doc", existing}));
      EXPECT_EQ(BarPos(IDC_SPLIT_PROGRESS), 0);
      EXPECT_TRUE(Enabled(IDC_SPLIT_GO));
    }
    // Clears the folder down to the source, as pieces left from this pass would raise the question
    // in the next one for the wrong file. DirNames returns a finished list, so removing files does
    // not disturb the loop.
    for (const std::string& name : DirNames()) {
      if (name != "report.doc") {
        std::filesystem::remove(PathOf(name));
      }
    }
  }
}

TEST_P(PiecesQuestionTest, StopAsksAndYesLeavesNothingThatJoins) {
  const std::string source = ChooseTooManyFiles();
  const std::string typed = Text(IDC_SIZE_KB);
  m_screen.boxes.clear();
  m_screen.boxAnswers = {IDYES, GetParam().answer};
  bool asked = false;
  // Asks for the stop at the first bar change above 0, when the copy is already under way. The
  // flag limits it to one request, since the bar goes on changing if the answer is No.
  m_bars.onChange = [&](int id) {
    if (id == IDC_SPLIT_PROGRESS && BarPos(IDC_SPLIT_PROGRESS) > 0 && !asked) {
      asked = true;
      m_dialog.UserStopRequest();
    }
  };

  m_dialog.UserClick(IDC_SPLIT_GO);

  ASSERT_GE(m_screen.boxes.size(), 2u);
  EXPECT_EQ(m_screen.boxes[1].text, "Stop?");
  EXPECT_EQ(m_screen.boxes[1].type & (MB_TYPEMASK | MB_DEFBUTTON2), QUESTION);
  if (GetParam().answer == IDYES) {
    EXPECT_EQ(m_screen.boxes.size(), 2u) << "no failure box after a stop the user asked for";
    // Yes removes the pieces already written, so only the source remains, while the panel keeps
    // its size and count for another try.
    EXPECT_EQ(DirNames(), std::vector<std::string>{"report.doc"});
    EXPECT_EQ(Text(IDC_SIZE_KB), typed);
    EXPECT_EQ(Text(IDC_PART_COUNT), "147");
    EXPECT_EQ(BarPos(IDC_SPLIT_PROGRESS), 0);
    EXPECT_TRUE(Enabled(IDC_SPLIT_GO));
  } else {
    ASSERT_EQ(m_screen.boxes.size(), 3u);
    // Searching backwards from position 0 can match only there, so this tests how the text begins.
    // After No the split runs to its end.
    EXPECT_EQ(m_screen.boxes[2].text.rfind(source + " split successfully into 147 ", 0), 0u);
    EXPECT_TRUE(std::filesystem::exists(PathOf("report.doc.sha256")));
  }
}

// Each test of the suite runs once per answer, and AnswerName puts Yes or No at the end of its
// name.
INSTANTIATE_TEST_SUITE_P(Answers, PiecesQuestionTest, ::testing::Values(ANSWER_YES, ANSWER_NO),
                         AnswerName);

}  // namespace
}  // namespace kelvora::test
