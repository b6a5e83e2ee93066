// The application shell: the application title, the F1 help, the About and Help boxes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/about_dialog.h"
#include "app/main_dialog.h"
#include "app/split_join_app.h"
#include "res/resource.h"
#include "tests/support/dialog_fixture.h"
#include "tests/support/test_support.h"

namespace kelvora::test {
namespace {

namespace fs = std::filesystem;

// Checks that the title and help path follow the program's file name, what F1 does, and how the
// small boxes and start-up behave. The renaming test starts a copy of this very program, and the
// copy runs a single test that gets its expected values through the environment. The dialog tests
// install a callback that plays the user while a modal dialog runs, start the dialogs, then
// compare what the scripted screen recorded: help openings, message boxes and the order of modal
// runs.
TEST(ProgramTitle, IsTheProgramFileNameWithoutExtension) {
  EXPECT_EQ(ProgramTitle(), ExpectedTitle());
  CTestApp app;
  EXPECT_EQ(app.AppTitle(), ExpectedTitle());
  EXPECT_EQ(app.HelpFilePath(), PathWithoutExtension(KELVORA_TEST_PROGRAM_PATH) + ".HLP");
}

// Run by RenamedProgram below in a renamed copy of this program: the title and the help file
// follow the copy's name.
TEST(ProgramTitle, FollowsTheNameGivenInTheEnvironmentOfACopy) {
  const char* expected = std::getenv("KELVORA_TEST_EXPECTED_TITLE");
  if (expected == nullptr) {
    GTEST_SKIP() << "runs only inside RenamedProgram";
  }
  EXPECT_EQ(ProgramTitle(), expected);
  CTestApp app;
  CScriptedScreen screen;
  AfxSetScreen(&screen);
  AfxMessageBox("x");
  // The screen is uninstalled before the assertions, because ASSERT_EQ can leave the test early
  // and the application would keep a pointer to a dead local.
  AfxSetScreen(nullptr);
  ASSERT_EQ(screen.boxes.size(), 1u);
  EXPECT_EQ(screen.boxes[0].caption, expected);
  EXPECT_EQ(app.HelpFilePath(), std::getenv("KELVORA_TEST_EXPECTED_HELP"));
}

TEST(ProgramTitle, RenamedProgram) {
  const TempDir scratch;
  const fs::path dir = scratch.Path();
  const struct {
    const char* fileName;
    const char* title;
    const char* help;
  } cases[] = {
      {"renamed", "renamed", "renamed.HLP"},
      {"split.tool.bin", "split.tool", "split.tool.HLP"},
  };
  // Just the last extension is dropped: split.tool.bin gives the title split.tool and the help
  // file split.tool.HLP.
  for (const auto& c : cases) {
    const fs::path copy = dir / c.fileName;
    fs::copy_file(KELVORA_TEST_PROGRAM_PATH, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_exec, fs::perm_options::add);
    // The filter keeps the copy from running RenamedProgram itself and starting further copies.
    // Both variables must be set, since a skipped test also exits with 0 and would pass unnoticed.
    const std::string command =
        "KELVORA_TEST_EXPECTED_TITLE='" + std::string(c.title) + "' KELVORA_TEST_EXPECTED_HELP='" +
        (dir / c.help).string() + "' '" + copy.string() +
        "' --gtest_filter=ProgramTitle.FollowsTheNameGivenInTheEnvironmentOfACopy >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.fileName;
  }
}

// ----- F1
// ------------------------------------------------------------------------------------------

// The program's application object with its help file moved into a scratch directory, so that
// tests running side by side do not see each other's help files.
class ScratchHelpApp : public CSplitJoinApp {
 public:
  // An empty helpFile selects the real path beside the program, which one test does by clearing
  // it.
  [[nodiscard]] std::string HelpFilePath() const override {
    return helpFile.empty() ? CSplitJoinApp::HelpFilePath() : helpFile;
  }
  std::string helpFile;
};

class HelpKeyTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    m_app.helpFile = m_dir / "scratch.HLP";
  }
  void CreateHelpFile() { WriteFile(m_app.HelpFilePath(), "help\n"); }

  // Presses F1 in the main dialog, and in the About box opened from it.
  void PressF1InMainAndAbout() {
    // InitInstance does not return until the main dialog closes, so the keys have to come from
    // this callback. It is entered again for each dialog opened inside: F1 in the main dialog may
    // bring up the Help box, which the last branch closes at once.
    m_screen.onModal = [&](CDialog& dialog) {
      if (dialog.TemplateId() == IDD_MAIN) {
        dialog.UserKey(DialogKey::F1);
        dialog.UserClick(IDC_ABOUT_BUTTON);
        dialog.UserKey(DialogKey::Escape);
      } else if (dialog.TemplateId() == IDD_ABOUT) {
        dialog.UserKey(DialogKey::F1);
        dialog.UserKey(DialogKey::Enter);
      } else {
        dialog.EndDialog(IDOK);
      }
    };
    m_app.InitInstance();
  }

