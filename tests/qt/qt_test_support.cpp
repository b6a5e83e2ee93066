/*
 * Drives real Qt windows from within their own modal loops. A call that opens a modal window
 * blocks until that window closes, so the action is armed first, as a polling timer, and the
 * trigger is called afterwards; the timer then fires inside the nested event loop. WhenFound holds
 * that mechanism, RunApplication, OpenModal and AnswerMessageBox build on it through WhenModal,
 * and AnswerEachBox keeps a repeating timer of its own. The failure paths here mostly close what
 * is still visible, so that a blocked trigger can return.
 */
#include "tests/qt/qt_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>

namespace kelvora::test {

namespace {

constexpr int POLL_MS = 10;
constexpr int GIVE_UP_MS = 10000;

// Polls until `find` returns a widget, then runs `act` on it once.
void WhenFound(std::function<QWidget*()> find, std::function<void(QWidget*)> act,
               const char* what) {
  // Both live on the heap because this function returns before the widget appears; the lambda
  // holds copies of the pointers and of both callbacks.
  auto* timer = new QTimer(qApp);
  auto* clock = new QElapsedTimer;
  clock->start();
  QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, find, act, what] {
    QWidget* found = find();
    const bool expired = clock->elapsed() > GIVE_UP_MS;
    // A widget found on a late tick is still acted on; only a tick that is both late and
    // empty-handed fails.
    if (found == nullptr && !expired) {
      return;
    }
    // Stopped before `act` runs, since `act` may enter another event loop in which a running timer
    // would fire again. The deletion is deferred because the timer is still emitting the signal
    // that runs this lambda.
    timer->stop();
    timer->deleteLater();
    delete clock;
    if (found == nullptr) {
      ADD_FAILURE() << "no " << what << " came up";
      CloseAllWindows();
      return;
    }
    act(found);
  });
  timer->start(POLL_MS);
}

}  // namespace

std::optional<std::string> CTestScreen::ChooseOpenFile(const std::string& initialName,
                                                       const std::string& initialFolder) {
  chooserInitialNames.push_back(initialName);
  chooserInitialFolders.push_back(initialFolder);
  // An empty queue opens the real chooser, whereas a queued nullopt is an answer in itself and is
  // returned like a path.
  if (chooserAnswers.empty()) {
    return CQtScreen::ChooseOpenFile(initialName, initialFolder);
  }
  std::optional<std::string> answer = chooserAnswers.front();
  chooserAnswers.pop_front();
  return answer;
}

void WhenModal(std::function<void(QWidget*)> act) {
  // The window already modal is remembered so that a nested call waits for the one above it. The
  // QPointer turns null if that window is destroyed while waiting.
  QPointer<QWidget> below = QApplication::activeModalWidget();
  WhenFound(
      [below] {
        QWidget* top = QApplication::activeModalWidget();
        // Acted on once active, as the user meets it; activation arrives queued.
        return top != nullptr && top != below && top->isVisible() && top->isActiveWindow()
                   ? top
                   : nullptr;
      },
      std::move(act), "modal window");
}

void WhenPopup(std::function<void(QWidget*)> act) {
  WhenFound(
      [] {
        QWidget* popup = QApplication::activePopupWidget();
        return popup != nullptr && popup->isVisible() ? popup : nullptr;
      },
      std::move(act), "pop-up menu");
}

void CloseAllWindows() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible()) {
      continue;
    }
    if (auto* dialog = qobject_cast<QDialog*>(window)) {
      // Message boxes and file choosers are QDialogs too; reject ends their loop with the
      // cancelled result.
      dialog->reject();
    } else if (auto* menu = qobject_cast<QMenu*>(window)) {
      menu->close();
    } else {
      window->close();  // our dialogs: the close box cancels them
    }
  }
}

QString WidgetText(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    return label->text();
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    return button->text();
  }
  if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
    return edit->text();
  }
  if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
    return group->title();
  }
  // Other kinds of widget, a progress bar for instance, give an empty string, and so does a null
  // pointer, which fails each cast above.
  return {};
}

std::vector<QWidget*> ControlWidgets(QWidget* window) {
  constexpr char TEMPLATE_INDEX[] = "kelvoraTemplateIndex";
  std::vector<QWidget*> widgets;
  // The search is recursive, so controls inside group boxes are found; children without the index
  // property, such as Qt's own helper widgets, are left out.
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    if (widget->property(TEMPLATE_INDEX).isValid()) {
      widgets.push_back(widget);
    }
  }
  std::sort(widgets.begin(), widgets.end(), [&](const QWidget* a, const QWidget* b) {
    return a->property(TEMPLATE_INDEX).toInt() < b->property(TEMPLATE_INDEX).toInt();
  });
  return widgets;
}

