// The Qt front end driven as a user drives it: real windows on the offscreen platform, keys and
// clicks sent to the widgets, message boxes and choosers answered from timers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest/QTest>
#include <functional>
#include <string>
#include <vector>

#include "app/main_dialog.h"
#include "app/split_join_app.h"
#include "res/resource.h"
#include "tests/qt/qt_test_support.h"
#include "window/qt/qt_strings.h"
#include "window/wnd.h"

namespace kelvora::test {
namespace {

// Where this font file exists, the size test also checks exact pixel numbers; elsewhere it relies
// on the units measured from whatever font the window has.
const QString WINE_SANS_SERIF = QStringLiteral("/usr/share/wine/fonts/ms_sans_serif.ttf");

QString Q(const char* text) {
  return QString::fromUtf8(text);
}

// Base units measured here from the window's font: mean advance of A-Z, a-z and the height.
QSize MeasuredBaseUnits(const QFont& font) {
  QString alphabet;
  for (char c = 'A'; c <= 'Z'; ++c) {
    alphabet += QLatin1Char(c);
    alphabet += QLatin1Char(static_cast<char>(c - 'A' + 'a'));
  }
  const QFontMetrics metrics(font);
  // Dividing by 52.0 keeps the fraction for the rounding: a total advance of 300 gives 5.77 and so
  // 6, where integer division would give 5.
  return {qRound(metrics.horizontalAdvance(alphabet) / 52.0), metrics.height()};
}

// A horizontal dialog unit is a quarter of the base width, a vertical one an eighth of the base
// height. Position and size are rounded separately, halves away from zero: with a base of 6 by 13,
// a width of 141 units is 211.5 and becomes 212 pixels.
QRect ExpectedPixels(QSize base, int x, int y, int cx, int cy) {
  const auto horizontal = [&](int du) { return qRound(du * base.width() / 4.0); };
  const auto vertical = [&](int du) { return qRound(du * base.height() / 8.0); };
  return {horizontal(x), vertical(y), horizontal(cx), vertical(cy)};
}

// EXPECT is used because a fatal assertion cannot return from a function that has a result. A
// missing control, or one of another widget class, is reported here and comes back as null.
template <class Widget>
Widget* ControlOf(CDialog& dialog, int id) {
  auto* widget = qobject_cast<Widget*>(Screen().ControlWidget(dialog, id));
  EXPECT_NE(widget, nullptr) << "control " << id;
  return widget;
}

std::vector<QWidget*> ChildWidgets(QWidget* window) {
  return ControlWidgets(window);
}

// Texts that do not fit their widget, as "text" entries; empty when every text fits.
QStringList ClippedTexts(QWidget* window) {
  // Looks at labels with text and at push buttons; radio buttons, check boxes and group boxes are
  // passed over.
  QStringList clipped;
  for (QWidget* widget : ChildWidgets(window)) {
    const QFontMetrics metrics(widget->font());
    if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr && !label->text().isEmpty()) {
      // The indent is taken off the left, as the text starts after it although contentsRect still
      // includes it.
      const QRect room = label->contentsRect().adjusted(label->indent(), 0, 0, 0);
      const int flags =
          static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
      // Measured under the label's own alignment and wrapping: a wrapped text that is too long
      // shows as extra height, an unwrapped one as extra width.
      const QRect needed = metrics.boundingRect(room, flags, label->text());
      if (needed.height() > room.height() || needed.width() > room.width()) {
        clipped << label->text();
      }
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
      // At least 4 pixels must remain beside the text: a button 87 wide may hold up to 83. An
      // ampersand marking a shortcut is counted like a letter, which makes the check slightly
      // stricter.
      if (metrics.horizontalAdvance(button->text()) > button->width() - 4) {
        clipped << button->text();
      }
    }
  }
  return clipped;
}

TEST_F(QtFrontEnd, MainWindowIsTheTemplateSizeWithMinimiseBoxAndIcon) {
  RunApplication([](CDialog&, QWidget* window) {
    EXPECT_EQ(window->windowTitle(), Q("Kelvora 1.00"));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    // Equal minimum and maximum sizes are how a Qt window is held at one size.
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "the frame is not sizable";
    EXPECT_FALSE(window->windowIcon().isNull());
    const QSize base = MeasuredBaseUnits(window->font());
    // Qt's size() leaves out the frame, so the template's 324 by 282 units are compared with the
    // inner area. With the base of 6 by 13 this is 486 by 458.25, rounded to 458.
    EXPECT_EQ(window->size(), ExpectedPixels(base, 0, 0, 324, 282).size());
    if (QFile::exists(WINE_SANS_SERIF)) {
      EXPECT_EQ(QFontInfo(window->font()).family(), Q("MS Sans Serif"));
      EXPECT_EQ(base, QSize(6, 13));
      EXPECT_EQ(window->size(), QSize(486, 458));
    }
    // Escape ends the dialog and with it the modal loop. A callback given to RunApplication has to
    // close the window in some way before it returns, or the run would not end by itself.
    PressKey(Qt::Key_Escape);
  });
}

TEST_F(QtFrontEnd, ControlsSitAtTheTemplatePositionsConvertedWithTheFontsBaseUnits) {
  struct Placement {
    int id, x, y, cx, cy;
  };
  // Positions and sizes are in dialog units, not pixels. With a base of 6 by 13 the first entry,
  // 12, 44, 58, 15, becomes 18, 72, 87, 24: 44 * 13 / 8 is 71.5 and rounds up, 15 * 13 / 8 is
  // 24.375 and rounds down.
  const Placement placements[] = {
      {IDC_SPLIT_BROWSE, 12, 44, 58, 15},    {IDC_PRESET_1_25MB, 80, 51, 40, 8},
      {IDC_SIZE_KB, 80, 107, 68, 13},        {IDC_SPLIT_STATUS, 14, 143, 138, 16},
      {IDC_JOIN_PROGRESS, 169, 228, 141, 9}, {IDC_HELP_BUTTON, 237, 255, 64, 20},
      {IDC_SET_PATH, 171, 26, 141, 12},
  };
  RunApplication([&](CDialog& dialog, QWidget* window) {
    const QSize base = MeasuredBaseUnits(window->font());
    for (const Placement& p : placements) {
      QWidget* widget = Screen().ControlWidget(dialog, p.id);
      ASSERT_NE(widget, nullptr) << p.id;
      EXPECT_EQ(RectInWindow(widget), ExpectedPixels(base, p.x, p.y, p.cx, p.cy)) << p.id;
    }
    PressKey(Qt::Key_Escape);
  });
}

TEST_F(QtFrontEnd, StartUpShowsEveryCaptionAndTheStartUpStates) {
  // One entry for each control, in the order in which ControlWidgets lists them. A control added
  // to, removed from or moved within the dialog needs the same change here.
  const char* const captions[] = {"Split",
                                  "Join",
                                  "Filename ( Include path)",
                                  "Size",
                                  "1.25 MB",
                                  "1.0 MB",
                                  "500 KB",
                                  "100 KB",
                                  "Browse",
                                  "Original file Size ",
                                  "No of output files",
                                  "0",
                                  "Specify (Kbytes)",
                                  "",
                                  "Output filename ( Include path)",
                                  "Dalve it !!!!",
                                  "Filename ( Include path)",
                                  "Browse",
                                  "",
                                  "Output filename ( Include path)",
                                  "Join it !!!!",
                                  "No of files",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "Re Check File(s)",
                                  "",
                                  "Files found",
                                  "Original Filesize",
                                  "Splitted Filesize",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "About",
                                  "Exit",
                                  "Help",
                                  "",
                                  ""};
  const int enabled[] = {IDC_SPLIT_BROWSE, IDC_JOIN_BROWSE, IDC_ABOUT_BUTTON, IDC_EXIT_BUTTON,
                         IDC_HELP_BUTTON};
  const int disabled[] = {IDC_RECHECK,    IDC_SPLIT_OUTPUT, IDC_JOIN_OUTPUT,  IDC_SPLIT_GO,
                          IDC_JOIN_GO,    IDC_SIZE_KB,      IDC_PRESET_100KB, IDC_PRESET_1_25MB,
                          IDC_PRESET_1MB, IDC_PRESET_500KB, IDC_CUSTOM_SIZE};
  RunApplication([&](CDialog& dialog, QWidget* window) {
    const std::vector<QWidget*> widgets = ChildWidgets(window);
    // Must be fatal: the loop below uses the widget's index in captions and would read past its
    // end if there were more widgets than entries.
    ASSERT_EQ(widgets.size(), std::size(captions));
    for (std::size_t i = 0; i < widgets.size(); ++i) {
      EXPECT_EQ(WidgetText(widgets[i]), Q(captions[i])) << "row " << i + 1;
    }
    for (int id : enabled) {
      EXPECT_TRUE(Screen().ControlWidget(dialog, id)->isEnabled()) << id;
    }
    for (int id : disabled) {
      EXPECT_FALSE(Screen().ControlWidget(dialog, id)->isEnabled()) << id;
    }
    for (int id :
         {IDC_PRESET_100KB, IDC_PRESET_500KB, IDC_PRESET_1MB, IDC_PRESET_1_25MB, IDC_CUSTOM_SIZE}) {
      // No size is preselected before a source file has been chosen.
      EXPECT_FALSE(ControlOf<QAbstractButton>(dialog, id)->isChecked()) << id;
    }
    for (int id : {IDC_SPLIT_PROGRESS, IDC_JOIN_PROGRESS}) {
      const auto* bar = ControlOf<QProgressBar>(dialog, id);
      EXPECT_EQ(bar->value(), 0);
      EXPECT_EQ(bar->maximum(), 100);
    }
    EXPECT_EQ(ControlId(QApplication::focusWidget()), IDC_SPLIT_BROWSE);
    PressKey(Qt::Key_Escape);
  });
}

TEST_F(QtFrontEnd, DialogTextsFitTheirControls) {
  RunApplication([](CDialog& dialog, QWidget* window) {
    EXPECT_EQ(ClippedTexts(window), QStringList());
    // The first function opens the box and does not return until it is closed; the second runs
    // meanwhile, inside the box's own event loop. It must therefore close the box itself, here
    // with Escape, which leaves the main window open.
    OpenModal(
        [&] {
          QTest::mouseClick(Screen().ControlWidget(dialog, IDC_ABOUT_BUTTON), Qt::LeftButton);
        },
        [](QWidget* about) {
          EXPECT_EQ(about->windowTitle(), Q("About Kelvora 1.00"));
          EXPECT_EQ(ClippedTexts(about), QStringList());
          PressKey(Qt::Key_Escape);
        });
    OpenModal(
        [&] { QTest::mouseClick(Screen().ControlWidget(dialog, IDC_HELP_BUTTON), Qt::LeftButton); },
        [](QWidget* help) {
          EXPECT_EQ(help->windowTitle(), Q("Kelvora Help"));
          EXPECT_EQ(ClippedTexts(help), QStringList());
          PressKey(Qt::Key_Escape);
        });
    PressKey(Qt::Key_Escape);
  });
}

TEST_F(QtFrontEnd, WritesScreenshotsOfTheMainAboutAndHelpBoxes) {
  RunApplication([](CDialog& dialog, QWidget* window) {
    SaveScreenshot(window, Q("main"));
    OpenModal(
        [&] {
          QTest::mouseClick(Screen().ControlWidget(dialog, IDC_ABOUT_BUTTON), Qt::LeftButton);
        },
        [](QWidget* about) {
          SaveScreenshot(about, Q("about"));
          PressKey(Qt::Key_Return);  // OK, the only tab stop, has the focus
        });
    OpenModal(
        [&] { QTest::mouseClick(Screen().ControlWidget(dialog, IDC_HELP_BUTTON), Qt::LeftButton); },
        [](QWidget* help) {
          SaveScreenshot(help, Q("help"));
          PressKey(Qt::Key_Return);
        });
    PressKey(Qt::Key_Escape);
  });
  // Read back after the window has closed. An image is null when its file is missing or cannot be
  // decoded, so this covers both the saving and the format.
  for (const char* name : {"main", "about", "help"}) {
    const QImage image(Q(KELVORA_SCREENSHOT_DIR "/") + Q(name) + Q(".png"));
    EXPECT_FALSE(image.isNull()) << name;
  }
}

TEST_F(QtFrontEnd, EnterOnASizeThatIsNotANumberWarnsAndKeepsTheDialogOpen) {
  // Qt replaces the XXXXXX with a unique ending and deletes the folder when `dir` goes out of
  // scope, so runs side by side do not meet.
  QTemporaryDir dir(QDir::tempPath() + Q("/kelvora-qt-XXXXXX"));
  ASSERT_TRUE(dir.isValid());
  const QString source = dir.filePath(Q("small"));
  QFile file(source);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(50000, 'x'));
  file.close();
  // Queued before the application runs, because the click on Browse takes its answer from here
  // instead of waiting for a user.
  Screen().chooserAnswers.push_back(ToBytes(source));

