// The window as a desktop user meets it: readable at the screen's scale, focus visible from the
// keyboard, every control named for a screen reader, long paths at hand.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QtTest/QTest>
#include <cmath>

#include "res/resource.h"
#include "tests/qt/qt_test_support.h"
#include "ui/wnd.h"

namespace kelvora::test {
namespace {

QString Q(const char* text) {
  return QString::fromUtf8(text);
}

// Rows of an image holding a dark pixel, from the first to the last: the height of the text drawn.
int InkHeight(const QImage& image) {
  int first = -1;
  int last = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qGray(image.pixel(x, y)) < 100) {
        first = first < 0 ? y : first;
        last = y;
        break;
      }
    }
  }
  return first < 0 ? 0 : last - first + 1;
}

// The height of `text` drawn in `font` on an image of one pixel per unit.
int InkHeightAtScaleOne(const QFont& font, const QString& text) {
  const QFontMetrics metrics(font);
  QImage image(metrics.horizontalAdvance(text) + 4, metrics.height() + 4, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(2, 2 + metrics.ascent(), text);
  painter.end();
  return InkHeight(image);
}

QLabel* LabelWithText(QWidget* window, const QString& text) {
  for (auto* label : window->findChildren<QLabel*>()) {
    if (label->text() == text) {
      return label;
    }
  }
  return nullptr;
}

QAccessibleInterface* Accessible(QObject* object) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
  EXPECT_NE(accessible, nullptr);
  return accessible;
}

// Run by CTest at several QT_SCALE_FACTOR values; each run writes its screenshot.
TEST_F(QtFrontEnd, TextIsDrawnAtTheScreensScaleAndKeepsTheLayout) {
  RunApplication([](CDialog&, QWidget* window) {
    const qreal scale = window->devicePixelRatio();
    const QString scaleName =
        QString::number(scale, 'f', 2).replace(QLatin1Char('.'), QLatin1Char('_'));
    SaveScreenshot(window, Q("main-scale-") + scaleName);
    QLabel* label = LabelWithText(window, Q("Files found"));
    ASSERT_NE(label, nullptr);
    const int drawn = InkHeight(label->grab().toImage());
    const int unscaled = InkHeightAtScaleOne(label->font(), label->text());
    ASSERT_GT(unscaled, 0);
    EXPECT_NEAR(drawn / static_cast<double>(unscaled), scale, 0.2 * scale)
        << "text " << drawn << " px high at scale " << scale << ", " << unscaled << " px at 1";
    // Every text still fits the control it belongs to.
    for (auto* other : window->findChildren<QLabel*>()) {
      const QFontMetrics metrics(other->font());
      const QRect needed = metrics.boundingRect(
          other->contentsRect(), static_cast<int>(other->alignment()) | Qt::TextWordWrap,
          other->text());
      EXPECT_LE(needed.height(), other->contentsRect().height()) << other->text().toStdString();
    }
    PressKey(Qt::Key_Escape);
  });
}

TEST_F(QtFrontEnd, TabDrawsTheFocusFrameOnTheControlItReaches) {
  RunApplication([](CDialog& dialog, QWidget* window) {
    QWidget* joinBrowse = Screen().ControlWidget(dialog, IDC_JOIN_BROWSE);
    ASSERT_NE(joinBrowse, nullptr);
    const QRect area = joinBrowse->geometry();
    const QImage before = window->grab(area).toImage();
    PressKey(Qt::Key_Tab);
    ASSERT_TRUE(WaitForFocus(joinBrowse));
    QTest::qWait(20);
    const QImage after = window->grab(area).toImage();
    EXPECT_NE(before, after) << "no focus frame drawn on the Browse button Tab reached";
    PressKey(Qt::Key_Escape);
  });
}

TEST_F(QtFrontEnd, EveryControlHasAnAccessibleNameAndItsRole) {
  struct Named {
    int id;
    const char* name;
  };
  const Named named[] = {
      {IDC_SPLIT_OUTPUT, "Output filename ( Include path)"},
      {IDC_JOIN_OUTPUT, "Output filename ( Include path)"},
      {IDC_SIZE_KB, "Specify (Kbytes)"},
      {IDC_SOURCE_PATH, "Filename ( Include path)"},
      {IDC_SOURCE_SIZE, "Original file Size"},
      {IDC_PART_COUNT, "No of output files"},
      {IDC_FOUND_COUNT, "Files found"},
      {IDC_SET_PART_SIZE, "Splitted Filesize"},
      {IDC_SPLIT_PROGRESS, "Split"},
      {IDC_JOIN_PROGRESS, "Join"},
  };
  RunApplication([&](CDialog& dialog, QWidget* window) {
    EXPECT_EQ(Accessible(window)->role(), QAccessible::Dialog);
    for (const CControl& control : dialog.Controls()) {
      if (control.tmpl.id == IDC_STATIC) {
        continue;
      }
      QWidget* widget = Screen().ControlWidget(dialog, control.tmpl.id);
      ASSERT_NE(widget, nullptr);
      EXPECT_FALSE(Accessible(widget)->text(QAccessible::Name).isEmpty()) << control.tmpl.id;
    }
    for (const Named& n : named) {
      EXPECT_EQ(Accessible(Screen().ControlWidget(dialog, n.id))->text(QAccessible::Name),
                Q(n.name));
    }
    for (int id : {IDC_PRESET_1_25MB, IDC_PRESET_1MB, IDC_PRESET_500KB, IDC_PRESET_100KB}) {
      EXPECT_EQ(Accessible(Screen().ControlWidget(dialog, id))->role(), QAccessible::RadioButton);
    }
    EXPECT_EQ(Accessible(Screen().ControlWidget(dialog, IDC_CUSTOM_SIZE))->role(),
              QAccessible::CheckBox);
    PressKey(Qt::Key_Escape);
  });
}

TEST_F(QtFrontEnd, PathBoxesOfferTheWholePathAsTooltip) {
  const std::string path = "/home/user/My Documents/a rather long folder name/report 2026.doc";
  RunApplication([&](CDialog& dialog, QWidget*) {
    for (int id : {IDC_SOURCE_PATH, IDC_SET_PATH}) {
      dialog.SetWindowText(id, path);
      QWidget* box = Screen().ControlWidget(dialog, id);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->toolTip().toStdString(), path) << id;
    }
    PressKey(Qt::Key_Escape);
  });
}

}  // namespace
}  // namespace kelvora::test
