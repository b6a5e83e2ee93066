// The questions the panels ask around a copy: before a split or join replaces a file, and when
// the user asks to stop a copy that runs (the close box or Escape, delivered by the front end as
// a stop request).
#include <filesystem>
#include <string>
#include <vector>

#include "app/messages.h"
#include "engine/ops/checked_join.h"
#include "engine/ops/checked_split.h"
#include "engine/ops/split.h"
#include "engine/ops/verify.h"
#include "panel_fixture.h"

namespace kelvora::test {
namespace {

constexpr unsigned QUESTION = MB_YESNO | MB_DEFBUTTON2;

// For splits that only prepare a set. They call the engine directly, and their progress must not
// reach the bars the tests watch.
class NullSink final : public ProgressSink {
 public:
  void SetPosition(int /*position*/) override {}
};

// The helpers bring a panel to the point where its Go button can be clicked. A test then queues
// its answers, clicks, and reads the boxes, the bar and the folder.
class CopyQuestionTest : public PanelTest {
 protected:
  // A source of 2 MB with the 100 KB preset: a split of 21 parts to report.dlv.
  std::string ChooseSplit() {
    // The set holds 9 bytes more than its source: 2097152 + 9 = 2097161, and divided by 102400
    // that makes 20 full parts and a rest, so 21.
    const std::string source = MakeFile("report.doc", 2 * 1024 * 1024);
    Choose(IDC_SPLIT_BROWSE, source);
    m_dialog.UserClick(IDC_PRESET_100KB);
    return source;
  }

  // The set of `source` split with checksums beside it, chosen in the join panel.
  void ChooseJoin(const std::string& source) {
    NullSink sink;
    // ASSERT needs a function that returns void. A failure leaves this helper but not the test
    // that called it.
    ASSERT_EQ(SplitWithChecksums(source, PathOf("report.dlv"), 2 * 1024 * 1024, 102400, 21, 0, sink)
                  .outcome,
              IntegrityOutcome::Written);
    Choose(IDC_JOIN_BROWSE, PathOf("report.dlv"));
  }

  // The user asks to stop once, as soon as the copy has moved the bar of `barId`.
  void StopWhenTheBarMoves(int barId) {
    // The handler runs later, during the copy, when this function has long returned; barId is
    // therefore captured by value.
    m_bars.onChange = [this, barId](int id) {
      if (id == barId && BarPos(barId) > 0 && !m_stopAsked) {
        // Set before the request so that a bar change while the question is open does not ask
        // again.
        m_stopAsked = true;
        m_dialog.UserStopRequest();
      }
    };
  }