  RunApplication([](CDialog& dialog, QWidget*) {
    // A small source forces the custom size: the size box takes typing.
    QTest::mouseClick(Screen().ControlWidget(dialog, IDC_SPLIT_BROWSE), Qt::LeftButton);
    auto* size = ControlOf<QLineEdit>(dialog, IDC_SIZE_KB);
    ASSERT_TRUE(size->isEnabled());
    QTest::mouseClick(size, Qt::LeftButton);
    EXPECT_EQ(dialog.GetFocus(), IDC_SIZE_KB);
    // Selecting the present text first makes the typed letters replace it, so the box holds
    // exactly "abc".
    size->selectAll();
    QTest::keyClicks(size, Q("abc"));
    EXPECT_EQ(dialog.GetDlgItemText(IDC_SIZE_KB), "abc");

    // The key press does not return while the warning is up, so the box is answered from within
    // and its contents are kept in `box` for the checks that follow.
    const SeenBox box = AnswerMessageBox([] { PressKey(Qt::Key_Return); });
    EXPECT_EQ(box.text, Q("Please enter a number."));
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.caption, ToQString(ProgramTitle()));
    EXPECT_FALSE(dialog.IsEnded());
    // Focus comes back through events after the box has closed, so it is waited for, not read at
    // once.
    EXPECT_TRUE(WaitForFocus(size));
    // The refused text is selected again, which lets the user type the correction straight over
    // it.
    EXPECT_EQ(size->selectedText(), Q("abc"));

    QTest::keyClicks(size, Q("12.5"));  // replaces the selected text
    EXPECT_EQ(size->text(), Q("12.5"));
    // With a number in the box, even one with a fraction, Enter is accepted: it ends the dialog
    // with IDOK and does not start a split.
    PressKey(Qt::Key_Return);
    EXPECT_TRUE(dialog.IsEnded());
    EXPECT_EQ(dialog.Result(), IDOK);
  });
}