QRect RectInWindow(const QWidget* widget) {
  return {widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()};
}

int ControlId(const QWidget* widget) {
  const QString name = widget == nullptr ? QString() : widget->objectName();
  const QString prefix = QStringLiteral("control_");
  // "control_1005" gives 1005; a null widget, another prefix or a tail that is not a number gives
  // 0.
  return name.startsWith(prefix) ? name.mid(prefix.size()).toInt() : 0;
}

QString SaveScreenshot(QWidget* window, const QString& name) {
  const QString dir = QStringLiteral(KELVORA_SCREENSHOT_DIR);
  QDir().mkpath(dir);
  const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
  EXPECT_TRUE(window->grab().save(path)) << path.toStdString();
  return path;
}

void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers) {
  // Activation after a modal window closes arrives as a queued window-system event.
  static_cast<void>(
      QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; }, GIVE_UP_MS));
  // The result of the wait is ignored because a window where nothing takes the focus can still
  // receive the key as the active window.
  QWidget* target = QApplication::focusWidget();
  if (target == nullptr) {
    target = QApplication::activeWindow();
  }
  ASSERT_NE(target, nullptr) << "no widget to send the key to";
  QTest::keyClick(target, key, modifiers);
}

void QtFrontEnd::TearDown() {
  // The screen is shared by the whole test program, so answers left over here would be handed to
  // the next test.
  Screen().chooserAnswers.clear();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    EXPECT_FALSE(window->isVisible()) << "left open: " << window->windowTitle().toStdString();
  }
  CloseAllWindows();
}

void QtFrontEnd::RunApplication(const std::function<void(CDialog&, QWidget*)>& script) {
  WhenModal([&script](QWidget* window) {
    CDialog* dialog = AfxGetApp()->m_pMainWnd;
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(window, Screen().WindowOf(dialog));
    script(*dialog, window);
    // The script must have ended the dialog by now, or InitInstance below would stay blocked.
    if (!dialog->IsEnded()) {
      ADD_FAILURE() << "the main dialog is still open";
      CloseAllWindows();
    }
  });
  EXPECT_FALSE(AfxGetApp()->InitInstance());
}

void QtFrontEnd::OpenModal(const std::function<void()>& trigger,
                           const std::function<void(QWidget*)>& inside) {
  bool opened = false;
  WhenModal([&](QWidget* modal) {
    opened = true;
    inside(modal);
    // Null when the window is not a QDialog; the check that `inside` closed it is then skipped.
    auto* box = qobject_cast<QDialog*>(modal);
    if (box != nullptr && box->isVisible()) {
      ADD_FAILURE() << "left open: " << box->windowTitle().toStdString();
      box->reject();
    }
  });
  trigger();
  EXPECT_TRUE(opened);
}

QtFrontEnd::SeenBox QtFrontEnd::AnswerMessageBox(const std::function<void()>& trigger,
                                                 const std::function<void()>& whileShown) {
  SeenBox seen;
  OpenModal(trigger, [&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    // A failed assertion leaves only this lambda; OpenModal then rejects the dialog still on show,
    // and the caller gets an empty SeenBox.
    ASSERT_NE(box, nullptr) << "not a message box: " << modal->windowTitle().toStdString();
    seen = {box->windowTitle(), box->text(), box->icon()};
    if (whileShown) {
      whileShown();
    }
    box->accept();
  });
  return seen;
}

std::vector<QtFrontEnd::SeenBox> QtFrontEnd::AnswerEachBox(
    const std::function<void()>& trigger, const std::function<void(QMessageBox*)>& answer) {
  std::vector<SeenBox> seen;
  // One repeating timer serves all the boxes and has no time limit, so long work between two boxes
  // does not fail the test. A box that `answer` leaves open would be recorded again at the next
  // tick.
  QTimer answerer;
  answerer.setInterval(POLL_MS);
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible() || !box->isActiveWindow()) {
      return;
    }
    seen.push_back({box->windowTitle(), box->text(), box->icon()});
    answer(box);
  });
  answerer.start();
  trigger();
  answerer.stop();
  return seen;
}

void TypeText(QWidget* widget, const QString& text) {
  for (const QChar c : text) {
    // The character travels as the event's text, so it needs no key code of its own. One outside
    // the basic plane goes as two events, one for each UTF-16 unit.
    QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

bool WaitForFocus(const QWidget* widget) {
  return QTest::qWaitFor([widget] { return QApplication::focusWidget() == widget; }, GIVE_UP_MS);
}

}  // namespace kelvora::test