  TempDir m_dir;
  ScratchHelpApp m_app;
};

// The one test that puts a help file beside the program itself.
TEST_F(HelpKeyTest, OpensTheProgramsHelpFileAtTheFocusedDialogsContext) {
  m_app.helpFile.clear();
  const std::string helpFile = PathWithoutExtension(KELVORA_TEST_PROGRAM_PATH) + ".HLP";
  ASSERT_EQ(m_app.HelpFilePath(), helpFile);
  ASSERT_FALSE(fs::exists(helpFile)) << "left over from an earlier run";
  CreateHelpFile();
  PressF1InMainAndAbout();
  // Removed before the first assertion that can end the test, or the leftover would make the next
  // run fail at the check above.
  fs::remove(helpFile);
  ASSERT_EQ(m_screen.helpOpens.size(), 2u);
  EXPECT_EQ(m_screen.helpOpens[0].path, helpFile);
  // Each context is 0x20000 plus a number for the dialog in which F1 was pressed: 102 for the main
  // dialog, 100 for the About box.
  EXPECT_EQ(m_screen.helpOpens[0].context, 0x20000u + 102u);
  EXPECT_EQ(m_screen.helpOpens[1].context, 0x20000u + 100u);
  EXPECT_EQ(m_screen.modalRuns, (std::vector<int>{IDD_MAIN, IDD_ABOUT}));
}

TEST_F(HelpKeyTest, ShowsTheHelpBoxWithoutAHelpFile) {
  PressF1InMainAndAbout();
  EXPECT_TRUE(m_screen.helpOpens.empty());
  EXPECT_EQ(m_screen.modalRuns, (std::vector<int>{IDD_MAIN, IDD_HELP, IDD_ABOUT, IDD_HELP}));
}

// The viewer's failure shows only after the attempt, so both openings are recorded and each is
// still followed by the Help box.
TEST_F(HelpKeyTest, ShowsTheHelpBoxWhenTheViewerFails) {
  CreateHelpFile();
  m_screen.helpViewerWorks = false;
  PressF1InMainAndAbout();
  EXPECT_EQ(m_screen.helpOpens.size(), 2u);
  EXPECT_EQ(m_screen.modalRuns, (std::vector<int>{IDD_MAIN, IDD_HELP, IDD_ABOUT, IDD_HELP}));
}

// ----- About and Help boxes
// -------------------------------------------------------------------------

// The shell's boxes and start-up on the scripted screen.
class ShellTest : public ScreenTest {};

TEST_F(ShellTest, AboutAndHelpBoxesCloseEveryWay) {
  const struct {
    const char* name;
    std::function<void(CDialog&)> act;
    int result;
  } ways[] = {
      {"Enter", [](CDialog& d) { d.UserKey(DialogKey::Enter); }, IDOK},
      {"Button", [](CDialog& d) { d.UserClick(IDOK); }, IDOK},
      {"Escape", [](CDialog& d) { d.UserKey(DialogKey::Escape); }, IDCANCEL},
      {"CloseBox", [](CDialog& d) { d.UserSysCommand(SC_CLOSE); }, IDCANCEL},
  };
  for (const auto& way : ways) {
    int focusAtStart = 0;
    m_screen.onModal = [&](CDialog& dialog) {
      focusAtStart = dialog.GetFocus();
      way.act(dialog);
    };
    CAboutDialog about;
    EXPECT_EQ(about.DoModal(), way.result) << way.name;
    EXPECT_EQ(focusAtStart, IDOK) << "the OK button is the only tab stop";
    CDialog help(IDD_HELP);
    EXPECT_EQ(help.DoModal(), way.result) << way.name;
    EXPECT_EQ(focusAtStart, IDOK);
    EXPECT_EQ(help.GetDlgItemText(IDOK), "Close");
  }
  EXPECT_TRUE(m_screen.boxes.empty());
  // Four ways of closing, each tried on two boxes, give 8 runs.
  EXPECT_EQ(m_screen.modalRuns.size(), 8u);
}

TEST_F(ShellTest, StartUpRunsTheMainDialogAsTheMainWindowAndReturnsFalse) {
  CSplitJoinApp app;
  const CDialog* mainWindowDuringRun = nullptr;
  // m_pMainWnd points at the dialog only while it runs, so it is copied here; after InitInstance
  // it is null again.
  m_screen.onModal = [&](CDialog& dialog) {
    mainWindowDuringRun = app.m_pMainWnd;
    EXPECT_EQ(&dialog, app.m_pMainWnd);
    EXPECT_EQ(dialog.Parent(), nullptr);
    dialog.UserClick(IDC_EXIT_BUTTON);
  };
  EXPECT_FALSE(app.InitInstance());
  EXPECT_NE(mainWindowDuringRun, nullptr);
  EXPECT_EQ(app.m_pMainWnd, nullptr);
  EXPECT_EQ(m_screen.modalRuns, (std::vector<int>{IDD_MAIN}));
}

}  // namespace
}  // namespace kelvora::test