TEST_F(QtFrontEnd, EnterOnAFocusedPushButtonPressesIt) {
  RunApplication([](CDialog& dialog, QWidget*) {
    // Two steps are enough because the focus starts on the split side's Browse and the controls
    // between these buttons are disabled at start-up. Enabling one of them then would change the
    // count.
    PressKey(Qt::Key_Tab);  // Browse (join side)
    PressKey(Qt::Key_Tab);  // About
    ASSERT_EQ(ControlId(QApplication::focusWidget()), IDC_ABOUT_BUTTON);
    // Enter goes to the focused button and not to the dialog's default action, which would have
    // ended the dialog with IDOK.
    OpenModal([] { PressKey(Qt::Key_Return); },
              [](QWidget* about) {
                EXPECT_EQ(about->windowTitle(), Q("About Kelvora 1.00"));
                PressKey(Qt::Key_Return);
              });
    EXPECT_FALSE(dialog.IsEnded());
    EXPECT_TRUE(WaitForFocus(Screen().ControlWidget(dialog, IDC_ABOUT_BUTTON)));
    PressKey(Qt::Key_Escape);
  });
}

TEST_F(QtFrontEnd, F1WithoutAHelpFileOpensTheHelpBox) {
  RunApplication([](CDialog& dialog, QWidget*) {
    OpenModal([] { PressKey(Qt::Key_F1); },
              [](QWidget* help) {
                EXPECT_EQ(help->windowTitle(), Q("Kelvora Help"));
                PressKey(Qt::Key_Escape);
              });
    // The Escape sent to the help box must close that box alone.
    EXPECT_FALSE(dialog.IsEnded());
    PressKey(Qt::Key_Escape);
  });
}

