// The main dialog's frame: its state when it opens, the system menu, painting while minimised,
// the bottom row of buttons and the ways it ends, run through the application object.
#include "app/main_dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/split_join_app.h"
#include "res/resource.h"
#include "tests/support/dialog_fixture.h"
#include "tests/support/test_support.h"

namespace kelvora::test {
namespace {

// ----- The dialog as it opens
// ---------------------------------------------------------------------

using OpenedMainDialogTest = OpenedDialogTest<CMainDialog, CSplitJoinApp>;

// The two sets must cover the controls that can act: five start enabled and eleven disabled, so 25
// of the 41 are labels, frames and bars. The loop goes from the controls to the sets, which makes
// a control newly added to the template fail here until its starting state is written down.
TEST_F(OpenedMainDialogTest, EveryControlStartsInItsState) {
  const std::set<int> enabled = {IDC_SPLIT_BROWSE, IDC_JOIN_BROWSE, IDC_ABOUT_BUTTON,
                                 IDC_EXIT_BUTTON, IDC_HELP_BUTTON};
  const std::set<int> disabled = {IDC_RECHECK,      IDC_SPLIT_OUTPUT,  IDC_JOIN_OUTPUT,
                                  IDC_SPLIT_GO,     IDC_JOIN_GO,       IDC_SIZE_KB,
                                  IDC_PRESET_100KB, IDC_PRESET_1_25MB, IDC_PRESET_1MB,
                                  IDC_PRESET_500KB, IDC_CUSTOM_SIZE};
  // The count is asserted first, so that a template with a different number of controls stops the
  // test before the loop.
  ASSERT_EQ(m_dialog.Controls().size(), 41u);
  for (const CControl& control : m_dialog.Controls()) {
    const ControlTemplate& t = control.tmpl;
    SCOPED_TRACE("control " + std::to_string(t.id) + " \"" + t.text + "\"");
    const bool acts = t.kind == ControlKind::PushButton || t.kind == ControlKind::EditBox ||
                      t.kind == ControlKind::CheckBox || t.kind == ControlKind::RadioButton;
    if (acts) {
      // A set's count is 0 or 1, so a sum of 0 means an acting control that neither set lists, and
      // 2 one that stands in both.
      EXPECT_TRUE(enabled.count(t.id) + disabled.count(t.id) == 1) << "listed exactly once";
      EXPECT_EQ(control.enabled, enabled.count(t.id) == 1);
    } else {
      EXPECT_TRUE(control.enabled) << "labels, frames and bars stay as created";
    }
    EXPECT_EQ(control.check, 0);
    if (t.kind == ControlKind::ProgressBar) {
      EXPECT_EQ(control.rangeMin, 0);
      EXPECT_EQ(control.rangeMax, 100);
      EXPECT_EQ(control.pos, 0);
    } else if (t.id == IDC_SIZE_KB) {
      // The size box is the one control whose text is not compared with its template text.
      EXPECT_EQ(control.text, "0");
    } else {
      EXPECT_EQ(control.text, t.text);
    }
  }
  EXPECT_EQ(m_dialog.GetDlgItemText(IDC_PART_COUNT), "") << "the opening exchange runs no handler";
  EXPECT_EQ(m_dialog.GetDlgItemText(IDC_SPLIT_OUTPUT), "");
  EXPECT_EQ(m_dialog.GetDlgItemText(IDC_JOIN_OUTPUT), "");
  EXPECT_EQ(m_dialog.GetFocus(), IDC_SPLIT_BROWSE);
  EXPECT_TRUE(m_screen.boxes.empty());
}

TEST_F(OpenedMainDialogTest, StartsWithNothingChosenAndTheApplicationIcon) {
  EXPECT_EQ(m_dialog.SourceSize(), 0u);
  EXPECT_EQ(m_dialog.PartSize(), 0u);
  EXPECT_EQ(m_dialog.PartCount(), 0);
  EXPECT_FALSE(m_dialog.CustomSize());
  EXPECT_TRUE(m_dialog.SizeText().empty() && m_dialog.OutputName().empty() &&
              m_dialog.SetPath().empty());
  EXPECT_EQ(m_dialog.OnQueryDragIcon(), IDI_APP);
  EXPECT_EQ(m_dialog.IconId(), IDI_APP);
}

TEST_F(OpenedMainDialogTest, SystemMenuEndsWithSeparatorAndAbout) {
  const std::vector<CDialog::MenuItem>& menu = m_dialog.SystemMenu();
  // This has to be an ASSERT, since the lines below index both entries.
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_TRUE(menu[0].text.empty());
  EXPECT_EQ(menu[1].command, IDM_ABOUT);
  EXPECT_EQ(menu[1].text, "&About Kelvora");
}

// ----- System commands --------------------------------------------------------------------------

TEST_F(OpenedMainDialogTest, SystemCommandsSixteenToThirtyOneOpenAbout) {
  // 16 to 31 are the values that give 0x10 once their low four bits are masked off, bits that
  // Windows keeps for its own use in system commands. 15 and 32 are the neighbours just outside
  // the range on either side.
  const struct {
    unsigned command;
    bool opensAbout;
  } cases[] = {{15, false}, {16, true}, {17, true}, {31, true}, {32, false}, {0x0F, false}};
  for (const auto& c : cases) {
    // The screen adds each modal run to the same list, so it is emptied per row. Otherwise the
    // About box of 16 would still be counted for 17.
    m_screen.modalRuns.clear();
    m_dialog.UserSysCommand(c.command);
    EXPECT_EQ(m_screen.modalRuns, c.opensAbout ? std::vector<int>{IDD_ABOUT} : std::vector<int>{})
        << c.command;
    EXPECT_FALSE(m_dialog.IsEnded()) << c.command;
  }
}

TEST_F(OpenedMainDialogTest, PlatformSystemCommandsKeepTheirEffect) {
  m_dialog.UserSysCommand(SC_MINIMIZE);
  EXPECT_TRUE(m_dialog.IsIconic());
  m_dialog.UserSysCommand(SC_RESTORE);
  EXPECT_FALSE(m_dialog.IsIconic());
  EXPECT_TRUE(m_screen.modalRuns.empty());
  // Closing comes last because it ends the dialog, and with the same result that Escape gives in
  // the AppRunTest cases below.
  m_dialog.UserSysCommand(SC_CLOSE);
  EXPECT_TRUE(m_dialog.IsEnded());
  EXPECT_EQ(m_dialog.Result(), IDCANCEL);
}

TEST_F(OpenedMainDialogTest, BottomButtonsOpenTheirBoxes) {
  m_dialog.UserClick(IDC_ABOUT_BUTTON);
  m_dialog.UserClick(IDC_HELP_BUTTON);
  // Comparing whole vectors checks the order as well as the boxes: About first, then Help.
  EXPECT_EQ(m_screen.modalRuns, (std::vector<int>{IDD_ABOUT, IDD_HELP}));
  EXPECT_FALSE(m_dialog.IsEnded());
  EXPECT_EQ(m_dialog.GetDlgItemText(IDC_SIZE_KB), "0") << "returns to the dialog unchanged";
}

// ----- Painting while minimised
// ---------------------------------------------------------------------

TEST_F(OpenedMainDialogTest, MinimisedPaintCentresTheIcon) {
  // Each coordinate is (client size - icon size + 1) / 2 in integer arithmetic. The third client
  // is 43 - 10 = 33 wide, so x is (33 - 32 + 1) / 2 = 1. The fourth gives (10 - 32 + 1) / 2 = -21
  // / 2, which C++ truncates to -10 and not -11. In the last, 33 / 2 gives 16.
  const struct {
    ScreenRect client;
    int cx, cy;
    int x, y;
  } cases[] = {
      {{0, 0, 32, 32}, 32, 32, 0, 0},     // client area the size of the icon
      {{0, 0, 100, 60}, 32, 32, 34, 14},  // (100-32+1)/2, (60-32+1)/2
      {{10, 20, 43, 53}, 32, 32, 1, 1},   // only the size counts
      {{0, 0, 10, 5}, 32, 32, -10, -13},  // smaller than the icon: truncation toward zero
      {{0, 0, 48, 48}, 16, 16, 16, 16},
  };
  // The iconic state is what makes OnPaint draw the icon; PaintOfTheOpenWindowDrawsNoIcon checks
  // the same call without it.
  m_dialog.SetIconic(true);
  for (const auto& c : cases) {
    m_screen.clientRect = c.client;
    m_screen.iconWidth = c.cx;
    m_screen.iconHeight = c.cy;
    // Emptied per row, so that exactly one icon is expected each time and index 0 belongs to this
    // row.
    m_screen.drawnIcons.clear();
    m_dialog.OnPaint();
    ASSERT_EQ(m_screen.drawnIcons.size(), 1u);
    EXPECT_EQ(m_screen.drawnIcons[0].x, c.x);
    EXPECT_EQ(m_screen.drawnIcons[0].y, c.y);
    EXPECT_EQ(m_screen.drawnIcons[0].iconId, IDI_APP);
  }
  // This counter is not reset in the loop, so it adds up to one erase per row. A row added to or
  // taken from the table changes the expected number.
  EXPECT_EQ(m_screen.erasedBackgrounds, 5);
}

TEST_F(OpenedMainDialogTest, PaintOfTheOpenWindowDrawsNoIcon) {
  m_dialog.OnPaint();
  EXPECT_TRUE(m_screen.drawnIcons.empty());
  EXPECT_EQ(m_screen.erasedBackgrounds, 0);
}

// ----- The whole run through the application object -------------------------------------------

// Runs the application with `script` acting in the main dialog's modal loop; the boxes the main
// dialog opens are closed at once.
class AppRunTest : public ScreenTest {
 protected:
  // InitInstance opens the main dialog, and the onModal hook then stands in for the user in every
  // modal loop. The script runs inside that loop, so its expectations see the live dialog, while
  // m_ended and m_result keep the outcome for the checks after Run returns.
  void Run(const std::function<void(CMainDialog&)>& script) {
    m_screen.onModal = [&](CDialog& dialog) {
      if (dialog.TemplateId() == IDD_MAIN) {
        // Kept so that a test can compare a box's owner with the dialog. After Run it is used as
        // an address only and not followed.
        m_main = static_cast<CMainDialog*>(&dialog);
        ASSERT_EQ(m_app.m_pMainWnd, &dialog);
        script(*m_main);
        // Both values are read before the forced end below, so they tell what the script did. A
        // dialog the script left open is reported as not ended, and -99 does not reach m_result.
        m_ended = dialog.IsEnded();
        m_result = dialog.Result();
        if (!dialog.IsEnded()) {
          dialog.EndDialog(-99);  // the script left it open
        }
      } else {
        dialog.EndDialog(IDOK);
      }
    };
    // As in MFC, false means that no message loop is to follow once the dialog has closed.
    EXPECT_FALSE(m_app.InitInstance());
    EXPECT_EQ(m_app.m_pMainWnd, nullptr);
  }

