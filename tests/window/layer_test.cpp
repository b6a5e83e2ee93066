// The window layer's own effects, on a dialog that exchanges like the main dialog and records
// every command its message map receives.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "res/resource.h"
#include "tests/support/decimal_comma_locale.h"
#include "tests/support/dialog_fixture.h"
#include "window/wnd.h"

namespace kelvora::test {
namespace {

// The text comes from the IDC_SIZE_KB box whichever control sent the command, so a command from
// another control still carries the size text. The defaulted comparison covers all three fields,
// which lets a test compare a whole list for content, count and order at once.
struct Command {
  int id;
  Notification code;
  std::string editText;  // the edit box's text when the command arrived
  bool operator==(const Command&) const = default;
};

class RecordingDialog : public CDialog {
 public:
  RecordingDialog() : CDialog(IDD_MAIN) {}

  // Recording comes first, so commands set off by the hook land behind the one that caused them,
  // and the text is the one seen on arrival. The base class runs last and still gives IDOK and
  // IDCANCEL their usual effect of ending the dialog.
  bool OnCommand(int id, Notification code) override {
    commands.push_back(Command{id, code, GetDlgItemText(IDC_SIZE_KB)});
    if (id == IDOK) {
      ++okCount;
    }
    // Tests that need no hook leave it empty, and calling an empty std::function would throw.
    if (onCommand) {
      onCommand(id, code);
    }
    return CDialog::OnCommand(id, code);
  }

  // Both overrides only count and leave out the base class, so a test can tell these inputs from
  // commands.
  void OnStopRequest() override { ++stopRequests; }
  void OnQuitKey() override { ++quitKeys; }

  // Exposed so a test can run an exchange the way a handler does.
  using CDialog::UpdateData;

  int stopRequests = 0;
  int quitKeys = 0;
  int m_customSize = 0;
  double m_sizeKB = 0.0;
  std::vector<Command> commands;
  int okCount = 0;
  std::function<void(int, Notification)> onCommand;

 protected:
  // One function serves both directions: UpdateData(true) reads the controls into the members,
  // UpdateData(false) writes the members into the controls. The order is part of what the tests
  // check, because the check box is exchanged before the size box can fail.
  void DoDataExchange(CDataExchange& dx) override {
    DDX_Check(dx, IDC_CUSTOM_SIZE, m_customSize);
    DDX_Text(dx, IDC_SIZE_KB, m_sizeKB);
  }
};

class LayerTest : public OpenedDialogTest<RecordingDialog> {
 protected:
  // The base fixture has to open the dialog first. Attaching the view and clearing the commands
  // afterwards means that the records start empty and hold only what the test itself causes.
  void SetUp() override {
    OpenedDialogTest::SetUp();
    m_dialog.SetView(&m_view);
    m_dialog.commands.clear();
  }

  // Puts a text into the size box without running any handler.
  void PlaceSizeText(const std::string& text) {
    // The member is zeroed so that a value found there later must come from the test's own
    // exchange. Clearing the commands last drops what the edit itself sent; the view's records are
    // not cleared here.
    m_dialog.m_sizeKB = 0;
    m_dialog.UserEdit(IDC_SIZE_KB, text);
    m_dialog.commands.clear();
  }