TEST_F(QtFrontEnd, EachWayOfClosingEndsTheDialogWithItsResult) {
  // One way to close the dialog: `close` performs it on a fresh dialog and `result` is what
  // DoModal must then return. Escape, the close box and the system menu give IDCANCEL; the Exit
  // button and Enter outside a button give IDOK.
  struct Way {
    const char* name;
    std::function<void(CDialog&, QWidget*)> close;
    int result;
  };
  const Way ways[] = {
      {"Escape", [](CDialog&, QWidget*) { PressKey(Qt::Key_Escape); }, IDCANCEL},
      {"close box", [](CDialog&, QWidget* window) { window->close(); }, IDCANCEL},
      {"Exit button",
       [](CDialog& dialog, QWidget*) {
         QTest::mouseClick(Screen().ControlWidget(dialog, IDC_EXIT_BUTTON), Qt::LeftButton);
       },
       IDOK},
      {"Enter on a button-less focus",
       [](CDialog& dialog, QWidget*) {
         // The output box is disabled at start-up and could not take the focus from the click, so
         // Enter would reach the Browse button instead.
         dialog.EnableWindow(IDC_SPLIT_OUTPUT, true);
         QTest::mouseClick(Screen().ControlWidget(dialog, IDC_SPLIT_OUTPUT), Qt::LeftButton);
         PressKey(Qt::Key_Return);
       },
       IDOK},
      {"system menu Close",
       [](CDialog&, QWidget*) {
         // Set up before the key is sent, because the open menu holds control until an entry is
         // picked. Marking the entry active and sending Enter picks it as the keyboard would.
         WhenPopup([](QWidget* popup) {
           auto* menu = qobject_cast<QMenu*>(popup);
           ASSERT_NE(menu, nullptr);
           for (QAction* action : menu->actions()) {
             if (action->text() == Q("&Close")) {
               menu->setActiveAction(action);
             }
           }
           QTest::keyClick(menu, Qt::Key_Return);
         });
         PressKey(Qt::Key_Space, Qt::AltModifier);
       },
       IDCANCEL},
  };
  for (const Way& way : ways) {
    CMainDialog dialog;
    // Arranged before DoModal, which blocks until the dialog ends; the callback runs once the
    // window is up.
    WhenModal([&](QWidget* window) {
      way.close(dialog, window);
      // If a way fails to close the dialog, the failure is noted and the windows are closed by
      // force, so that DoModal returns and the remaining ways are still tried.
      if (!dialog.IsEnded()) {
        ADD_FAILURE() << way.name << " left the dialog open";
        CloseAllWindows();
      }
    });
    EXPECT_EQ(dialog.DoModal(), way.result) << way.name;
  }
}

