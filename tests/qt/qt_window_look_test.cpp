// The window beyond its template, as a desktop user meets it: indicators whole at every scale,
// the dotted focus rectangle once the keyboard is in use, the controls nested under their group
// for a screen reader with their values readable, the desktop entry and icon sizes, and errors of
// the command line shown where they are seen.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtTest/QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "app/desktop.h"
#include "res/resource.h"
#include "tests/qt/qt_test_support.h"
#include "window/wnd.h"

namespace kelvora::test {
namespace {

QString Q(const char* text) {
  return QString::fromUtf8(text);
}

// The ink of an indicator: the size of the box around every pixel that is not the background,
// within the columns and rows the style gives the indicator, in device pixels.
QSize IndicatorInk(QAbstractButton* button) {
  QStyleOptionButton option;
  option.initFrom(button);
  const bool radio = qobject_cast<QRadioButton*>(button) != nullptr;
  const QRect indicator = button->style()->subElementRect(
      radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, button);
  const QImage image = button->grab().toImage();
  const qreal ratio = image.devicePixelRatio();
  const QRgb background = image.pixel(image.width() - 1, 0);
  const int right = std::min(image.width(), static_cast<int>((indicator.right() + 2) * ratio));
  int top = image.height();
  int bottom = -1;
  int left = image.width();
  int rightInk = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < right; ++x) {
      if (image.pixel(x, y) != background) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        left = std::min(left, x);
        rightInk = std::max(rightInk, x);
      }
    }
  }
  return bottom < 0 ? QSize() : QSize(rightInk - left + 1, bottom - top + 1);
}

// Run by CTest at several QT_SCALE_FACTOR values.
TEST_F(QtFrontEnd, TextIsDrawnAtTheScreensScaleWithIndicatorsWholeAndTheLayoutProportional) {
  RunApplication([](CDialog& dialog, QWidget* window) {
    if (QFile::exists(Q("/usr/share/wine/fonts/ms_sans_serif.ttf"))) {
      // The dialog font's widths at every scale: the window is the scale-1 window, scaled.
      EXPECT_EQ(window->size(), QSize(486, 458)) << "scale " << window->devicePixelRatio();
    }
    for (int id :
         {IDC_PRESET_1_25MB, IDC_PRESET_1MB, IDC_PRESET_500KB, IDC_PRESET_100KB, IDC_CUSTOM_SIZE}) {
      auto* button = qobject_cast<QAbstractButton*>(Screen().ControlWidget(dialog, id));
      ASSERT_NE(button, nullptr);
      const QSize ink = IndicatorInk(button);
      ASSERT_TRUE(ink.isValid()) << id;
      // A circle or a square: as tall as it is wide unless its control cut it.
      EXPECT_LE(std::abs(ink.width() - ink.height()), 1)
          << "indicator of " << id << " clipped: " << ink.width() << "x" << ink.height()
          << " at scale " << window->devicePixelRatio();
    }
    PressKey(Qt::Key_Escape);
  });
}

// Pixels on the outline `inset` pixels inside a button that are dark, and those that are not,
// counted separately for the squares of a checkerboard.
struct Dots {
  int darkOnDots = 0, darkBetween = 0, total = 0;
};

Dots DottedOutline(QWidget* button, int inset) {
  const QImage image = button->grab().toImage();
  Dots dots;
  const QRect rect = QRect(QPoint(0, 0), button->size()).adjusted(inset, inset, -inset, -inset);
  const auto look = [&](int x, int y) {
    const bool dark = qGray(image.pixel(x, y)) < 96;
    ++dots.total;
    if ((x + y) % 2 == 0) {
      dots.darkOnDots += dark ? 1 : 0;
    } else {
      dots.darkBetween += dark ? 1 : 0;
    }
  };
  for (int x = rect.left(); x <= rect.right(); ++x) {
    look(x, rect.top());
    look(x, rect.bottom());
  }
  return dots;
}

TEST_F(QtFrontEnd, TheDottedFocusRectangleShowsOnceTheKeyboardIsUsed) {
  RunApplication([](CDialog& dialog, QWidget*) {
    QWidget* splitBrowse = Screen().ControlWidget(dialog, IDC_SPLIT_BROWSE);
    QWidget* joinBrowse = Screen().ControlWidget(dialog, IDC_JOIN_BROWSE);
    ASSERT_TRUE(WaitForFocus(splitBrowse));
    const Dots before = DottedOutline(splitBrowse, 3);
    EXPECT_EQ(before.darkOnDots, 0) << "no focus mark before the first key";

    PressKey(Qt::Key_Tab);
    ASSERT_TRUE(WaitForFocus(joinBrowse));
    QTest::qWait(20);
    const Dots after = DottedOutline(joinBrowse, 3);
    EXPECT_GE(after.darkOnDots * 2, after.total * 9 / 10 / 1) << "every other pixel is dark";
    EXPECT_EQ(after.darkBetween, 0) << "and the ones between are not";
    EXPECT_EQ(DottedOutline(splitBrowse, 3).darkOnDots, 0) << "only the focused button shows it";

    // Back with Shift+Tab, the first button shows it too.
    PressKey(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_TRUE(WaitForFocus(splitBrowse));
    QTest::qWait(20);
    EXPECT_GT(DottedOutline(splitBrowse, 3).darkOnDots, 20);
    PressKey(Qt::Key_Escape);
  });
}

QAccessibleInterface* Accessible(QObject* object) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
  EXPECT_NE(accessible, nullptr);
  return accessible;
}

