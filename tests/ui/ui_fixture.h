// The scripted screen and an application object set up around each test of the window layer.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/scripted_screen.h"
#include "ui/wnd.h"

namespace kelvora::test {

// An application object that starts nothing; the test drives its dialogs itself.
class IdleApp : public CWinApp {
 public:
  bool InitInstance() override { return false; }
};

// The test program's own file name without directory and extension, from the build.
inline std::string ExpectedTitle() {
  std::string name = KELVORA_UI_TESTS_PATH;
  name = name.substr(name.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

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

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { AfxSetScreen(&m_screen); }
  void TearDown() override { AfxSetScreen(nullptr); }

  CScriptedScreen m_screen;
};

}  // namespace kelvora::test
