// The join panel driven through the real main dialog on the scripted screen, on part sets
// written byte by byte by the test itself.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/messages.h"
#include "panel_fixture.h"

namespace kelvora::test {
namespace {

// The panel's texts are compared letter for letter, so the near twins must stay apart: "Invalid
// file format" is the box when a Browse cannot open the head part, "Invalid file Format" the box
// for a wrong signature, and "Invalid File Format." the status line that goes with the latter.
constexpr const char* BROWSE_NOT_OPENED = "Invalid file format";
constexpr const char* FILE_NOT_FOUND = "File not found";
constexpr const char* BAD_SIGNATURE = "Invalid file Format";
constexpr const char* BAD_SIGNATURE_STATUS = "Invalid File Format.";
constexpr const char* READY_STATUS = "Click on join it !!!! to build the original file";
constexpr const char* ALL_FOUND = "All files found.Click on JOIN IT to join the files";
constexpr const char* MISSING_STATUS = "File(s) Missing.Cannot build original file.";
constexpr const char* INVALID_OUTPUT_PATH = "Invalid Output Path";

// Spells out the box's wording, odd spacing and line breaks included, so a change to the window's
// text fails the tests. The name to pass is the full rebuilt path, such as the one ending in
// report.doc, not that of the head part.
std::string MissingText(int missing, const std::string& rebuiltName) {
  return std::to_string(missing) + " file(s) not found in the directory of " + rebuiltName +
         "\n Cannot complete the joining process.Try to copy all splitted files in \n same "
         "directory and Press CHECK FILES ";
}

// Gives the two-digit name of a continuation part: index 1 makes "report.d01", index 12
// "report.d12". The index must lie between 0 and 99, since two characters are built by division
// and remainder.
std::string PartName(const std::string& base, int index) {
  std::string name = base + ".d";
  name += static_cast<char>('0' + index / 10);
  name += static_cast<char>('0' + index % 10);
  return name;
}

// Fixture for tests on a three-part "report" set. SetUp only works out the paths; a test calls
// MakeReportSet itself before its first Browse, and can then remove, cut or rewrite parts to get
// the state it needs.
class JoinPanelTest : public PanelTest {
 protected:
  // Writes the part set of a source of `sourceSize` bytes cut at `partSize` as "<base>.dlv",
  // "<base>.d01", ... with the stored extension `extension`; returns the source's bytes.
  std::string MakeSet(const std::string& base, const std::string& extension, std::size_t sourceSize,
                      std::size_t partSize) {
    const std::string source = MakeBytes(sourceSize, 7);
    // The 9 is the head part's header, which counts towards the first part's size. For the report
    // set the stream is 254809 bytes, and (254809 + 102399) / 102400 gives 3, the division
    // rounding up.
    const std::size_t count = (sourceSize + 9 + partSize - 1) / partSize;
    const std::string stream = MakeHeadPart(extension, static_cast<std::uint16_t>(count), source);
    for (std::size_t i = 0; i < count; ++i) {
      // Cuts the header and data as one stream, so the head part holds 9 bytes less of the source
      // than its size. The end is capped at the stream's size, which makes the report set's parts
      // 102400, 102400 and 50009 bytes.
      const auto from = stream.begin() + static_cast<std::ptrdiff_t>(i * partSize);
      const auto to =
          stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), (i + 1) * partSize));
      const std::string name = i == 0 ? base + ".dlv" : PartName(base, static_cast<int>(i));
      WriteFile(PathOf(name), std::string(from, to));
    }
    return source;
  }

  // The three-part set of a 254800-byte "report.doc" cut at 102400 bytes.
  std::string MakeReportSet() { return MakeSet("report", "doc", 254800, 102400); }

  // Puts the bar in a state no join leaves behind, range 1000 and position 7, then empties its
  // log. A test can then tell an untouched bar (empty log) from one that was reset (a first entry
  // of 0 to 100 that still holds the 7).
  void PrepareJoinBar() {
    m_dialog.SetProgressRange(IDC_JOIN_PROGRESS, 0, 1000);
    m_dialog.SetProgressPos(IDC_JOIN_PROGRESS, 7);
    m_bars.join.clear();
  }

  // The override hides the base set-up, so it has to be called here, and before PathOf is used.
  void SetUp() override {
    PanelTest::SetUp();
    m_head = PathOf("report.dlv");
    m_rebuilt = PathOf("report.doc");
  }

  std::string m_head;     // head part of the report set
  std::string m_rebuilt;  // the rebuilt name derived from it
};

