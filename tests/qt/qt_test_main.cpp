// The GUI test program: one application object, a QApplication on Qt's offscreen platform unless
// another is asked for, and the Qt front end as the screen.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/desktop.h"
#include "app/split_join_app.h"
#include "tests/qt/qt_test_support.h"
#include "window/wnd.h"

kelvora::CSplitJoinApp theApp;

namespace kelvora::test {

namespace {
CTestScreen* g_screen = nullptr;
}

CTestScreen& Screen() {
  return *g_screen;
}

}  // namespace kelvora::test

int main(int argc, char** argv) {
  // The tests drive real windows; without a display they are drawn off screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  kelvora::JoinDesktop();  // as the program does
  kelvora::test::CTestScreen screen;
  kelvora::test::g_screen = &screen;
  kelvora::AfxSetScreen(&screen);
  const int result = RUN_ALL_TESTS();
  kelvora::AfxSetScreen(nullptr);
  return result;
}
