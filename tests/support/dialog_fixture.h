// What the tests of dialogs share: an application object that starts nothing, a recorder of what
// a dialog tells its view, and the scripted screen set up around each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scripted_screen.h"
#include "window/wnd.h"

namespace kelvora::test {

// An application object that starts nothing; the test drives its dialogs itself.
class CTestApp : public CWinApp {
 public:
  explicit CTestApp(int helpTemplateId = 0) : CWinApp(helpTemplateId) {}
  bool InitInstance() override { return false; }
};

// `path` without the extension of its file name.
inline std::string PathWithoutExtension(const std::string& path) {
  const std::filesystem::path p(path);
  return (p.parent_path() / p.stem()).string();
}

#ifdef KELVORA_TEST_PROGRAM_PATH
// The test program's own file name without directory and extension, from the build.
inline std::string ExpectedTitle() {
  return std::filesystem::path(KELVORA_TEST_PROGRAM_PATH).stem().string();
}
#endif

// Records every change a dialog reports to its view.
class ChangeRecorder : public CDialogView {
 public:
  void ControlChanged(int id) override { changed.push_back(id); }
  void FocusChanged(int id) override { focused.push_back(id); }

  [[nodiscard]] int CountChanges(int id) const {
    int count = 0;
    for (int changedId : changed) {
      count += changedId == id ? 1 : 0;
    }
    return count;
  }

  std::vector<int> changed;
  std::vector<int> focused;
};

// The scripted screen in use for the length of a test.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { AfxSetScreen(&m_screen); }
  void TearDown() override { AfxSetScreen(nullptr); }

  CScriptedScreen m_screen;
};

// A dialog created as the main window of an application object, on the scripted screen.
template <class Dialog, class App = CTestApp>
class OpenedDialogTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    m_app.m_pMainWnd = &m_dialog;
    ASSERT_TRUE(m_dialog.Create());
  }
  void TearDown() override {
    m_dialog.SetView(nullptr);
    m_app.m_pMainWnd = nullptr;
    ScreenTest::TearDown();
  }

  App m_app;
  Dialog m_dialog;
};

}  // namespace kelvora::test