// The child of `parent` with `role` and `name`; nullptr when there is none.
QAccessibleInterface* ChildNamed(QAccessibleInterface* parent, QAccessible::Role role,
                                 const QString& name) {
  for (int i = 0; i < parent->childCount(); ++i) {
    QAccessibleInterface* child = parent->child(i);
    if (child != nullptr && child->role() == role && child->text(QAccessible::Name) == name) {
      return child;
    }
  }
  return nullptr;
}

TEST_F(QtFrontEnd, ScreenReadersFindTheControlsUnderTheirGroupWithTheirValues) {
  RunApplication([](CDialog& dialog, QWidget* window) {
    QAccessibleInterface* root = Accessible(window);
    QAccessibleInterface* split = ChildNamed(root, QAccessible::Grouping, Q("Split"));
    QAccessibleInterface* join = ChildNamed(root, QAccessible::Grouping, Q("Join"));
    ASSERT_NE(split, nullptr);
    ASSERT_NE(join, nullptr);
    EXPECT_NE(ChildNamed(root, QAccessible::PushButton, Q("Exit")), nullptr);
    EXPECT_EQ(ChildNamed(root, QAccessible::PushButton, Q("Split: Browse")), nullptr)
        << "controls in a group are not the dialog's own children";

    QAccessibleInterface* splitBrowse =
        ChildNamed(split, QAccessible::PushButton, Q("Split: Browse"));
    ASSERT_NE(splitBrowse, nullptr);
    EXPECT_EQ(splitBrowse->parent()->object(), split->object());
    EXPECT_NE(ChildNamed(join, QAccessible::PushButton, Q("Join: Browse")), nullptr);
    EXPECT_NE(
        ChildNamed(join, QAccessible::EditableText, Q("Join: Output filename ( Include path)")),
        nullptr);
    QAccessibleInterface* size = ChildNamed(split, QAccessible::Grouping, Q("Size"));
    ASSERT_NE(size, nullptr);
    for (const char* preset : {"1.25 MB", "1.0 MB", "500 KB", "100 KB"}) {
      EXPECT_NE(ChildNamed(size, QAccessible::RadioButton, Q(preset)), nullptr) << preset;
    }
    EXPECT_NE(ChildNamed(size, QAccessible::CheckBox, Q("Specify (Kbytes)")), nullptr);

    // Values through the text and value interfaces, not only in a description.
    dialog.SetDlgItemText(IDC_SOURCE_SIZE, "  4.88 KB");
    QAccessibleInterface* sourceSize =
        ChildNamed(split, QAccessible::StaticText, Q("Original file Size"));
    ASSERT_NE(sourceSize, nullptr);
    ASSERT_NE(sourceSize->textInterface(), nullptr);
    const int length = sourceSize->textInterface()->characterCount();
    EXPECT_EQ(sourceSize->textInterface()->text(0, length), Q("  4.88 KB"));
    EXPECT_EQ(sourceSize->text(QAccessible::Value), Q("  4.88 KB"));

    dialog.SetDlgItemText(IDC_JOIN_OUTPUT, "/tmp/report.doc");
    QAccessibleInterface* output = Accessible(Screen().ControlWidget(dialog, IDC_JOIN_OUTPUT));
    ASSERT_NE(output->textInterface(), nullptr);
    EXPECT_EQ(output->textInterface()->text(0, output->textInterface()->characterCount()),
              Q("/tmp/report.doc"));

    dialog.SetProgressPos(IDC_JOIN_PROGRESS, 42);
    QAccessibleInterface* bar = ChildNamed(join, QAccessible::ProgressBar, Q("Join"));
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->valueInterface(), nullptr);
    EXPECT_EQ(bar->valueInterface()->currentValue().toInt(), 42);
    PressKey(Qt::Key_Escape);
  });
}

TEST_F(QtFrontEnd, WindowsBelongToTheDesktopEntryAndOfferEveryInstalledIconSize) {
  EXPECT_EQ(QGuiApplication::desktopFileName(), Q("io.github.kelvora.Kelvora"));
  RunApplication([](CDialog&, QWidget* window) {
    const QList<QSize> sizes = window->windowIcon().availableSizes();
    for (int size : {16, 32, 48, 64, 128, 256}) {
      EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    }
    PressKey(Qt::Key_Escape);
  });
}

TEST_F(QtFrontEnd, CtrlQQuitsAsExitDoes) {
  int result = 0;
  RunApplication([&](CDialog& dialog, QWidget*) {
    PressKey(Qt::Key_Q, Qt::ControlModifier);
    QTest::qWait(10);
    EXPECT_TRUE(dialog.IsEnded());
    result = dialog.Result();
  });
  EXPECT_EQ(result, IDOK);
}

TEST(StartErrors, AreShownInABoxOnlyWhereNoTerminalShowsThem) {
  struct Case {
    bool terminal;
    const char* errors;
    bool box;
  };
  const Case cases[] = {
      {false, "kelvora: x: no such file; the window opens without it.\n", true},
      {true, "kelvora: x: no such file; the window opens without it.\n", false},
      {false, "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShowStartErrorsInBox(c.terminal, c.errors), c.box) << c.terminal << c.errors;
  }
}

}  // namespace
}  // namespace kelvora::test