TEST_F(QtFrontEnd, TabAndShiftTabFollowTheLayersTabOrder) {
  RunApplication([](CDialog& dialog, QWidget*) {
    // Records the focus after each key, so the starting control is not the first entry. A full
    // round ends with the control it began on.
    const auto walk = [](Qt::Key key, std::size_t steps) {
      std::vector<int> seen;
      for (std::size_t i = 0; i < steps; ++i) {
        PressKey(key);
        seen.push_back(ControlId(QApplication::focusWidget()));
      }
      return seen;
    };
    // At start-up only five controls that take the focus are enabled.
    EXPECT_EQ(walk(Qt::Key_Tab, 5),
              (std::vector<int>{IDC_JOIN_BROWSE, IDC_ABOUT_BUTTON, IDC_EXIT_BUTTON, IDC_HELP_BUTTON,
                                IDC_SPLIT_BROWSE}));
    // Starts with the control after the split side's Browse, where the previous walk ended, and
    // finishes on that button. The size presets are left out because they stay disabled and Tab
    // passes over them.
    const std::vector<int> order = {IDC_SIZE_KB,     IDC_CUSTOM_SIZE, IDC_SPLIT_OUTPUT,
                                    IDC_SPLIT_GO,    IDC_JOIN_BROWSE, IDC_JOIN_OUTPUT,
                                    IDC_JOIN_GO,     IDC_RECHECK,     IDC_ABOUT_BUTTON,
                                    IDC_EXIT_BUTTON, IDC_HELP_BUTTON, IDC_SPLIT_BROWSE};
    for (int id : order) {
      dialog.EnableWindow(id, true);
    }
    EXPECT_EQ(walk(Qt::Key_Tab, order.size()), order);
    // From the split side's Browse, going backwards wraps round to the end of the order first.
    EXPECT_EQ(walk(Qt::Key_Backtab, 3),
              (std::vector<int>{IDC_HELP_BUTTON, IDC_EXIT_BUTTON, IDC_ABOUT_BUTTON}));
    PressKey(Qt::Key_Escape);
  });
}