  // Stays true once set, so a second copy in the same test runs through although the handler is
  // still installed. GoogleTest makes a new fixture for each test, which starts it at false.
  bool m_stopAsked = false;
};

// ----- Replacing an existing file ----------------------------------------------------------

struct ReplaceCase {
  const char* name;
  // 0 means that no answer is queued for the box.
  int answer;
  bool replaced;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) {
  *os << c.name;
}

class ReplaceQuestionTest : public CopyQuestionTest,
                            public ::testing::WithParamInterface<ReplaceCase> {};

// One part in the middle of the set is already there. The question has to come before anything is
// written: after a No even report.dlv, the first file of the set, must not exist.
TEST_P(ReplaceQuestionTest, SplitOverAnExistingPartAsksFirst) {
  const ReplaceCase& c = GetParam();
  const std::string source = ChooseSplit();
  WriteFile(PathOf("report.d07"), "an older part");
  m_screen.boxes.clear();
  if (c.answer != 0) {
    m_screen.boxAnswers.push_back(c.answer);
  }

  m_dialog.UserClick(IDC_SPLIT_GO);

  ASSERT_FALSE(m_screen.boxes.empty());
  EXPECT_EQ(m_screen.boxes[0].text, PathOf("report.d07") + " already exists.\nReplace it?");
  EXPECT_EQ(m_screen.boxes[0].type & (MB_TYPEMASK | MB_DEFBUTTON2), QUESTION)
      << "No is the default";
  if (c.replaced) {
    ASSERT_EQ(m_screen.boxes.size(), 2u);
    EXPECT_EQ(m_screen.boxes[1].text, SplitDoneMessage(source, 21));
    // A middle part is always full, so the short older text cannot pass for it.
    EXPECT_EQ(std::filesystem::file_size(PathOf("report.d07")), 102400u);
  } else {
    EXPECT_EQ(m_screen.boxes.size(), 1u);
    EXPECT_EQ(ReadFile(PathOf("report.d07")), "an older part");
    EXPECT_FALSE(std::filesystem::exists(PathOf("report.dlv")));
    EXPECT_EQ(BarPos(IDC_SPLIT_PROGRESS), 0);
    EXPECT_TRUE(Enabled(IDC_SPLIT_GO)) << "the panel stays ready for another try";
  }
}

TEST_P(ReplaceQuestionTest, JoinOverAnExistingFileAsksFirst) {
  const ReplaceCase& c = GetParam();
  const std::string source = MakeFile("report.doc", 2 * 1024 * 1024);
  const std::string original = ReadFile(source);
  // Leaves report.doc in place, so the output goes to another name and the question is about
  // copy.doc alone.
  ChooseJoin(source);
  const std::string output = PathOf("copy.doc");
  WriteFile(output, "someone's notes");
  // Has to follow the choice of the set, which fills this field with a proposed name.
  m_dialog.UserEdit(IDC_JOIN_OUTPUT, output);
  m_screen.boxes.clear();
  if (c.answer != 0) {
    m_screen.boxAnswers.push_back(c.answer);
  }

  m_dialog.UserClick(IDC_JOIN_GO);

  ASSERT_FALSE(m_screen.boxes.empty());
  EXPECT_EQ(m_screen.boxes[0].text, output + " already exists.\nReplace it?");
  EXPECT_EQ(m_screen.boxes[0].type & (MB_TYPEMASK | MB_DEFBUTTON2), QUESTION);
  if (c.replaced) {
    ASSERT_EQ(m_screen.boxes.size(), 2u);
    EXPECT_EQ(m_screen.boxes[1].text, JoinedMessage(21));
    EXPECT_TRUE(ReadFile(output) == original);
  } else {
    EXPECT_EQ(m_screen.boxes.size(), 1u);
    EXPECT_EQ(ReadFile(output), "someone's notes");
    EXPECT_EQ(BarPos(IDC_JOIN_PROGRESS), 0);
    EXPECT_TRUE(Enabled(IDC_JOIN_GO));
  }
}

// A box left without an answer must have the same effect as No.
INSTANTIATE_TEST_SUITE_P(Answers, ReplaceQuestionTest,
                         ::testing::Values(ReplaceCase{"Yes", IDYES, true},
                                           ReplaceCase{"No", IDNO, false},
                                           ReplaceCase{"Unanswered", 0, false}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(CopyQuestionTest, NewFilesAreWrittenWithoutAQuestion) {
  const std::string source = ChooseSplit();
  m_screen.boxes.clear();
  m_dialog.UserClick(IDC_SPLIT_GO);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{SplitDoneMessage(source, 21)});
}

// ----- Stopping a copy -----------------------------------------------------------------------

TEST_F(CopyQuestionTest, StoppedSplitLeavesNoPartAndThePanelAsItWas) {
  ChooseSplit();
  // A typed size and not a preset, so the test also shows that a stop keeps what the user typed.
  m_dialog.UserClick(IDC_CUSTOM_SIZE);
  m_dialog.UserEdit(IDC_SIZE_KB, "150");
  const std::vector<int> ids = {IDC_SOURCE_PATH, IDC_SOURCE_SIZE,  IDC_PART_COUNT,
                                IDC_SIZE_KB,     IDC_SPLIT_OUTPUT, IDC_SPLIT_STATUS};
  // Taken just before the click, to be compared one by one after the stop.
  std::vector<std::string> textsBefore;
  for (int id : ids) {
    textsBefore.push_back(Text(id));
  }
  m_screen.boxes.clear();
  m_screen.boxAnswers.push_back(IDYES);
  StopWhenTheBarMoves(IDC_SPLIT_PROGRESS);

  m_dialog.UserClick(IDC_SPLIT_GO);

  ASSERT_EQ(m_screen.boxes.size(), 1u) << "no failure box after a stop the user asked for";
  EXPECT_EQ(m_screen.boxes[0].text, "Stop?");
  EXPECT_EQ(m_screen.boxes[0].type & (MB_TYPEMASK | MB_DEFBUTTON2), QUESTION);
  // The whole folder is compared, so a leftover under any name would show.
  EXPECT_EQ(DirNames(), std::vector<std::string>{"report.doc"}) << "nothing half-written left";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(Text(ids[i]), textsBefore[i]) << ids[i];
  }
  EXPECT_EQ(BarPos(IDC_SPLIT_PROGRESS), 0);
  EXPECT_TRUE(Enabled(IDC_SPLIT_GO));
  EXPECT_EQ(m_dialog.PartSize(), 150u * 1024);

  // The same split again runs to its end.
  m_screen.boxes.clear();
  // No answer is queued this time: the stopped split left no file to ask about, and the handler
  // does not ask twice.
  m_dialog.UserClick(IDC_SPLIT_GO);
  ASSERT_EQ(m_screen.boxes.size(), 1u);
  // 2097161 bytes in parts of 153600 make 14 files, report.dlv and then d01 to d13, so d13 is the
  // last.
  EXPECT_TRUE(std::filesystem::exists(PathOf("report.d13")));
}

TEST_F(CopyQuestionTest, StoppedJoinLeavesTheOutputPathAsItWas) {
  const std::string source = MakeFile("report.doc", 2 * 1024 * 1024);
  ChooseJoin(source);
  const std::string output = PathOf("copy.doc");
  WriteFile(output, "someone's notes");
  m_dialog.UserEdit(IDC_JOIN_OUTPUT, output);
  m_screen.boxes.clear();
  // Answers are used in the order of the boxes, so the first goes to the question asked before the
  // copy starts.
  m_screen.boxAnswers = {IDYES, IDYES};  // replace it; then stop
  StopWhenTheBarMoves(IDC_JOIN_PROGRESS);

  m_dialog.UserClick(IDC_JOIN_GO);

  ASSERT_EQ(m_screen.boxes.size(), 2u);
  EXPECT_EQ(m_screen.boxes[1].text, "Stop?");
  // Yes to replacing does not touch the old file yet. It must survive until the join is complete,
  // which rules out writing straight into the output path.
  EXPECT_EQ(ReadFile(output), "someone's notes");
  EXPECT_EQ(BarPos(IDC_JOIN_PROGRESS), 0);
  EXPECT_TRUE(Enabled(IDC_JOIN_GO));
  EXPECT_EQ(Text(IDC_JOIN_OUTPUT), output);
  for (const std::string& name : DirNames()) {
    EXPECT_EQ(name.find(".kelvora-"), std::string::npos) << name;
  }
}

TEST_F(CopyQuestionTest, NoToTheStopQuestionLetsTheCopyFinish) {
  const std::string source = ChooseSplit();
  m_screen.boxes.clear();
  m_screen.boxAnswers.push_back(IDNO);
  StopWhenTheBarMoves(IDC_SPLIT_PROGRESS);

  m_dialog.UserClick(IDC_SPLIT_GO);

  // Exactly two boxes: after the No the copy goes on to its normal message and the question does
  // not return.
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Stop?", SplitDoneMessage(source, 21)}));
  // The last part holds what 20 full parts leave: 2097161 - 2048000 = 49161 bytes.
  EXPECT_EQ(std::filesystem::file_size(PathOf("report.d20")), 2 * 1024 * 1024 + 9 - 20 * 102400);
}

TEST_F(CopyQuestionTest, AStopRequestWithoutACopyAsksNothing) {
  ChooseSplit();
  m_screen.boxes.clear();
  // With no copy running the request must neither ask nor close the dialog.
  m_dialog.UserStopRequest();
  EXPECT_TRUE(m_screen.boxes.empty());
  EXPECT_FALSE(m_dialog.IsEnded());
}

// ----- The proposed name ---------------------------------------------------------------------

struct ProposedNameCase {
  const char* name;
  bool withChecksums;
  const char* proposed;
};

void PrintTo(const ProposedNameCase& c, std::ostream* os) {
  *os << c.name;
}

class ProposedNameTest : public CopyQuestionTest,
                         public ::testing::WithParamInterface<ProposedNameCase> {};

// The set is called archive while its source was archive.tar.gz, so the full name cannot be worked
// out from the names of the parts.
TEST_P(ProposedNameTest, TheOriginalNameComesFromTheChecksumFileWhenThereIsOne) {
  const ProposedNameCase& c = GetParam();
  // 300009 bytes with the 9 added ones, in parts of 102400, make the 3 parts passed below.
  const std::string source = MakeFile("archive.tar.gz", 300000);
  NullSink sink;
  if (c.withChecksums) {
    ASSERT_EQ(SplitWithChecksums(source, PathOf("archive.dlv"), 300000, 102400, 3, 0, sink).outcome,
              IntegrityOutcome::Written);
  } else {
    ASSERT_EQ(SplitFile(source, PathOf("archive.dlv"), 300000, 102400, 3, sink).outcome,
              SplitOutcome::SplitDone);
  }
  Choose(IDC_JOIN_BROWSE, PathOf("archive.dlv"));
  EXPECT_EQ(Text(IDC_JOIN_OUTPUT), PathOf(c.proposed));
}

// Without a checksum file the proposal is limited to what the set's head keeps: "gz" is lost, and
// the dot at the end is expected.
INSTANTIATE_TEST_SUITE_P(Sets, ProposedNameTest,
                         ::testing::Values(ProposedNameCase{"WithChecksumFile", true,
                                                            "archive.tar.gz"},
                                           ProposedNameCase{"HeaderOnly", false, "archive.tar."}),
                         [](const auto& param) { return std::string(param.param.name); });

// ----- Ctrl+Q ----------------------------------------------------------------------------------

TEST_F(CopyQuestionTest, QuitKeyEndsTheDialogAsExitDoes) {
  m_dialog.UserKey(DialogKey::Quit);
  EXPECT_TRUE(m_dialog.IsEnded());
  // The result is IDOK, so code that reads it cannot tell this key from the Exit button.
  EXPECT_EQ(m_dialog.Result(), IDOK);
}

TEST_F(CopyQuestionTest, QuitKeyValidatesTheSizeAsExitDoes) {
  ChooseSplit();
  m_dialog.UserClick(IDC_CUSTOM_SIZE);
  // Begins with digits but is not a number, so reading just the "12" would let the dialog close.
  m_dialog.UserEdit(IDC_SIZE_KB, "12k");
  m_screen.boxes.clear();
  m_dialog.UserKey(DialogKey::Quit);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Please enter a number."});
  EXPECT_FALSE(m_dialog.IsEnded());
}

}  // namespace
}  // namespace kelvora::test
