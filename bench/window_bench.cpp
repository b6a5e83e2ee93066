// Times one split or one join done in the real window, driven as a user drives it: Browse (the
// chooser answered with the given path), the part size or the output path typed, the button
// pressed. Prints the seconds from the press until the outcome's message box is asked for; the
// box itself is answered at once. Runs on Qt's offscreen platform unless another is set.
//
//   kelvora_window_bench split SOURCE KILOBYTES    (KILOBYTES "1.25M" picks the 1.25 MB preset)
//   kelvora_window_bench join HEAD_PART OUTPUT
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <QtTest/QTest>
#include <cstdio>
#include <optional>
#include <string>

#include "app/split_join_app.h"
#include "res/resource.h"
#include "window/qt/qt_screen.h"
#include "window/qt/qt_strings.h"

kelvora::CSplitJoinApp theApp;

namespace kelvora {
namespace {

// The Qt front end with the chooser answered by the benchmark and message boxes recorded.
class CBenchScreen : public CQtScreen {
 public:
  std::string chooserAnswer;
  QElapsedTimer clock;
  std::optional<double> seconds;  // when the first box after the press was asked for
  std::string boxText;

  std::optional<std::string> ChooseOpenFile(const std::string& /*initialName*/,
                                            const std::string& /*initialFolder*/) override {
    return chooserAnswer;
  }
  int ShowMessageBox(const CDialog* /*owner*/, const std::string& /*caption*/,
                     const std::string& text, unsigned /*type*/) override {
    if (clock.isValid() && !seconds) {
      seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
      boxText = text;
    }
    return IDOK;
  }
};

void Click(CQtScreen& screen, CDialog& dialog, int id) {
  if (auto* button = qobject_cast<QAbstractButton*>(screen.ControlWidget(dialog, id))) {
    button->click();
  }
}

void Type(CQtScreen& screen, CDialog& dialog, int id, const std::string& text) {
  if (auto* edit = qobject_cast<QLineEdit*>(screen.ControlWidget(dialog, id))) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, ToQString(text));
  }
}

// Lets the window finish drawing what the choices changed, as it has by the time a user
// presses the button, then starts the clock.
void SettleThenStart(CBenchScreen& screen) {
  QTest::qWait(200);
  screen.clock.start();
}

}  // namespace
}  // namespace kelvora

int main(int argc, char* argv[]) {
  using namespace kelvora;
  const std::string mode = argc == 4 ? argv[1] : "";
  if (mode != "split" && mode != "join") {
    std::fputs("usage: kelvora_window_bench split SOURCE KILOBYTES | join HEAD_PART OUTPUT\n",
               stderr);
    return 2;
  }
  const std::string path = argv[2];
  const std::string value = argv[3];
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication application(argc, argv);
  CBenchScreen screen;
  screen.chooserAnswer = path;
  AfxSetScreen(&screen);

  // The script runs inside the main dialog's modal loop once its window is up.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    CDialog* dialog = AfxGetApp()->m_pMainWnd;
    QWidget* window = dialog == nullptr ? nullptr : screen.WindowOf(dialog);
    if (window == nullptr || !window->isVisible()) {
      return;
    }
    poll.stop();
    if (mode == "split") {
      Click(screen, *dialog, IDC_SPLIT_BROWSE);
      if (value == "1.25M") {
        Click(screen, *dialog, IDC_PRESET_1_25MB);
      } else {
        Click(screen, *dialog, IDC_CUSTOM_SIZE);
        Type(screen, *dialog, IDC_SIZE_KB, value);
      }
      SettleThenStart(screen);
      Click(screen, *dialog, IDC_SPLIT_GO);
    } else {
      Click(screen, *dialog, IDC_JOIN_BROWSE);
      Type(screen, *dialog, IDC_JOIN_OUTPUT, value);
      SettleThenStart(screen);
      Click(screen, *dialog, IDC_JOIN_GO);
    }
    Click(screen, *dialog, IDC_EXIT_BUTTON);
    if (!dialog->IsEnded()) {
      dialog->EndDialog(IDCANCEL);
    }
  });
  poll.start(5);
  theApp.InitInstance();
  AfxSetScreen(nullptr);

  const bool done =
      screen.boxText.find(mode == "split" ? " splitted sucessfully into "
                                          : " files successfully joined") != std::string::npos;
  if (!screen.seconds || !done) {
    std::fprintf(stderr, "the %s did not succeed: \"%s\"\n", mode.c_str(), screen.boxText.c_str());
    return 1;
  }
  std::printf("%.6f\n", *screen.seconds);
  return 0;
}