  void SetUp() override {
    ScreenTest::SetUp();
    WriteFile(m_source, std::string(300000, 'k'));
  }

  // Types a size as a user does: chooses a source, ticks "Specify (Kbytes)", types the text.
  void TypeSize(CMainDialog& dialog, const std::string& text) {
    // The answer is queued before the click because the chooser opens and takes it while the click
    // is being handled.
    m_screen.chooserAnswers.push_back(m_source);
    dialog.UserClick(IDC_SPLIT_BROWSE);
    dialog.UserClick(IDC_CUSTOM_SIZE);
    // The size box starts disabled and is ready only after a source is chosen and the box ticked,
    // so this guards the order of the steps above. A failed ASSERT leaves only this helper; the
    // script that called it goes on.
    ASSERT_TRUE(dialog.IsWindowEnabled(IDC_SIZE_KB));
    // The focus matters to the tests that press Enter afterwards, since Enter acts according to
    // the control that holds it.
    dialog.UserSetFocus(IDC_SIZE_KB);
    dialog.UserEdit(IDC_SIZE_KB, text);
  }

  // Picks the boxes by their text, so that any other box shown during a run does not disturb the
  // counts.
  [[nodiscard]] std::vector<CScriptedScreen::ShownBox> NumberBoxes() const {
    std::vector<CScriptedScreen::ShownBox> found;
    for (const CScriptedScreen::ShownBox& box : m_screen.boxes) {
      if (box.text == "Please enter a number.") {
        found.push_back(box);
      }
    }
    return found;
  }