// The sizes are in units of 1024 bytes: 254800 / 1024 gives 248.83, the source without its 9
// header bytes, and 102400 / 1024 gives 100.00, the head part's size with them.
TEST_F(JoinPanelTest, BrowseOfCompleteSetShowsItsCountsAndSizes) {
  MakeReportSet();
  Choose(IDC_JOIN_BROWSE, m_head);

  ASSERT_EQ(m_screen.choosers.size(), 1u);
  EXPECT_EQ(m_screen.choosers[0].initialName, "*.dlv");
  EXPECT_TRUE(m_screen.boxes.empty());
  EXPECT_EQ(m_dialog.SetPath(), m_head);
  EXPECT_EQ(Text(IDC_SET_PATH), m_head);
  EXPECT_EQ(Text(IDC_JOIN_OUTPUT), m_rebuilt);
  EXPECT_EQ(Text(IDC_SET_COUNT), "3");
  EXPECT_EQ(Text(IDC_FOUND_COUNT), "3");
  EXPECT_EQ(Text(IDC_ORIGINAL_SIZE), "248.83 KB");
  EXPECT_EQ(Text(IDC_SET_PART_SIZE), "100.00 KB");
  EXPECT_EQ(Text(IDC_JOIN_STATUS), READY_STATUS);
  EXPECT_TRUE(Enabled(IDC_JOIN_GO));
  EXPECT_TRUE(Enabled(IDC_JOIN_OUTPUT));
  EXPECT_FALSE(Enabled(IDC_RECHECK));
}

// The typed output path is the telling part: a Browse that went through would put the rebuilt name
// back in its place.
TEST_F(JoinPanelTest, CancelledChooserChangesNothing) {
  MakeReportSet();
  Choose(IDC_JOIN_BROWSE, m_head);
  m_dialog.UserEdit(IDC_JOIN_OUTPUT, PathOf("typed.out"));
  // An empty optional is the scripted answer for a chooser closed without a choice. The chooser
  // count of 2 below shows that it was opened all the same.
  m_screen.chooserAnswers.push_back(std::nullopt);
  m_dialog.UserClick(IDC_JOIN_BROWSE);

  EXPECT_EQ(m_screen.choosers.size(), 2u);
  EXPECT_EQ(m_dialog.SetPath(), m_head);
  EXPECT_EQ(Text(IDC_JOIN_OUTPUT), PathOf("typed.out"));
  EXPECT_EQ(Text(IDC_SET_COUNT), "3");
  EXPECT_TRUE(Enabled(IDC_JOIN_GO));
  EXPECT_TRUE(m_screen.boxes.empty());
}

// ---------------------------------------------------------------------------------------------
// The four outcomes of an inspection, from each of the three places that run it. Each case
// starts from a complete set shown by a Browse with a path typed into the output box, then
// changes the set on disk and runs the checker on the same head part.

enum class Checker { Browse, Recheck, JoinButton };
enum class SetState { HeadMissing, NoSignature, Complete, PartMissing };

// What the panel must show after one checker has run on one state of the set. The boxes are
// compared as a whole list, so an extra box or a different order fails too; an empty size string
// means that the field was blanked.
struct Expected {
  std::vector<std::pair<std::string, unsigned>> boxes;  // text and recorded type
  bool outputIsRebuiltName;                             // else the typed path stays
  const char* setCount;
  const char* foundCount;
  const char* originalSize;
  const char* partSize;
  const char* status;
  bool joinEnabled, outputEnabled, recheckEnabled;
  bool joined;  // the typed path holds the source and the bar moved
};

// One pairing of a set state with the checker run on it. The name becomes part of the test's name,
// so it has to be unique and made of letters, digits and underscores.
struct OutcomeCase {
  std::string name;
  SetState state;
  Checker checker;
};