TEST_F(QtFrontEnd, SystemMenuOffersMinimiseCloseAndAbout) {
  RunApplication([](CDialog& dialog, QWidget* window) {
    QStringList entries;
    // Two handlers are nested here: the inner one waits for the menu and picks About, the outer
    // one waits for the box this opens. Both must be in place before Alt+Space is sent.
    OpenModal(
        [&] {
          WhenPopup([&](QWidget* popup) {
            auto* menu = qobject_cast<QMenu*>(popup);
            ASSERT_NE(menu, nullptr);
            for (QAction* action : menu->actions()) {
              // Separators are noted as "-", so the comparison below covers the grouping as well
              // as the texts and their order.
              entries << (action->isSeparator() ? Q("-") : action->text());
              if (action->text() == Q("&About Kelvora")) {
                menu->setActiveAction(action);
              }
            }
            QTest::keyClick(menu, Qt::Key_Return);
          });
          PressKey(Qt::Key_Space, Qt::AltModifier);
        },
        [](QWidget* about) {
          EXPECT_EQ(about->windowTitle(), Q("About Kelvora 1.00"));
          PressKey(Qt::Key_Escape);
        });
    EXPECT_EQ(entries, (QStringList{Q("Mi&nimize"), Q("&Close"), Q("-"), Q("&About Kelvora")}));

    // A right-click on the background opens the same menu; Minimize minimises.
    WhenPopup([](QWidget* popup) {
      auto* menu = qobject_cast<QMenu*>(popup);
      ASSERT_NE(menu, nullptr);
      // The first entry is Minimize, as the list above has shown. value(0) gives null for an empty
      // menu, where indexing would be invalid.
      menu->setActiveAction(menu->actions().value(0));
      QTest::keyClick(menu, Qt::Key_Return);
    });
    // Takes the position twice, within the window and on the screen: the first tells what was
    // clicked, the second where a menu belongs.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2),
                            window->mapToGlobal(QPoint(2, 2)));
    // sendEvent delivers at once and returns after the handling is over, so the minimised state
    // can be checked on the next line.
    QApplication::sendEvent(window, &click);
    EXPECT_TRUE(window->isMinimized());
    EXPECT_TRUE(dialog.IsIconic());
    window->showNormal();
    EXPECT_FALSE(dialog.IsIconic());
    window->close();
  });
}