  // Must stay declared before m_source, whose initialiser uses it; members are initialised in the
  // order of declaration.
  TempDir m_dir;
  std::string m_source = m_dir / "source";
  CSplitJoinApp m_app;
  CMainDialog* m_main = nullptr;
  bool m_ended = false;
  int m_result = 0;
};

TEST_F(AppRunTest, StartErrorsAreShownInABoxOwnedByTheMainDialog) {
  // The text set here ends with a newline and the box's text below does not, so the last line
  // break has to be dropped on the way. That m_ended is true at the end shows that the dialog
  // still opened and could be closed by the user.
  m_app.m_startErrors = "kelvora: /no/such: no such file; the window opens without it.\n";
  Run([](CMainDialog& dialog) { dialog.UserKey(DialogKey::Escape); });
  ASSERT_EQ(m_screen.boxes.size(), 1u);
  EXPECT_EQ(m_screen.boxes[0].text,
            "kelvora: /no/such: no such file; the window opens without it.");
  EXPECT_EQ(m_screen.boxes[0].type, MB_ICONEXCLAMATION);
  EXPECT_EQ(m_screen.boxes[0].caption, ExpectedTitle());
  EXPECT_TRUE(m_ended);
}

TEST_F(AppRunTest, ExitWithABadNumberKeepsTheDialogOpen) {
  // No number at all, a number followed by a letter, and an empty text: each has to be refused.
  for (const std::string bad : {"abc", "12k", ""}) {
    m_screen.boxes.clear();
    Run([&](CMainDialog& dialog) {
      TypeSize(dialog, bad);
      dialog.UserClick(IDC_EXIT_BUTTON);
      EXPECT_FALSE(dialog.IsEnded()) << bad;
      EXPECT_EQ(dialog.GetFocus(), IDC_SIZE_KB);
      const CControl* edit = dialog.Control(IDC_SIZE_KB);
      // The whole text is selected so that typing replaces it: 0 to 3 for "12k", and 0 to 0 for
      // the empty text.
      EXPECT_EQ(edit->selStart, 0);
      EXPECT_EQ(edit->selEnd, static_cast<int>(bad.size()));
      dialog.UserSysCommand(SC_CLOSE);  // the close box closes at once in the same state
    });
    EXPECT_TRUE(m_ended);
    EXPECT_EQ(m_result, IDCANCEL);
    const std::vector<CScriptedScreen::ShownBox> boxes = NumberBoxes();
    // Exactly one box, raised by the Exit click. A second would mean that the close box validated
    // too.
    ASSERT_EQ(boxes.size(), 1u) << bad;
    EXPECT_EQ(boxes[0].type, MB_ICONEXCLAMATION);
    EXPECT_EQ(boxes[0].caption, ExpectedTitle());
    EXPECT_EQ(boxes[0].owner, m_main);
  }
}

TEST_F(AppRunTest, ExitAndEnterCloseWithAGoodNumber) {
  const std::function<void(CMainDialog&)> closers[] = {
      [](CMainDialog& d) { d.UserClick(IDC_EXIT_BUTTON); },
      [](CMainDialog& d) { d.UserKey(DialogKey::Enter); },  // focus in the size box
  };
  for (const auto& close : closers) {
    Run([&](CMainDialog& dialog) {
      // Blanks around the number and a decimal fraction are both accepted.
      TypeSize(dialog, " 12.5\t");
      close(dialog);
    });
    EXPECT_TRUE(m_ended);
    EXPECT_EQ(m_result, IDOK);
    EXPECT_TRUE(NumberBoxes().empty());
  }
}

TEST_F(AppRunTest, EnterInTheSizeBoxValidatesToo) {
  Run([&](CMainDialog& dialog) {
    TypeSize(dialog, "abc");
    dialog.UserKey(DialogKey::Enter);
    EXPECT_FALSE(dialog.IsEnded());
    // The refused Enter left the dialog open, so the script ends it with Escape, which adds no
    // second box to the count below.
    dialog.UserKey(DialogKey::Escape);
  });
  EXPECT_EQ(m_result, IDCANCEL);
  EXPECT_EQ(NumberBoxes().size(), 1u);
}

TEST_F(AppRunTest, EscapeClosesAtOnceWithoutValidation) {
  Run([&](CMainDialog& dialog) {
    TypeSize(dialog, "abc");
    dialog.UserKey(DialogKey::Escape);
  });
  EXPECT_TRUE(m_ended);
  EXPECT_EQ(m_result, IDCANCEL);
  EXPECT_TRUE(NumberBoxes().empty());
}

TEST_F(AppRunTest, EnterOnAPushButtonPressesIt) {
  Run([](CMainDialog& dialog) {
    dialog.UserSetFocus(IDC_ABOUT_BUTTON);
    dialog.UserKey(DialogKey::Enter);
    EXPECT_FALSE(dialog.IsEnded());
    dialog.UserSetFocus(IDC_EXIT_BUTTON);
    dialog.UserKey(DialogKey::Enter);
  });
  // The main dialog is in the list here because the application runs it modally, unlike in the
  // tests above that use the opened dialog directly. The Enter on Exit adds no entry.
  EXPECT_EQ(m_screen.modalRuns, (std::vector<int>{IDD_MAIN, IDD_ABOUT}));
  EXPECT_EQ(m_result, IDOK) << "Enter on Exit is Exit's click";
}

TEST_F(AppRunTest, SplitBrowseIsReachedThroughTheMessageMap) {
  Run([](CMainDialog& dialog) {
    dialog.UserKey(DialogKey::Enter);  // the focus starts on the split side's Browse button
    dialog.UserClick(IDC_JOIN_BROWSE);
    dialog.UserKey(DialogKey::Escape);
  });
  // Two choosers in this order show that Enter reached the split side's button and the click the
  // join side's. The initial names tell them apart.
  ASSERT_EQ(m_screen.choosers.size(), 2u);
  EXPECT_EQ(m_screen.choosers[0].initialName, "*.*");
  EXPECT_EQ(m_screen.choosers[1].initialName, "*.dlv");
}

}  // namespace
}  // namespace kelvora::test