  ChangeRecorder m_view;
};

// ----- Input beyond the dialog manager's keys --------------------------------------------------

TEST_F(LayerTest, StopRequestsAndTheQuitKeyReachTheirHandlersAndNothingElse) {
  m_dialog.UserStopRequest();
  m_dialog.UserKey(DialogKey::Quit);
  EXPECT_EQ(m_dialog.stopRequests, 1);
  EXPECT_EQ(m_dialog.quitKeys, 1);
  EXPECT_TRUE(m_dialog.commands.empty()) << "neither is a command";
  EXPECT_FALSE(m_dialog.IsEnded());
}

TEST_F(LayerTest, RestoredEditTextIsShownWithoutAChangeNotification) {
  PlaceSizeText("150");
  // PlaceSizeText clears the commands but not the view's records, so without this the count below
  // would include the change to "150".
  m_view.changed.clear();
  m_dialog.RestoreDlgItemText(IDC_SIZE_KB, "200");
  EXPECT_EQ(m_dialog.GetDlgItemText(IDC_SIZE_KB), "200");
  EXPECT_TRUE(m_dialog.commands.empty());
  EXPECT_EQ(m_view.CountChanges(IDC_SIZE_KB), 1) << "the front end redraws it";
}

// Icon bits do not affect the answer, and a type without button bits, such as MB_ICONERROR alone,
// is an OK box. In a Yes/No box MB_DEFBUTTON2 moves the default from the first button to the
// second, which turns IDYES into IDNO.
TEST(MessageBoxAnswer, TheDefaultButtonAnswersABoxNoOneAnswered) {
  EXPECT_EQ(DefaultAnswer(MB_OK), IDOK);
  EXPECT_EQ(DefaultAnswer(MB_ICONERROR), IDOK);
  EXPECT_EQ(DefaultAnswer(MB_YESNO | MB_ICONQUESTION), IDYES);
  EXPECT_EQ(DefaultAnswer(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), IDNO);
}

// ----- Reading the size box as a number ---------------------------------------------------------

struct NumberCase {
  // Also used as the suffix of the generated test's name, so it must be unique in the table and
  // consist of letters, digits and underscores.
  const char* name;
  std::string text;
  bool reads;
  double value;  // when it reads
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// NumberCase. Without it a failure would print the case as raw bytes.
void PrintTo(const NumberCase& c, std::ostream* os) {
  *os << c.name;
}

class NumberReadingTest : public LayerTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NumberReadingTest, ReadsOnlyWholeNumbersWithBlanksAround) {
  const NumberCase& c = GetParam();
  PlaceSizeText(c.text);
  // No case in the table has the value -7, so a failed read that stored anything, even zero, would
  // show.
  m_dialog.m_sizeKB = -7.0;
  // The focus starts away from the size box, which makes both outcomes visible: a good read leaves
  // it here, a failed one moves it to the size box.
  m_dialog.SetFocus(IDC_SPLIT_BROWSE);

  const bool read = m_dialog.UpdateData(true);