TEST_F(QtFrontEnd, ProgressBarsShowPositionsClampedToTheirRange) {
  RunApplication([](CDialog& dialog, QWidget*) {
    const auto* bar = ControlOf<QProgressBar>(dialog, IDC_JOIN_PROGRESS);
    // QProgressBar ignores a value outside its range and keeps the old one, so the limiting has to
    // happen before the bar is set. The order brings this out: without it, 150 would leave the bar
    // at 42 and -20 would leave it at 100.
    const struct {
      int position, shown;
    } cases[] = {{42, 42}, {150, 100}, {-20, 0}, {100, 100}, {0, 0}};
    for (const auto& c : cases) {
      dialog.SetProgressPos(IDC_JOIN_PROGRESS, c.position);
      EXPECT_EQ(bar->value(), c.shown) << c.position;
      EXPECT_FALSE(bar->isTextVisible());
    }
    PressKey(Qt::Key_Escape);
  });
}

// Positions arrive from work that holds the event loop; the bar is drawn at once for a position
// that comes a frame or more after its last drawing, and within a frame only marked, so the
// event loop draws the last one.
TEST_F(QtFrontEnd, ProgressBarsDrawAtMostAFramesWorthOfPositionsAndTheLastOne) {
  RunApplication([](CDialog& dialog, QWidget*) {
    auto* bar = ControlOf<QProgressBar>(dialog, IDC_JOIN_PROGRESS);
    std::vector<int> painted;
    // Notes the bar's value at each paint event. An event filter sees the event before the widget
    // does, and returning false lets the bar go on to draw itself.
    struct PaintRecorder : QObject {
      QProgressBar* bar;
      std::vector<int>* painted;
      bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == bar && event->type() == QEvent::Paint) {
          painted->push_back(bar->value());
        }
        return false;
      }
    } recorder;
    recorder.bar = bar;
    recorder.painted = &painted;
    bar->installEventFilter(&recorder);

    QThread::msleep(100);  // more than a frame since anything was drawn
    // No event loop runs inside this loop, so paints recorded here were made directly by
    // SetProgressPos. The bar's value must follow each call even when nothing is drawn.
    for (int position = 1; position <= 100; ++position) {
      dialog.SetProgressPos(IDC_JOIN_PROGRESS, position);
      EXPECT_EQ(bar->value(), position);
    }
    ASSERT_FALSE(painted.empty());
    EXPECT_EQ(painted.front(), 1) << "the first new position is drawn as it arrives";
    // Fewer paints than positions shows that some were only marked. The exact number depends on
    // how long the loop takes, so it is not fixed here.
    EXPECT_LT(painted.size(), 100U);
    // Lets the pending update through. Without it the bar could stay drawn at an earlier position
    // although its value is already 100.
    QCoreApplication::processEvents();
    EXPECT_EQ(painted.back(), 100);

    QThread::msleep(100);
    // After the pause a single position must cause exactly one more paint, made at once, since no
    // events are processed before the count is checked.
    const std::size_t before = painted.size();
    dialog.SetProgressPos(IDC_JOIN_PROGRESS, 37);  // no event loop runs in between
    EXPECT_EQ(painted.size(), before + 1) << "drawn once";
    EXPECT_EQ(painted.back(), 37);
    // Taken off before the window closes, so that later paints no longer reach the recorder or its
    // list.
    bar->removeEventFilter(&recorder);
    PressKey(Qt::Key_Escape);
  });
}