// Starts from the panel as the complete set left it and changes just the fields that the outcome
// touches. Whatever a case does not mention is thereby expected to keep its old value, as the
// counts and sizes do when the head part is gone.
Expected ExpectedFor(SetState state, Checker checker, const std::string& rebuilt) {
  // What the Browse of the complete set left, which every case starts from.
  Expected e{{}, false, "3", "3", "248.83 KB", "100.00 KB", READY_STATUS, true, true, false, false};
  switch (state) {
    case SetState::HeadMissing:
      // The same missing file is worded by its caller: a Browse reports a format problem, Re Check
      // and the join button say that the file was not found. The status line keeps the earlier
      // text in all three.
      e.boxes = {{checker == Checker::Browse ? BROWSE_NOT_OPENED : FILE_NOT_FOUND, WARNING_BOX}};
      break;
    case SetState::NoSignature:
      e.boxes = {{BAD_SIGNATURE, WARNING_BOX}};
      e.status = BAD_SIGNATURE_STATUS;
      break;
    case SetState::Complete:
      // A Browse of a complete set has no branch here because it shows no box; Re Check confirms
      // in a box, and the join button goes on to write the file.
      if (checker == Checker::Recheck) {
        e.boxes = {{ALL_FOUND, MB_OK}};
      } else if (checker == Checker::JoinButton) {
        e.boxes = {{"3 files successfully joined", MB_OK}};
        e.joined = true;
      }
      break;
    case SetState::PartMissing:
      e.boxes = {{MissingText(1, rebuilt), WARNING_BOX}};
      e.foundCount = "2";
      e.originalSize = "";
      e.partSize = "";
      e.status = MISSING_STATUS;
      e.joinEnabled = false;
      e.outputEnabled = false;
      // A Browse switches Re Check on when parts are missing. Re Check itself leaves its button as
      // it was, disabled by the first Browse, and the join button's case is set further down.
      e.recheckEnabled = checker == Checker::Browse;
      break;
  }
  // A Browse that gets past the signature replaces the typed path with the rebuilt name, even with
  // parts missing. When the head part cannot be read the typed path stays, as it does with the
  // other two checkers.
  e.outputIsRebuiltName =
      checker == Checker::Browse && (state == SetState::Complete || state == SetState::PartMissing);
  // Any refusal by the inspection that the join button runs enables Re Check, also for a missing
  // head part or a bad signature, where a Browse leaves it disabled.
  if (checker == Checker::JoinButton && state != SetState::Complete) {
    e.recheckEnabled = true;
  }
  return e;
}

// GoogleTest finds this overload by the argument's type and prints the name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const OutcomeCase& c, std::ostream* os) {
  *os << c.name;
}

class InspectionOutcomeTest : public JoinPanelTest,
                              public ::testing::WithParamInterface<OutcomeCase> {};

