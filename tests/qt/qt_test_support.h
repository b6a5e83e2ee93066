// Support for driving the real Qt windows from tests: a screen whose chooser can be answered
// from a queue, and timers that act on a modal window or a pop-up menu once it is up.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QRect>
#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "window/qt/qt_screen.h"
#include "window/wnd.h"

class QWidget;

namespace kelvora::test {

// The Qt front end with its file chooser answered from a queue while the queue holds answers.
class CTestScreen : public CQtScreen {
 public:
  std::deque<std::optional<std::string>> chooserAnswers;
  std::vector<std::string> chooserInitialNames;
  std::vector<std::string> chooserInitialFolders;

  CTestScreen() { UseDesktopChooser(false); }
  std::optional<std::string> ChooseOpenFile(const std::string& initialName,
                                            const std::string& initialFolder) override;
};

// The screen the test program runs on.
[[nodiscard]] CTestScreen& Screen();

// Runs `act` with the next modal window that comes up (and is active) above the one modal now,
// from inside its modal loop. Fails the test when none comes up within a few seconds.
void WhenModal(std::function<void(QWidget*)> act);

// Runs `act` with the next pop-up menu that opens, from inside its loop.
void WhenPopup(std::function<void(QWidget*)> act);

// Closes every window still open (message boxes, choosers, our dialogs) after a failure, so a
// failing test does not hang in a modal loop.
void CloseAllWindows();

// The text a widget shows: a label's text, a button's caption, an edit's text, a group's title.
[[nodiscard]] QString WidgetText(const QWidget* widget);

// The widgets that draw a dialog's controls, in template order (group boxes hold the controls
// inside them).
[[nodiscard]] std::vector<QWidget*> ControlWidgets(QWidget* window);

// Where a control's widget sits in its window.
[[nodiscard]] QRect RectInWindow(const QWidget* widget);

// The identifier of the control a widget draws (from its object name), or 0.
[[nodiscard]] int ControlId(const QWidget* widget);

// Writes the window's picture to <build>/screenshots/<name>.png; returns the path written.
QString SaveScreenshot(QWidget* window, const QString& name);

// Sends a key to the widget holding the keyboard focus (to the active window when none has it).
void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Types text into a widget as key presses carrying that text (any characters, not only ASCII).
void TypeText(QWidget* widget, const QString& text);

// Waits until `widget` holds the keyboard focus; false when it does not get it.
bool WaitForFocus(const QWidget* widget);

// Drives the real application: its start-up, its windows, its message boxes. Each test ends with
// no window left open.
class QtFrontEnd : public ::testing::Test {
 protected:
  void TearDown() override;

  // Starts the application as the program does; `script` runs inside the main dialog's modal run
  // and must end it.
  static void RunApplication(const std::function<void(CDialog&, QWidget*)>& script);

  // Runs `trigger`, which opens a modal window; `inside` runs with that window and must close it.
  static void OpenModal(const std::function<void()>& trigger,
                        const std::function<void(QWidget*)>& inside);

  // What a message box showed.
  struct SeenBox {
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
  };
  // Runs `trigger`, which shows a message box; `whileShown` runs while it is up; then OK.
  static SeenBox AnswerMessageBox(const std::function<void()>& trigger,
                                  const std::function<void()>& whileShown = {});
  // Runs `trigger`, handing each message box that comes up while it runs (however long its work
  // takes before the next) to `answer`, which must close it; what each box showed, in order.
  static std::vector<SeenBox> AnswerEachBox(const std::function<void()>& trigger,
                                            const std::function<void(QMessageBox*)>& answer);
};

}  // namespace kelvora::test