TEST_F(QtFrontEnd, MessageBoxesCarryCaptionTextAndTheIconOfTheirType) {
  const struct {
    unsigned type;
    QMessageBox::Icon icon;
  } cases[] = {{MB_OK, QMessageBox::NoIcon},
               {MB_ICONERROR, QMessageBox::Critical},
               {MB_ICONEXCLAMATION, QMessageBox::Warning},
               {0x40, QMessageBox::Information}};
  for (const auto& c : cases) {
    int answer = 0;
    // The call blocks until the box is answered, so `answer` is set by the time the contents are
    // compared. The text holds a line break and something like a tag, and both must arrive in the
    // box unchanged.
    const SeenBox box = AnswerMessageBox(
        [&] { answer = Screen().ShowMessageBox(nullptr, "kelvora", "two\n lines <b>", c.type); });
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(box.caption, Q("kelvora"));
    EXPECT_EQ(box.text, Q("two\n lines <b>"));
    EXPECT_EQ(box.icon, c.icon) << c.type;
  }
}

TEST_F(QtFrontEnd, ChooserOpensInTheFolderGivenListsByTheInitialNameAndReturnsATypedName) {
  QTemporaryDir dir(QDir::tempPath() + Q("/kelvora-qt-XXXXXX"));
  ASSERT_TRUE(dir.isValid());
  const QString unicode = dir.filePath(Q("n\u00e4me-not-there.dlv"));
  // Longer than the old 260-character limit of a path.
  const QString deep = dir.filePath(QString(200, QLatin1Char('d')));
  ASSERT_TRUE(QDir().mkpath(deep));
  const QString longName = deep + QLatin1Char('/') + QString(120, QLatin1Char('n')) + Q(".dlv");
  const QString folder = dir.path() + QLatin1Char('/');
  const struct {
    const char* initialName;
    QString initialFolder;  // empty: the home folder
    QStringList filters;
    QString typed;  // empty: cancelled
  } cases[] = {
      {"*.dlv", folder, {Q("Head parts (*.dlv)"), Q("All files (*)")}, unicode},
      {"*.*", QString(), {Q("All files (*)")}, unicode},
      {"*.*", deep, {Q("All files (*)")}, longName},
      {"*.*", folder + Q("gone/"), {Q("All files (*)")}, QString()},
  };
  for (const auto& c : cases) {
    std::optional<std::string> chosen;
    OpenModal([&] { chosen = Screen().ChooseOpenFile(c.initialName, ToBytes(c.initialFolder)); },
              [&](QWidget* modal) {
                auto* chooser = qobject_cast<QFileDialog*>(modal);
                ASSERT_NE(chooser, nullptr);
                // A folder that is not given or no longer exists, such as "gone/", is expected to
                // fall back to the home folder and not to keep the chooser from opening.
                const bool exists = !c.initialFolder.isEmpty() && QDir(c.initialFolder).exists();
                EXPECT_EQ(chooser->directory(), QDir(exists ? c.initialFolder : QDir::homePath()));
                EXPECT_EQ(chooser->nameFilters(), c.filters);
                EXPECT_EQ(chooser->acceptMode(), QFileDialog::AcceptOpen);
                if (c.typed.isEmpty()) {
                  chooser->reject();
                  return;
                }
                // Typed into the name box, as a user types a name that does not exist.
                auto* name = chooser->findChild<QLineEdit*>(Q("fileNameEdit"));
                // This is the object name inside Qt's own file dialog; a chooser drawn by the
                // desktop would have no such child, and the test would stop here.
                ASSERT_NE(name, nullptr);
                name->setText(c.typed);
                QTest::keyClick(name, Qt::Key_Return);
              });
    if (c.typed.isEmpty()) {
      // Cancelling must give no value at all, which the caller can tell apart from a chosen name.
      EXPECT_FALSE(chosen.has_value());
    } else {
      ASSERT_TRUE(chosen.has_value()) << c.initialName;
      EXPECT_EQ(*chosen, c.typed.toUtf8().toStdString());
    }
  }
}

}  // namespace
}  // namespace kelvora::test