// Runs one of the twelve pairings: show a complete set, type an output path, harm the set on disk,
// run the checker, then compare the whole panel with ExpectedFor. The harm has to come after the
// first Browse, so that the panel still shows a good set when the checker finds the change.
TEST_P(InspectionOutcomeTest, PanelShowsTheOutcomeAsItsCallerDoes) {
  const OutcomeCase& c = GetParam();
  const std::string source = MakeReportSet();
  Choose(IDC_JOIN_BROWSE, m_head);
  const std::string typed = PathOf("typed.out");
  m_dialog.UserEdit(IDC_JOIN_OUTPUT, typed);
  switch (c.state) {
    case SetState::HeadMissing:
      std::filesystem::remove(m_head);
      break;
    case SetState::NoSignature: {
      std::string bytes = ReadFile(m_head);
      bytes[2] = 'v';  // "Dlv" is not the signature: case counts
      WriteFile(m_head, bytes);
      break;
    }
    case SetState::Complete:
      break;
    case SetState::PartMissing:
      std::filesystem::remove(PathOf("report.d01"));
      break;
  }
  // Drops what the set-up produced, so that the boxes and bar states compared below come from the
  // checker alone.
  m_screen.boxes.clear();
  PrepareJoinBar();

  switch (c.checker) {
    case Checker::Browse:
      Choose(IDC_JOIN_BROWSE, m_head);
      break;
    case Checker::Recheck:
      m_dialog.OnRecheck();  // the button itself is disabled after a complete set
      break;
    case Checker::JoinButton:
      m_dialog.UserClick(IDC_JOIN_GO);
      break;
  }

  const Expected e = ExpectedFor(c.state, c.checker, m_rebuilt);
  std::vector<std::pair<std::string, unsigned>> boxes;
  for (const auto& box : m_screen.boxes) {
    boxes.emplace_back(box.text, box.type);
  }
  EXPECT_EQ(boxes, e.boxes);
  EXPECT_EQ(Text(IDC_SET_PATH), m_head);
  EXPECT_EQ(Text(IDC_JOIN_OUTPUT), e.outputIsRebuiltName ? m_rebuilt : typed);
  EXPECT_EQ(Text(IDC_SET_COUNT), e.setCount);
  EXPECT_EQ(Text(IDC_FOUND_COUNT), e.foundCount);
  EXPECT_EQ(Text(IDC_ORIGINAL_SIZE), e.originalSize);
  EXPECT_EQ(Text(IDC_SET_PART_SIZE), e.partSize);
  EXPECT_EQ(Text(IDC_JOIN_STATUS), e.status);
  EXPECT_EQ(Enabled(IDC_JOIN_GO), e.joinEnabled);
  EXPECT_EQ(Enabled(IDC_JOIN_OUTPUT), e.outputEnabled);
  EXPECT_EQ(Enabled(IDC_RECHECK), e.recheckEnabled);
  if (e.joined) {
    // The first entry is the new range with the primed 7 still in place, then the position goes to
    // 0. The steps between are sixths of 100 rounded down: 2/6 is 33, 3/6 is 50, 4/6 is 66 and 5/6
    // is 83. The list is compared entry by entry, so the repeated 100 counts as well.
    const std::vector<BarState> bar = {{0, 100, 7},   {0, 100, 0},   {0, 100, 33},
                                       {0, 100, 50},  {0, 100, 66},  {0, 100, 83},
                                       {0, 100, 100}, {0, 100, 100}, {0, 100, 0}};
    EXPECT_EQ(m_bars.join, bar);
    EXPECT_EQ(ReadFile(typed), source);
  } else {
    EXPECT_TRUE(m_bars.join.empty()) << "the bar is not touched";
    EXPECT_FALSE(std::filesystem::exists(typed));
  }
  // The output box held the typed path when the join ran, so the rebuilt name must not appear on
  // disk even after a successful join.
  EXPECT_FALSE(std::filesystem::exists(m_rebuilt));
}