  EXPECT_EQ(read, c.reads);
  EXPECT_TRUE(m_dialog.commands.empty()) << "no command reaches the map during an exchange";
  if (c.reads) {
    EXPECT_DOUBLE_EQ(m_dialog.m_sizeKB, c.value);
    EXPECT_TRUE(m_screen.boxes.empty());
    EXPECT_EQ(m_dialog.GetFocus(), IDC_SPLIT_BROWSE);
    return;
  }
  EXPECT_EQ(m_dialog.m_sizeKB, -7.0) << "a failed read leaves the member alone";
  // An ASSERT rather than an EXPECT, because the next line indexes the list and must not run when
  // no box was shown.
  ASSERT_EQ(m_screen.boxes.size(), 1u);
  const CScriptedScreen::ShownBox& box = m_screen.boxes[0];
  EXPECT_EQ(box.text, "Please enter a number.");
  EXPECT_EQ(box.type, MB_ICONEXCLAMATION);
  EXPECT_EQ(box.caption, ExpectedTitle());
  EXPECT_EQ(box.owner, &m_dialog);
  EXPECT_EQ(m_dialog.GetFocus(), IDC_SIZE_KB);
  const CControl* edit = m_dialog.Control(IDC_SIZE_KB);
  EXPECT_EQ(edit->selStart, 0);
  // For "abc" the selection runs from 0 to 3, so the next key typed replaces the rejected text.
  // For the empty text both ends are 0.
  EXPECT_EQ(edit->selEnd, static_cast<int>(c.text.size())) << "the whole text is selected";
  EXPECT_EQ(edit->text, c.text);
}

// A zero is accepted only when its first character after the blanks is the digit 0: "0" and
// "0.000" read, ".0" and "-0" do not, although ".5" and "-4" do. The last two cases pin the
// 31-character limit: 2 digits and 29 spaces put the letter in 32nd place, where it is cut off and
// 12 is read, while 28 spaces put it in 31st place, where it spoils the number.
INSTANTIATE_TEST_SUITE_P(
    Texts, NumberReadingTest,
    ::testing::Values(
        NumberCase{"Plain", "12.5", true, 12.5}, NumberCase{"SpacesAround", "  12.5  ", true, 12.5},
        NumberCase{"TabsAround", "\t12.5\t", true, 12.5},
        NumberCase{"SpaceAndTab", " 12.5\t", true, 12.5}, NumberCase{"Zero", "0", true, 0.0},
        NumberCase{"ZeroWithBlanks", " \t0.000 ", true, 0.0},
        NumberCase{"Exponent", "1e3", true, 1000.0}, NumberCase{"Negative", "-4", true, -4.0},
        NumberCase{"Letters", "abc", false, 0}, NumberCase{"TrailingLetter", "12k", false, 0},
        NumberCase{"Empty", "", false, 0}, NumberCase{"OnlyBlanks", "  \t ", false, 0},
        NumberCase{"ZeroNotStartingWithDigitZero", ".0", false, 0},
        NumberCase{"NegativeZero", "-0", false, 0}, NumberCase{"ZeroThenLetters", "0abc", false, 0},
        NumberCase{"TwoNumbers", "12 5", false, 0}, NumberCase{"LineBreakAfter", "12\n", false, 0},
        // Decimal numbers only: the C library's reader would take these as numbers.
        NumberCase{"Hexadecimal", "0x10", false, 0}, NumberCase{"Infinity", "inf", false, 0},
        NumberCase{"NotANumber", "nan", false, 0}, NumberCase{"BeyondADouble", "1e999", false, 0},
        NumberCase{"LeadingPoint", ".5", true, 0.5}, NumberCase{"TrailingPoint", "5.", true, 5.0},
        // Only the first 31 characters are read: a letter in 32nd place goes unseen.
        NumberCase{"LetterBeyond31", "12" + std::string(29, ' ') + "x", true, 12.0},
        NumberCase{"LetterAt31", "12" + std::string(28, ' ') + "x", false, 0}),
    [](const ::testing::TestParamInfo<NumberCase>& param) { return param.param.name; });

// A failed exchange is not rolled back. The check box is read first and keeps its new value when
// the size box then fails, so a caller that gets false must expect some members to have changed.
TEST_F(LayerTest, SaveReadsCheckBoxBeforeTheFailingSizeBox) {
  // Clicks on a disabled control are ignored, so the box has to be enabled before it can be
  // ticked.
  m_dialog.EnableWindow(IDC_CUSTOM_SIZE, true);
  m_dialog.UserClick(IDC_CUSTOM_SIZE);
  PlaceSizeText("abc");
  m_dialog.m_customSize = 0;

  EXPECT_FALSE(m_dialog.UpdateData(true));
  EXPECT_EQ(m_dialog.m_customSize, 1);
}

// ----- Writing the members into the controls -----------------------------------------------------

struct FormatCase {
  double value;
  const char* text;
};

// The texts match what "%.15g" gives: trailing zeros are dropped, 1/3 ends after fifteen threes,
// and 1e20 switches to exponent form because it needs more than fifteen digits.
TEST_F(LayerTest, LoadWritesTheSizeWithFifteenSignificantDigits) {
  const FormatCase cases[] = {
      {0.0, "0"},
      {100.0, "100"},
      {1280.0, "1280"},
      {1024.0, "1024"},
      {500.0, "500"},
      {100.5, "100.5"},
      {1.0 / 3.0, "0.333333333333333"},
      {1e20, "1e+20"},
      {-2.5, "-2.5"},
  };
  for (const FormatCase& c : cases) {
    m_dialog.m_sizeKB = c.value;
    EXPECT_TRUE(m_dialog.UpdateData(false));
    EXPECT_EQ(m_dialog.GetDlgItemText(IDC_SIZE_KB), c.text) << c.value;
  }
  EXPECT_TRUE(m_dialog.commands.empty()) << "no change handler runs during an exchange";
}

TEST_F(LayerTest, NumbersIgnoreTheProgramsLocale) {
  // A desktop toolkit sets the locale from the environment; the exchange keeps '.' for decimals.
  test::DecimalCommaLocale decimalComma;
  if (!decimalComma.Switched()) {
    GTEST_SKIP() << "no locale with a decimal comma installed";
  }
  m_dialog.m_sizeKB = 100.5;
  m_dialog.UpdateData(false);
  const std::string shown = m_dialog.GetDlgItemText(IDC_SIZE_KB);
  PlaceSizeText("12.5");
  const bool read = m_dialog.UpdateData(true);
  // The locale is put back before anything is compared, so a failing expectation cannot leave the
  // comma in force while the results are printed.
  decimalComma.Restore();
  EXPECT_EQ(shown, "100.5");
  EXPECT_TRUE(read);
  // PlaceSizeText set the member to 0, so 12.5 can only come from reading the text, not from the
  // 100.5 stored earlier.
  EXPECT_EQ(m_dialog.m_sizeKB, 12.5);
}

// SetDlgItemText notifies even for a text the box already holds; the exchange compares first.
// Loading 1280 twice therefore reports nothing the second time, and loading 100 reports one
// change.
TEST_F(LayerTest, LoadReplacesTheSizeTextOnlyWhenItDiffers) {
  m_dialog.m_sizeKB = 1280.0;
  m_dialog.UpdateData(false);
  m_view.changed.clear();

  m_dialog.UpdateData(false);
  EXPECT_EQ(m_view.CountChanges(IDC_SIZE_KB), 0);

  m_dialog.m_sizeKB = 100.0;
  m_dialog.UpdateData(false);
  EXPECT_EQ(m_view.CountChanges(IDC_SIZE_KB), 1);
  EXPECT_EQ(m_dialog.GetDlgItemText(IDC_SIZE_KB), "100");
}

// Only 0, 1 and 2 are check states. Loading 3 or -1 sets the control to 0 and also corrects the
// member, so even a load can change a member.
TEST_F(LayerTest, LoadTurnsAnOutOfRangeCheckValueIntoZero) {
  const struct {
    int value, member, check;
  } cases[] = {{1, 1, 1}, {0, 0, 0}, {2, 2, 2}, {3, 0, 0}, {-1, 0, 0}};
  for (const auto& c : cases) {
    // The box starts checked, so the cases that expect 0 pass only if the load really writes it.
    m_dialog.CheckDlgButton(IDC_CUSTOM_SIZE, 1);
    m_dialog.m_customSize = c.value;
    m_dialog.UpdateData(false);
    EXPECT_EQ(m_dialog.m_customSize, c.member) << c.value;
    EXPECT_EQ(m_dialog.IsDlgButtonChecked(IDC_CUSTOM_SIZE), c.check) << c.value;
  }
}

// ----- Change notifications
// -----------------------------------------------------------------------

TEST_F(LayerTest, EveryWriteOfAnEditBoxNotifiesBeforeItReturns) {
  // Enabled, disabled, and with the very text it already holds: each write notifies once, and
  // the handler already sees the new text.
  m_dialog.EnableWindow(IDC_SIZE_KB, true);
  m_dialog.SetDlgItemText(IDC_SIZE_KB, "12");
  m_dialog.EnableWindow(IDC_SIZE_KB, false);
  m_dialog.SetDlgItemText(IDC_SIZE_KB, "34");
  m_dialog.SetDlgItemText(IDC_SIZE_KB, "34");
  // The record of this write shows "34", not "out.dlv", because Command keeps the size box's text.
  m_dialog.SetDlgItemText(IDC_SPLIT_OUTPUT, "out.dlv");

  const std::vector<Command> expected = {
      {IDC_SIZE_KB, Notification::EditChange, "12"},
      {IDC_SIZE_KB, Notification::EditChange, "34"},
      {IDC_SIZE_KB, Notification::EditChange, "34"},
      {IDC_SPLIT_OUTPUT, Notification::EditChange, "34"},
  };
  EXPECT_EQ(m_dialog.commands, expected);
}

TEST_F(LayerTest, HandlersNestInsideTheWrite) {
  // A change handler that writes another edit box runs that box's handler inside its own.
  std::vector<int> order;
  // The id is noted on entry and its negative once the inner write has returned. If notifications
  // were queued instead of sent at once, the negative id would come before IDC_SIZE_KB. The test
  // on the id keeps the inner command, which enters this same hook, from writing again.
  m_dialog.onCommand = [&](int id, Notification) {
    order.push_back(id);
    if (id == IDC_SPLIT_OUTPUT) {
      m_dialog.SetDlgItemText(IDC_SIZE_KB, "5");
      order.push_back(-id);
    }
  };
  m_dialog.SetDlgItemText(IDC_SPLIT_OUTPUT, "x");
  EXPECT_EQ(order, (std::vector<int>{IDC_SPLIT_OUTPUT, IDC_SIZE_KB, -IDC_SPLIT_OUTPUT}));
}

// Only edit boxes send a change command; a label or a button caption changes silently for the
// message map. The view is told all the same, since it has to show the new text.
TEST_F(LayerTest, LabelsAndWindowTextsNotifyNothing) {
  m_dialog.SetDlgItemText(IDC_PART_COUNT, "3");
  m_dialog.SetWindowText(IDC_SET_PATH, "/tmp/a.dlv");
  m_dialog.SetDlgItemText(IDC_SPLIT_GO, "Go");
  EXPECT_TRUE(m_dialog.commands.empty());
  EXPECT_EQ(m_dialog.GetDlgItemText(IDC_PART_COUNT), "3");
  EXPECT_EQ(m_dialog.GetDlgItemText(IDC_SET_PATH), "/tmp/a.dlv");
  EXPECT_EQ(m_view.CountChanges(IDC_SET_PATH), 1) << "the view redraws the label";
}

TEST_F(LayerTest, WritesDuringAnExchangeReachNoHandler) {
  // A handler's write inside the exchange's message box is still part of the exchange.
  PlaceSizeText("abc");
  // The text "abc" makes the read fail and show its box, so this hook runs while UpdateData is
  // still on the stack.
  m_screen.onMessageBox = [&](const CScriptedScreen::ShownBox&) {
    m_dialog.SetDlgItemText(IDC_SPLIT_OUTPUT, "during");
  };
  EXPECT_FALSE(m_dialog.UpdateData(true));
  EXPECT_TRUE(m_dialog.commands.empty());

  m_dialog.SetDlgItemText(IDC_SPLIT_OUTPUT, "after");
  EXPECT_EQ(m_dialog.commands.size(), 1u) << "notifications resume when the exchange ends";
}

// Typing into a disabled box is dropped, text and notification both, so the "0" stays. This
// differs from SetDlgItemText, which writes to a disabled box and notifies as well.
TEST_F(LayerTest, TypingNotifiesOnlyInEnabledEditBoxes) {
  m_dialog.UserEdit(IDC_SIZE_KB, "0");
  m_dialog.EnableWindow(IDC_SIZE_KB, false);
  m_dialog.commands.clear();
  m_dialog.UserEdit(IDC_SIZE_KB, "7");
  EXPECT_TRUE(m_dialog.commands.empty());
  EXPECT_EQ(m_dialog.GetDlgItemText(IDC_SIZE_KB), "0");

  m_dialog.EnableWindow(IDC_SIZE_KB, true);
  m_dialog.UserEdit(IDC_SIZE_KB, "7");
  EXPECT_EQ(m_dialog.commands,
            (std::vector<Command>{{IDC_SIZE_KB, Notification::EditChange, "7"}}));
}

// ----- Check box and radio buttons
// ------------------------------------------------------------------

TEST_F(LayerTest, ClickingTheCheckBoxTogglesItThenNotifies) {
  m_dialog.EnableWindow(IDC_CUSTOM_SIZE, true);
  // Neither check state is -1, so a handler that never ran would be noticed.
  int seen = -1;
  m_dialog.onCommand = [&](int, Notification) {
    seen = m_dialog.IsDlgButtonChecked(IDC_CUSTOM_SIZE);
  };
  m_dialog.UserClick(IDC_CUSTOM_SIZE);
  EXPECT_EQ(seen, 1);
  m_dialog.UserClick(IDC_CUSTOM_SIZE);
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(m_dialog.commands.size(), 2u);
}

// An ignored click does not take the focus either: it stays on IDC_SPLIT_BROWSE, where the dialog
// opened.
TEST_F(LayerTest, ClicksOnDisabledControlsDoNothing) {
  for (int id : {IDC_CUSTOM_SIZE, IDC_PRESET_100KB, IDC_SPLIT_GO}) {
    m_dialog.EnableWindow(id, false);
    m_dialog.UserClick(id);
    EXPECT_EQ(m_dialog.IsDlgButtonChecked(id), 0) << id;
  }
  EXPECT_TRUE(m_dialog.commands.empty());
  EXPECT_EQ(m_dialog.GetFocus(), IDC_SPLIT_BROWSE);
}

TEST_F(LayerTest, ARadioClickUnchecksTheOthersOfItsGroup) {
  const int radios[] = {IDC_PRESET_1_25MB, IDC_PRESET_1MB, IDC_PRESET_500KB, IDC_PRESET_100KB};
  for (int id : radios) {
    m_dialog.EnableWindow(id, true);
  }
  for (int clicked : radios) {
    m_dialog.UserClick(clicked);
    for (int id : radios) {
      EXPECT_EQ(m_dialog.IsDlgButtonChecked(id), id == clicked ? 1 : 0)
          << "clicked " << clicked << ", looking at " << id;
    }
    // The "0" is the size box's opening text. This dialog attaches no size to the presets, so a
    // radio click leaves it alone.
    EXPECT_EQ(m_dialog.commands.back(), (Command{clicked, Notification::Clicked, "0"}));
  }
}

// Two buttons of one group can be marked at the same time: a click clears the marks of enabled
// buttons only. Code that relies on a single mark has to enable the whole group before the click
// or clear the disabled button itself.
TEST_F(LayerTest, ADisabledRadioKeepsItsMark) {
  m_dialog.EnableWindow(IDC_PRESET_1_25MB, true);
  m_dialog.EnableWindow(IDC_PRESET_100KB, true);
  m_dialog.UserClick(IDC_PRESET_1_25MB);

  m_dialog.EnableWindow(IDC_PRESET_1_25MB, false);
  EXPECT_EQ(m_dialog.IsDlgButtonChecked(IDC_PRESET_1_25MB), 1);

  m_dialog.UserClick(IDC_PRESET_100KB);
  EXPECT_EQ(m_dialog.IsDlgButtonChecked(IDC_PRESET_100KB), 1);
  EXPECT_EQ(m_dialog.IsDlgButtonChecked(IDC_PRESET_1_25MB), 1)
      << "only enabled buttons of the group are unchecked";
}

// ----- Keys and focus ---------------------------------------------------------------------------

TEST_F(LayerTest, TabFollowsTheEnabledTabStopsInTemplateOrder) {
  // Every control is enabled so that the list below depends on the template's tab stops alone.
  for (const CControl& control : m_dialog.Controls()) {
    m_dialog.EnableWindow(control.tmpl.id, true);
  }
  const std::vector<int> order = {IDC_SPLIT_BROWSE, IDC_SIZE_KB,     IDC_CUSTOM_SIZE,
                                  IDC_SPLIT_OUTPUT, IDC_SPLIT_GO,    IDC_JOIN_BROWSE,
                                  IDC_JOIN_OUTPUT,  IDC_JOIN_GO,     IDC_RECHECK,
                                  IDC_ABOUT_BUTTON, IDC_EXIT_BUTTON, IDC_HELP_BUTTON};
  std::vector<int> forward;
  for (std::size_t i = 0; i < order.size(); ++i) {
    m_dialog.UserKey(DialogKey::Tab);
    forward.push_back(m_dialog.GetFocus());
  }
  // The focus starts on the first of the twelve stops, so the first Tab reaches the second and the
  // twelfth comes back to the start.
  std::vector<int> expected(order.begin() + 1, order.end());
  expected.push_back(order.front());  // wraps around
  EXPECT_EQ(forward, expected);

  std::vector<int> backward;
  for (std::size_t i = 0; i < order.size(); ++i) {
    m_dialog.UserKey(DialogKey::ShiftTab);
    backward.push_back(m_dialog.GetFocus());
  }
  // The forward pass ended on the first stop, so the first ShiftTab wraps to IDC_HELP_BUTTON and
  // the last one returns to IDC_SPLIT_BROWSE, which gives exactly the reversed list.
  EXPECT_EQ(backward, std::vector<int>(order.rbegin(), order.rend()));
}

TEST_F(LayerTest, TabSkipsDisabledControlsAndSelectsAnEditBoxesText) {
  for (int id : {IDC_SIZE_KB, IDC_CUSTOM_SIZE, IDC_SPLIT_OUTPUT, IDC_SPLIT_GO}) {
    m_dialog.EnableWindow(id, false);
  }
  m_dialog.UserKey(DialogKey::Tab);
  EXPECT_EQ(m_dialog.GetFocus(), IDC_JOIN_BROWSE) << "the split panel's other stops are disabled";

  m_dialog.SetDlgItemText(IDC_JOIN_OUTPUT, "/tmp/whole");
  m_dialog.UserKey(DialogKey::Tab);
  EXPECT_EQ(m_dialog.GetFocus(), IDC_JOIN_OUTPUT);
  const CControl* edit = m_dialog.Control(IDC_JOIN_OUTPUT);
  EXPECT_EQ(edit->selStart, 0);
  // The text "/tmp/whole" has 10 characters, so all of it is selected.
  EXPECT_EQ(edit->selEnd, 10);
}

// The focus is not passed on to the next control; GetFocus gives 0 for none.
TEST_F(LayerTest, DisablingTheFocusedControlTakesTheFocusAway) {
  m_dialog.EnableWindow(IDC_SPLIT_BROWSE, false);
  EXPECT_EQ(m_dialog.GetFocus(), 0);
  // Enter with nothing focused is the dialog's OK action.
  m_dialog.UserKey(DialogKey::Enter);
  EXPECT_EQ(m_dialog.okCount, 1);
}

TEST_F(LayerTest, EnterPressesTheFocusedPushButtonAndIsOkElsewhere) {
  m_dialog.UserSetFocus(IDC_JOIN_BROWSE);
  m_dialog.UserKey(DialogKey::Enter);
  // Comparing the whole list also shows that no IDOK came along with the button's own click.
  EXPECT_EQ(m_dialog.commands,
            (std::vector<Command>{{IDC_JOIN_BROWSE, Notification::Clicked, "0"}}));
  EXPECT_FALSE(m_dialog.IsEnded());

  m_dialog.UserSetFocus(IDC_SIZE_KB);
  m_dialog.UserKey(DialogKey::Enter);
  EXPECT_EQ(m_dialog.okCount, 1);
  EXPECT_TRUE(m_dialog.IsEnded());
  EXPECT_EQ(m_dialog.Result(), IDOK);
}

TEST_F(LayerTest, EscapeAndTheCloseBoxCancel) {
  const struct {
    const char* name;
    std::function<void(CDialog&)> act;
  } ways[] = {
      {"Escape", [](CDialog& d) { d.UserKey(DialogKey::Escape); }},
      {"CloseBox", [](CDialog& d) { d.UserSysCommand(SC_CLOSE); }},
  };
  for (const auto& way : ways) {
    // The way tried before has ended the dialog, so each round opens it again.
    ASSERT_TRUE(m_dialog.Create());
    // This text would bring up the number message if cancelling read the controls, which is what
    // the empty box list rules out.
    PlaceSizeText("not a number");
    way.act(m_dialog);
    EXPECT_TRUE(m_dialog.IsEnded()) << way.name;
    EXPECT_EQ(m_dialog.Result(), IDCANCEL) << way.name;
    EXPECT_TRUE(m_screen.boxes.empty()) << way.name << ": no validation";
  }
}

TEST_F(LayerTest, FocusRequestsForDisabledControlsAreRefused) {
  m_dialog.EnableWindow(IDC_SPLIT_GO, false);
  m_dialog.UserSetFocus(IDC_SPLIT_GO);
  EXPECT_EQ(m_dialog.GetFocus(), IDC_SPLIT_BROWSE);
  m_dialog.UserSetFocus(IDC_EXIT_BUTTON);
  EXPECT_EQ(m_dialog.GetFocus(), IDC_EXIT_BUTTON);
  EXPECT_EQ(m_view.focused.back(), IDC_EXIT_BUTTON);
}

// ----- Progress bars, modal runs, choosers and boxes ---------------------------------------------

TEST_F(LayerTest, ProgressPositionsAreKeptAsGiven) {
  // Positions outside the range, here 137 and -5, are not clamped. The six changes counted below
  // are one for setting the range and five for the positions.
  m_dialog.SetProgressRange(IDC_SPLIT_PROGRESS, 0, 100);
  for (int pos : {0, 40, 100, 137, -5}) {
    m_dialog.SetProgressPos(IDC_SPLIT_PROGRESS, pos);
    EXPECT_EQ(m_dialog.GetProgressPos(IDC_SPLIT_PROGRESS), pos);
  }
  EXPECT_EQ(m_view.CountChanges(IDC_SPLIT_PROGRESS), 6);
  EXPECT_EQ(m_dialog.GetProgressPos(IDC_JOIN_PROGRESS), 0);
}

// Modal runs, choosers and boxes of the layer on the scripted screen, with no dialog opened.
class ModalRunTest : public ScreenTest {};

// The id 4242 has no template. DoModal reports this as -1, distinct from IDCANCEL, and the screen
// is never asked to run the dialog.
TEST_F(ModalRunTest, ADialogWithoutTemplateDoesNotRun) {
  CDialog missing(4242);
  EXPECT_FALSE(missing.Create());
  EXPECT_EQ(missing.DoModal(), -1);
  EXPECT_TRUE(m_screen.modalRuns.empty());
}

TEST_F(ModalRunTest, TheChooserAnswersWithThePathOrCancels) {
  // Three answers serve four runs. No answer, an empty path and an exhausted queue all end as
  // IDCANCEL with an empty path, and the screen records the chooser in each case.
  m_screen.chooserAnswers = {std::string("/data/film.avi"), std::nullopt, std::string()};
  const struct {
    const char* initial;
    int result;
    const char* path;
  } runs[] = {{"*.*", IDOK, "/data/film.avi"},
              {"*.dlv", IDCANCEL, ""},
              {"*.*", IDCANCEL, ""},
              {"*.*", IDCANCEL, ""}};  // queue empty
  for (const auto& run : runs) {
    CFileDialog chooser(run.initial);
    EXPECT_EQ(chooser.DoModal(), run.result) << run.initial;
    EXPECT_EQ(chooser.GetPathName(), run.path);
  }
  ASSERT_EQ(m_screen.choosers.size(), 4u);
  EXPECT_EQ(m_screen.choosers[1].initialName, "*.dlv");
}

// AfxMessageBox finds the open dialog as owner by itself and adds the exclamation icon when the
// type names none, while an icon already given stays. The dialog's own MessageBox passes the type
// on unchanged and uses the title only when the caption is null.
TEST_F(LayerTest, BoxesCarryTheApplicationTitleTheirOwnerAndIcon) {
  const struct {
    const char* name;
    std::function<void()> show;
    const CDialog* owner;
    unsigned type;
  } cases[] = {
      {"AppWarning", [] { AfxMessageBox("w", MB_OK); }, &m_dialog, MB_ICONEXCLAMATION},
      {"AppError", [] { AfxMessageBox("e", MB_ICONERROR); }, &m_dialog, MB_ICONERROR},
      {"DialogOwn", [this] { m_dialog.MessageBox("d", nullptr, MB_OK); }, &m_dialog, MB_OK},
  };
  for (const auto& c : cases) {
    m_screen.boxes.clear();
    c.show();
    ASSERT_EQ(m_screen.boxes.size(), 1u) << c.name;
    EXPECT_EQ(m_screen.boxes[0].caption, ExpectedTitle()) << c.name;
    EXPECT_EQ(m_screen.boxes[0].owner, c.owner) << c.name;
    EXPECT_EQ(m_screen.boxes[0].type, c.type) << c.name;
  }
  m_dialog.MessageBox("d", "Own caption");
  EXPECT_EQ(m_screen.boxes.back().caption, "Own caption");
}

// With no application object AfxMessageBox has no owner to find, but a dialog's own box still
// names that dialog, even though it was never opened.
TEST_F(ModalRunTest, WithoutAnApplicationBoxesStillCarryTheProgramTitle) {
  ASSERT_EQ(AfxGetApp(), nullptr);
  AfxMessageBox("x");
  CDialog dialog(IDD_ABOUT);
  dialog.MessageBox("y");
  ASSERT_EQ(m_screen.boxes.size(), 2u);
  EXPECT_EQ(m_screen.boxes[0].caption, ExpectedTitle());
  EXPECT_EQ(m_screen.boxes[0].owner, nullptr);
  EXPECT_EQ(m_screen.boxes[1].caption, ExpectedTitle());
  EXPECT_EQ(m_screen.boxes[1].owner, &dialog);
}

// Records the files dropped on it, with where they were dropped.
class DropDialog : public CDialog {
 public:
  DropDialog() : CDialog(IDD_ABOUT) {}
  // A posted file has no drop point, which is how the two kinds are told apart: a drop at 12, 34
  // is noted as "12,34 c.bin", a posted one as "posted a.dlv".
  void OnDropFile(const std::optional<DropPoint>& at, const std::string& path) override {
    drops.push_back(at ? std::to_string(at->x) + "," + std::to_string(at->y) + " " + path
                       : "posted " + path);
  }
  std::vector<std::string> drops;
};

TEST_F(ModalRunTest, PostedFilesArriveInOrderOnceTheModalRunStartsAndDropsWhileItRuns) {
  DropDialog dialog;
  dialog.PostDropFile("a.dlv");
  dialog.PostDropFile("b.txt");
  EXPECT_TRUE(dialog.drops.empty()) << "delivered before the window is up";
  // The posted files are delivered before this script's drop. EndDialog takes effect at once for
  // drops: the last one is discarded although the script has not returned yet.
  m_screen.onModal = [](CDialog& running) {
    running.UserDropFile(DropPoint{12, 34}, "c.bin");
    running.EndDialog(IDOK);
    running.UserDropFile(DropPoint{1, 2}, "after-the-end");
  };
  dialog.DoModal();
  EXPECT_EQ(dialog.drops,
            (std::vector<std::string>{"posted a.dlv", "posted b.txt", "12,34 c.bin"}));
}

// No fixture installs a screen here, and ScreenTest removes its own in TearDown, so the layer must
// answer alone. A box gets its default button, while dialogs and choosers are cancelled instead of
// waiting for input.
TEST(NoScreen, BoxesAreAnsweredAndDialogsCancelled) {
  ASSERT_EQ(AfxGetApp(), nullptr);
  CDialog about(IDD_ABOUT);
  EXPECT_EQ(about.DoModal(), IDCANCEL);
  EXPECT_EQ(AfxMessageBox("x"), IDOK);
  CFileDialog chooser("*.*");
  EXPECT_EQ(chooser.DoModal(), IDCANCEL);
}

// Application objects nest: a new one becomes current, and destroying it brings back the one
// before, or null after the outermost.
TEST(ApplicationObject, TheLatestIsCurrentUntilItGoes) {
  EXPECT_EQ(AfxGetApp(), nullptr);
  {
    CTestApp outer;
    EXPECT_EQ(AfxGetApp(), &outer);
    {
      CTestApp inner;
      EXPECT_EQ(AfxGetApp(), &inner);
    }
    EXPECT_EQ(AfxGetApp(), &outer);
  }
  EXPECT_EQ(AfxGetApp(), nullptr);
}

}  // namespace
}  // namespace kelvora::test