// Crosses the four states with the three checkers into twelve cases, named like
// "PartMissing_Recheck". A new state or checker needs a row here and a branch in ExpectedFor.
std::vector<OutcomeCase> AllOutcomeCases() {
  const std::pair<SetState, const char*> states[] = {{SetState::HeadMissing, "HeadMissing"},
                                                     {SetState::NoSignature, "NoSignature"},
                                                     {SetState::Complete, "Complete"},
                                                     {SetState::PartMissing, "PartMissing"}};
  const std::pair<Checker, const char*> checkers[] = {{Checker::Browse, "Browse"},
                                                      {Checker::Recheck, "Recheck"},
                                                      {Checker::JoinButton, "JoinButton"}};
  std::vector<OutcomeCase> cases;
  for (const auto& [state, stateName] : states) {
    for (const auto& [checker, checkerName] : checkers) {
      cases.push_back({std::string(stateName) + "_" + checkerName, state, checker});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Outcomes, InspectionOutcomeTest, ::testing::ValuesIn(AllOutcomeCases()),
                         [](const auto& p) { return p.param.name; });

// Pins the order of the panel's updates around the box by reading the controls while the box is
// open. The output path, sizes and buttons have already changed by then; the found count, the
// status line and the disabling of the output box come once it is closed.
TEST_F(JoinPanelTest, MissingPartsMessageComesAfterTheSizesAndBeforeTheCounts) {
  MakeReportSet();
  std::filesystem::remove(PathOf("report.d01"));
  std::filesystem::remove(PathOf("report.d02"));
  struct Seen {
    std::string output, originalSize, foundCount, status;
    bool joinEnabled, recheckEnabled, outputEnabled;
  };
  std::vector<Seen> seen;
  // Set before the first Browse, so the check that nothing was seen also proves that the complete
  // set raised no box.
  m_screen.onMessageBox = [&](const CScriptedScreen::ShownBox&) {
    seen.push_back({Text(IDC_JOIN_OUTPUT), Text(IDC_ORIGINAL_SIZE), Text(IDC_FOUND_COUNT),
                    Text(IDC_JOIN_STATUS), Enabled(IDC_JOIN_GO), Enabled(IDC_RECHECK),
                    Enabled(IDC_JOIN_OUTPUT)});
  };
  // A first set shown completely, so that the steps after the message have something to
  // change.
  MakeSet("other", "txt", 10000, 4096);
  // This set also has three parts, (10009 + 4095) / 4096 being 3, and leaves a found count of 3
  // and the ready status. Both differ from what the report set ends with, 1 and the missing
  // status, so a value not yet updated can be recognised.
  Choose(IDC_JOIN_BROWSE, PathOf("other.dlv"));
  ASSERT_TRUE(seen.empty());

  Choose(IDC_JOIN_BROWSE, m_head);

  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(m_screen.boxes[0].text, MissingText(2, m_rebuilt));
  EXPECT_EQ(seen[0].output, m_rebuilt);
  EXPECT_EQ(seen[0].originalSize, "");
  EXPECT_FALSE(seen[0].joinEnabled);
  EXPECT_TRUE(seen[0].recheckEnabled);
  EXPECT_EQ(seen[0].foundCount, "3") << "the previous set's count until the box is closed";
  EXPECT_EQ(seen[0].status, READY_STATUS);
  EXPECT_TRUE(seen[0].outputEnabled);
  EXPECT_EQ(Text(IDC_SET_COUNT), "3");
  EXPECT_EQ(Text(IDC_FOUND_COUNT), "1") << "only the head part was found";
  EXPECT_EQ(Text(IDC_JOIN_STATUS), MISSING_STATUS);
  EXPECT_FALSE(Enabled(IDC_JOIN_OUTPUT));
}

// The way back from an incomplete set: the Browse enables Re Check and disables the join, the part
// is put back, and Re Check restores the counts, the sizes and the join button without a new
// Browse.
TEST_F(JoinPanelTest, RecheckAfterCopyingPartsInPlaceConfirmsTheSet) {
  MakeReportSet();
  const std::string part = PathOf("report.d01");
  const auto partBytes = ReadFile(part);
  std::filesystem::remove(part);
  Choose(IDC_JOIN_BROWSE, m_head);
  ASSERT_TRUE(Enabled(IDC_RECHECK));
  ASSERT_FALSE(Enabled(IDC_JOIN_GO));

  WriteFile(part, partBytes);
  m_screen.boxes.clear();
  m_dialog.UserClick(IDC_RECHECK);

  ASSERT_EQ(m_screen.boxes.size(), 1u);
  EXPECT_EQ(m_screen.boxes[0].text, ALL_FOUND);
  EXPECT_EQ(m_screen.boxes[0].type, MB_OK);
  EXPECT_EQ(m_screen.boxes[0].owner, &m_dialog);
  EXPECT_TRUE(Enabled(IDC_JOIN_GO));
  EXPECT_TRUE(Enabled(IDC_JOIN_OUTPUT));
  EXPECT_TRUE(Enabled(IDC_RECHECK)) << "only a Browse switches Re Check";
  EXPECT_EQ(Text(IDC_JOIN_OUTPUT), m_rebuilt);
  EXPECT_EQ(Text(IDC_FOUND_COUNT), "3");
  EXPECT_EQ(Text(IDC_ORIGINAL_SIZE), "248.83 KB");
}

TEST_F(JoinPanelTest, TypedOutputPathIsKeptByRecheckAndWrittenByTheJoin) {
  const std::string source = MakeReportSet();
  std::filesystem::remove(PathOf("report.d02"));
  Choose(IDC_JOIN_BROWSE, m_head);
  // Rebuilds the last part from the source: the first two parts take 204800 of the 254809 stream
  // bytes, which leaves the final 50009. The header lies in the head part, so this tail is source
  // data alone.
  WriteFile(PathOf("report.d02"), std::string(source.end() - 50009, source.end()));
  // The output box is disabled while parts are missing; a complete Re Check enables it.
  m_dialog.UserClick(IDC_RECHECK);
  const std::string typed = PathOf("elsewhere");
  m_dialog.UserEdit(IDC_JOIN_OUTPUT, typed);
  // Run a second time because the first Re Check came before the path was typed; this one shows
  // that a Re Check does not put the rebuilt name back.
  m_dialog.UserClick(IDC_RECHECK);
  EXPECT_EQ(Text(IDC_JOIN_OUTPUT), typed);

  m_dialog.UserClick(IDC_JOIN_GO);

  EXPECT_EQ(ReadFile(typed), source);
  EXPECT_FALSE(std::filesystem::exists(m_rebuilt));
  EXPECT_EQ(m_screen.boxes.back().text, "3 files successfully joined");
  EXPECT_FALSE(Enabled(IDC_RECHECK));
  EXPECT_TRUE(Enabled(IDC_JOIN_GO)) << "the same set can be joined again";
  EXPECT_EQ(BarPos(IDC_JOIN_PROGRESS), 0);
}

// A Browse that cannot open its file still takes over the set path, while the counts, output path
// and enabled join button stay from the earlier set. The join therefore has to inspect the path
// again, and it stops there before touching the bar.
TEST_F(JoinPanelTest, BrowseOfMissingFileKeepsThePreviousSetUntilTheJoinChecksIt) {
  MakeReportSet();
  Choose(IDC_JOIN_BROWSE, m_head);
  const std::string missing = PathOf("gone.dlv");
  Choose(IDC_JOIN_BROWSE, missing);

  EXPECT_EQ(BoxTexts(), std::vector<std::string>{BROWSE_NOT_OPENED});
  EXPECT_EQ(m_dialog.SetPath(), missing);
  EXPECT_EQ(Text(IDC_SET_PATH), missing);
  EXPECT_EQ(Text(IDC_JOIN_OUTPUT), m_rebuilt);
  EXPECT_EQ(Text(IDC_SET_COUNT), "3");
  EXPECT_TRUE(Enabled(IDC_JOIN_GO));
  EXPECT_FALSE(Enabled(IDC_RECHECK));

  m_screen.boxes.clear();
  m_dialog.UserClick(IDC_JOIN_GO);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{FILE_NOT_FOUND});
  EXPECT_TRUE(Enabled(IDC_RECHECK));
  EXPECT_TRUE(m_bars.join.empty());
  EXPECT_FALSE(std::filesystem::exists(m_rebuilt));
}

TEST_F(JoinPanelTest, OutputInMissingDirectoryWritesNothing) {
  MakeReportSet();
  Choose(IDC_JOIN_BROWSE, m_head);
  const std::string output = PathOf("nowhere/report.doc");
  m_dialog.UserEdit(IDC_JOIN_OUTPUT, output);
  PrepareJoinBar();

  m_dialog.UserClick(IDC_JOIN_GO);

  EXPECT_EQ(BoxTexts(), std::vector<std::string>{INVALID_OUTPUT_PATH});
  EXPECT_EQ(m_screen.boxes[0].type, WARNING_BOX);
  // Exactly two states: the bar is given its range and set to 0, and the output path is refused
  // before any copying moves it.
  EXPECT_EQ(m_bars.join, (std::vector<BarState>{{0, 100, 7}, {0, 100, 0}}));
  EXPECT_FALSE(std::filesystem::exists(PathOf("nowhere")));
  EXPECT_TRUE(Enabled(IDC_JOIN_GO));
  EXPECT_TRUE(Enabled(IDC_JOIN_OUTPUT));
  EXPECT_FALSE(Enabled(IDC_RECHECK));
  EXPECT_EQ(Text(IDC_JOIN_OUTPUT), output);
  EXPECT_EQ(Text(IDC_FOUND_COUNT), "3");
  EXPECT_EQ(Text(IDC_JOIN_STATUS), READY_STATUS);
}

// Covers a part that vanishes after the inspection has passed. The found count and status line end
// up as for a part missing from the start, but the join button stays enabled, unlike after a
// failed inspection.
TEST_F(JoinPanelTest, PartRemovedDuringTheCopyIsReportedAndNothingIsWritten) {
  MakeReportSet();
  const std::string removed = PathOf("report.d01");
  Choose(IDC_JOIN_BROWSE, m_head);
  // The first position reaches the bar while the head part is being copied, after the check.
  m_bars.onChange = [&](int id) {
    // The position must be above 0, so that the reset at the start of the join does not remove the
    // part too early. For the same reason the bar is not primed here: its 7 would meet the
    // condition before any copying. The check for the file keeps later bar changes from removing
    // it again.
    if (id == IDC_JOIN_PROGRESS && BarPos(IDC_JOIN_PROGRESS) > 0 &&
        std::filesystem::exists(removed)) {
      std::filesystem::remove(removed);
    }
  };

  m_dialog.UserClick(IDC_JOIN_GO);

  EXPECT_EQ(BoxTexts(), std::vector<std::string>{MissingText(1, m_rebuilt)});
  EXPECT_EQ(Text(IDC_SET_COUNT), "3");
  EXPECT_EQ(Text(IDC_FOUND_COUNT), "2");
  EXPECT_EQ(Text(IDC_JOIN_STATUS), MISSING_STATUS);
  EXPECT_TRUE(Enabled(IDC_RECHECK));
  EXPECT_TRUE(Enabled(IDC_JOIN_GO));
  EXPECT_EQ(BarPos(IDC_JOIN_PROGRESS), 0);
  EXPECT_FALSE(std::filesystem::exists(m_rebuilt));
}

// The original file at the output path, and a middle part that is too short or a last part
// longer than the head part: the panel shows the set's figures as found, and the join button
// refuses it, naming the part, leaving the original whole.
TEST_F(JoinPanelTest, WronglySizedPartIsShownButRefusedByTheJoin) {
  // The sizes shown are the sum of the parts less the 9 header bytes: 102400 + 1000 + 50009 - 9 is
  // 153400, or 149.80 KB, and 102400 + 102400 + 150009 - 9 is 354800, or 346.48 KB.
  const struct {
    const char* part;
    std::uintmax_t size;
    const char* originalSize;
  } cases[] = {{"report.d01", 1000, "149.80 KB"}, {"report.d02", 150009, "346.48 KB"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    m_screen.boxes.clear();
    // Writes all the parts afresh, which undoes the resizing of the round before; otherwise the
    // second case would meet two wrongly sized parts.
    const std::string source = MakeReportSet();
    WriteFile(m_rebuilt, source);
    std::filesystem::resize_file(PathOf(c.part), c.size);
    Choose(IDC_JOIN_BROWSE, m_head);
    EXPECT_TRUE(m_screen.boxes.empty());
    EXPECT_EQ(Text(IDC_FOUND_COUNT), "3");
    EXPECT_EQ(Text(IDC_ORIGINAL_SIZE), c.originalSize);
    EXPECT_TRUE(Enabled(IDC_JOIN_GO));
    PrepareJoinBar();

    m_dialog.UserClick(IDC_JOIN_GO);

    // The single box shows that the refusal comes before any question about replacing the
    // original, although that file exists at the output path. The 102400 is the head part's size,
    // against which the others are measured.
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{WrongPartSizeMessage(
                              WrongSizedPart{PathOf(c.part), c.size, 102400})});
    EXPECT_EQ(m_screen.boxes[0].type, WARNING_BOX);
    EXPECT_EQ(m_bars.join.back(), (BarState{0, 100, 0}));
    EXPECT_EQ(ReadFile(m_rebuilt), source);
    EXPECT_TRUE(Enabled(IDC_JOIN_GO));
  }
}

// Joining onto a part would destroy data that is still to be read. The part exists, yet the one
// box expected is the refusal, with no question about replacing it, and its bytes must be
// unchanged.
TEST_F(JoinPanelTest, OutputThatIsAPartOfTheSetIsRefused) {
  MakeReportSet();
  const std::string part = PathOf("report.d01");
  const auto partBytes = ReadFile(part);
  Choose(IDC_JOIN_BROWSE, m_head);
  m_dialog.UserEdit(IDC_JOIN_OUTPUT, part);
  PrepareJoinBar();

  m_dialog.UserClick(IDC_JOIN_GO);

  EXPECT_EQ(BoxTexts(), std::vector<std::string>{MessageFor(JoinOutcome::OutputIsInput)});
  EXPECT_EQ(m_screen.boxes[0].type, WARNING_BOX);
  EXPECT_EQ(BarPos(IDC_JOIN_PROGRESS), 0);
  EXPECT_EQ(ReadFile(part), partBytes);
  EXPECT_TRUE(Enabled(IDC_JOIN_GO));
}

TEST_F(JoinPanelTest, WriteFailureIsReportedAndTheBarReturnsToZero) {
  // On Linux this device accepts being opened but fails writes as a full disk does, which gives a
  // write error without filling anything. Systems that lack it skip the test.
  if (!std::filesystem::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full";
  }
  MakeReportSet();
  Choose(IDC_JOIN_BROWSE, m_head);
  // The device itself: a link at the output would be replaced, never written through.
  m_dialog.UserEdit(IDC_JOIN_OUTPUT, "/dev/full");
  PrepareJoinBar();

  m_dialog.UserClick(IDC_JOIN_GO);

  EXPECT_EQ(BoxTexts(), std::vector<std::string>{MessageFor(JoinOutcome::WriteFailed)});
  EXPECT_EQ(m_screen.boxes[0].type, WARNING_BOX);
  ASSERT_FALSE(m_bars.join.empty());
  EXPECT_EQ(m_bars.join.back(), (BarState{0, 100, 0}));
  EXPECT_EQ(Text(IDC_JOIN_STATUS), READY_STATUS);
  EXPECT_TRUE(Enabled(IDC_JOIN_GO));
}

// A head part alone whose stored count asks for no continuation part.
struct StoredCountCase {
  const char* name;
  unsigned char low, high;
  const char* countText;
};

void PrintTo(const StoredCountCase& c, std::ostream* os) {
  *os << c.name;
}

class StoredCountTest : public JoinPanelTest,
                        public ::testing::WithParamInterface<StoredCountCase> {};

// With a count of 1, 0 or below, no continuation part is looked for: the set counts as complete,
// and joining it yields the head part's data. The found count repeats the stored one, even when
// that is zero or negative.
TEST_P(StoredCountTest, CountIsShownSignedAndTheHeadDataIsJoined) {
  const StoredCountCase& c = GetParam();
  const std::string data = MakeBytes(5000, 3);
  // The bytes 0x00 and 0x80 combine to 0x8000, which is 32768 unsigned and -32768 when read as
  // signed.
  WriteFile(PathOf("single.dlv"),
            MakeHeadPart("dat", static_cast<std::uint16_t>(c.low | c.high << 8), data));

  Choose(IDC_JOIN_BROWSE, PathOf("single.dlv"));
  EXPECT_EQ(Text(IDC_SET_COUNT), c.countText);
  EXPECT_EQ(Text(IDC_FOUND_COUNT), c.countText);
  // Numbers are padded to six characters, hence the two leading spaces. The data is 5000 / 1024 =
  // 4.88 KB, and the part with its 9-byte header is 5009 / 1024 = 4.89 KB.
  EXPECT_EQ(Text(IDC_ORIGINAL_SIZE), "  4.88 KB");
  EXPECT_EQ(Text(IDC_SET_PART_SIZE), "  4.89 KB");
  EXPECT_EQ(Text(IDC_JOIN_OUTPUT), PathOf("single.dat"));
  ASSERT_TRUE(Enabled(IDC_JOIN_GO));

  m_dialog.UserClick(IDC_JOIN_GO);
  EXPECT_EQ(BoxTexts(),
            std::vector<std::string>{std::string(c.countText) + " files successfully joined"});
  EXPECT_EQ(ReadFile(PathOf("single.dat")), data);
  EXPECT_EQ(BarPos(IDC_JOIN_PROGRESS), 0);
}

// One is the ordinary single-part set; zero and the lowest signed 16-bit value are the edges below
// it.
INSTANTIATE_TEST_SUITE_P(Counts, StoredCountTest,
                         ::testing::Values(StoredCountCase{"One", 1, 0, "1"},
                                           StoredCountCase{"Zero", 0, 0, "0"},
                                           StoredCountCase{"Negative", 0x00, 0x80, "-32768"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kelvora::test
