// The window as a desktop user meets it: readable at the screen's scale, focus visible from the
// keyboard, every control named for a screen reader, long paths at hand.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest/QTest>
#include <cmath>

#include "app/command_line.h"
#include "app/split_join_app.h"
#include "res/resource.h"
#include "tests/qt/qt_test_support.h"
#include "window/qt/dialog_units.h"
#include "window/qt/qt_strings.h"
#include "window/wnd.h"

namespace kelvora::test {
namespace {

// Runs the real dialog and looks at it from outside: pixels grabbed from widgets, accessibility
// data, tooltips, and key and drop events sent to it. The window tests give RunApplication a
// callback that receives the dialog and its widget, does the checks and ends by pressing Escape.
// Controls are found by resource id, or by their exact text where a label is wanted. The drop,
// start file and command line tests share DroppedFiles, which writes one plain file and one head
// part, so that the choice of panel can be checked for both kinds. The command line test needs no
// window and calls the parser directly.
QString Q(const char* text) {
  return QString::fromUtf8(text);
}

// Rows of an image holding a dark pixel, from the first to the last: the height of the text drawn.
int InkHeight(const QImage& image) {
  // Rows are counted in the image's own pixels, whatever its device pixel ratio, so the same text
  // grabbed at scale 2 gives about twice the height. Dark pixels in rows 4 to 12 give 12 - 4 + 1 =
  // 9; an image with none gives 0.
  int first = -1;
  int last = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // Gray runs from 0 to 255, so a limit of 100 leaves out the paler pixels at smoothed edges.
      // One dark pixel settles a row, hence the break.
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
  // The 4 extra pixels leave a margin of 2 on each side of the text. A new QImage has undefined
  // content, so it must be filled before drawing.
  QImage image(metrics.horizontalAdvance(text) + 4, metrics.height() + 4, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  // drawText takes the baseline, not the top of the text, so the ascent is added to the margin.
  painter.drawText(2, 2 + metrics.ascent(), text);
  // The painter must be finished before the image is read.
  painter.end();
  return InkHeight(image);
}

// Searches all descendants and returns the first label whose text is equal to the last space, or
// null when there is none.
QLabel* LabelWithText(QWidget* window, const QString& text) {
  for (auto* label : window->findChildren<QLabel*>()) {
    if (label->text() == text) {
      return label;
    }
  }
  return nullptr;
}

// Qt keeps the interfaces in a cache of its own, so callers must not delete the result.
QAccessibleInterface* Accessible(QObject* object) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
  EXPECT_NE(accessible, nullptr);
  return accessible;
}

// Run by CTest at several QT_SCALE_FACTOR values; each run writes its screenshot.
TEST_F(QtFrontEnd, TextIsDrawnAtTheScreensScaleAndKeepsTheLayout) {
  RunApplication([](CDialog&, QWidget* window) {
    // The ratio Qt really uses for this window, read back instead of taken from the environment.
    // It also names the screenshot, with the dot replaced: 1.5 becomes "1_50".
    const qreal scale = window->devicePixelRatio();
    const QString scaleName =
        QString::number(scale, 'f', 2).replace(QLatin1Char('.'), QLatin1Char('_'));
    SaveScreenshot(window, Q("main-scale-") + scaleName);
    QLabel* label = LabelWithText(window, Q("Files found"));
    ASSERT_NE(label, nullptr);
    const int drawn = InkHeight(label->grab().toImage());
    const int unscaled = InkHeightAtScaleOne(label->font(), label->text());
    ASSERT_GT(unscaled, 0);
    // The tolerance absorbs rounding to whole pixels yet still catches text that was not scaled.
    // With 10 px at scale 1, a scale of 2 allows 16 to 24 px, so text left at 10 px fails.
    EXPECT_NEAR(drawn / static_cast<double>(unscaled), scale, 0.2 * scale)
        << "text " << drawn << " px high at scale " << scale << ", " << unscaled << " px at 1";
    // Every text still fits the control it belongs to.
    for (auto* other : window->findChildren<QLabel*>()) {
      const QFontMetrics metrics(other->font());
      // Wraps the text at the label's own width, so a label that is too narrow shows up as more
      // lines and a greater height.
      const QRect needed = metrics.boundingRect(
          other->contentsRect(), static_cast<int>(other->alignment()) | Qt::TextWordWrap,
          other->text());
      EXPECT_LE(needed.height(), other->contentsRect().height()) << other->text().toStdString();
    }
    PressKey(Qt::Key_Escape);
  });
}

// Takes the same part of the window before and after one Tab and expects the pictures to differ.
// This relies on Join's Browse button being the first control Tab reaches from the initial focus.
TEST_F(QtFrontEnd, TabDrawsTheFocusFrameOnTheControlItReaches) {
  RunApplication([](CDialog& dialog, QWidget* window) {
    QWidget* joinBrowse = Screen().ControlWidget(dialog, IDC_JOIN_BROWSE);
    ASSERT_NE(joinBrowse, nullptr);
    const QRect area = RectInWindow(joinBrowse);
    const QImage before = window->grab(area).toImage();
    PressKey(Qt::Key_Tab);
    ASSERT_TRUE(WaitForFocus(joinBrowse));
    // Runs the event loop for a moment, so that events still pending from the focus change are
    // handled before the second picture.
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
  // Controls that look alike in both panels, such as the two Browse buttons, need the "Split: " or
  // "Join: " prefix to be told apart when only the name is read out.
  const Named named[] = {
      {IDC_SPLIT_OUTPUT, "Split: Output filename ( Include path)"},
      {IDC_JOIN_OUTPUT, "Join: Output filename ( Include path)"},
      {IDC_SIZE_KB, "Specify (Kbytes)"},
      {IDC_SOURCE_PATH, "Split: Filename ( Include path)"},
      {IDC_SET_PATH, "Join: Filename ( Include path)"},
      {IDC_SPLIT_BROWSE, "Split: Browse"},
      {IDC_JOIN_BROWSE, "Join: Browse"},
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
      // Static texts share this id, so it cannot be used to look up one particular widget.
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
    // A checked preset is announced as checked.
    dialog.CheckDlgButton(IDC_PRESET_1MB, 1);
    // The box was checked by a dialog call and not by a click, so this also shows that the call
    // reaches the Qt widget.
    EXPECT_TRUE(Accessible(Screen().ControlWidget(dialog, IDC_PRESET_1MB))->state().checked);
    EXPECT_EQ(Accessible(Screen().ControlWidget(dialog, IDC_CUSTOM_SIZE))->role(),
              QAccessible::CheckBox);
    PressKey(Qt::Key_Escape);
  });
}

// The text is set through the dialog, as program code does it, so the tooltip has to follow
// changes that do not come from typing. The path need not exist.
TEST_F(QtFrontEnd, PathBoxesOfferTheWholePathAsTooltip) {
  const std::string path = "/home/user/My Documents/a rather long folder name/report 2026.doc";
  RunApplication([&](CDialog& dialog, QWidget*) {
    for (int id : {IDC_SOURCE_PATH, IDC_SET_PATH, IDC_SPLIT_OUTPUT, IDC_JOIN_OUTPUT}) {
      dialog.SetWindowText(id, path);
      QWidget* box = Screen().ControlWidget(dialog, id);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->toolTip().toStdString(), path) << id;
    }
    PressKey(Qt::Key_Escape);
  });
}

// A folder with a plain file and a head part of a one-file set.
class DroppedFiles {
  QTemporaryDir m_dir;  // first: the paths below are in it

 public:
  // Members are initialised in the order they are declared, and all of them before this body runs,
  // so `plain` and `head` are already set here although they are declared further down.
  DroppedFiles() : m_dir(QDir::tempPath() + QStringLiteral("/kelvora-drop-XXXXXX")) {
    EXPECT_FALSE(m_dir.path().contains(QLatin1Char('.'))) << "names are cut at the first '.'";
    Write(plain, QByteArray(5000, 'x'));
    // The length is given because the bytes contain NULs: 6 letters and 3 more bytes make 9, while
    // without it the array would end after the letters.
    Write(head, QByteArray("DlVbin\0\1\0", 9) + QByteArray(5000, 'y'));
  }
  const QString plain = m_dir.filePath(QStringLiteral("notes.txt"));
  const QString head = m_dir.filePath(QStringLiteral("photo.dlv"));

 private:
  // ASSERT macros return from the function they are in and so cannot be used in a constructor; a
  // void helper can use them. The QFile closes when it goes out of scope, so the bytes are on file
  // before a test uses them.
  static void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }
};

// Drags `path` over `target` at `at` (in its coordinates) and drops it, as the window system
// delivers a drop; false when the drag was refused.
bool DropFile(QWidget* target, QPoint at, const QString& path) {
  // The events hold only a pointer to this data, so it must live until both have been delivered.
  // sendEvent returns after the handler has run, which makes a local variable enough.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(path)});
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  // A target that refuses the drag gets no drop event, just as with a real drag.
  if (!enter.isAccepted()) {
    return false;
  }
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

TEST_F(QtFrontEnd, ADroppedFileFillsThePanelItIsDroppedOnElseThePanelItBelongsTo) {
  DroppedFiles files;
  enum class Target { SplitLabel, SplitButton, JoinLabel, BottomRow };
  const struct {
    Target target;
    // A reference into `files`, which is declared first and so outlives the table.
    const QString& path;
    int filledBox;  // the path box that shows the file afterwards
  } cases[] = {
      {Target::SplitLabel, files.plain, IDC_SOURCE_PATH},
      {Target::SplitButton, files.head, IDC_SOURCE_PATH},
      {Target::JoinLabel, files.head, IDC_SET_PATH},
      {Target::BottomRow, files.plain, IDC_SOURCE_PATH},
      {Target::BottomRow, files.head, IDC_SET_PATH},
  };
  // Each case starts the application anew, so both path boxes begin empty and the check of the
  // other box means something. Over a panel the position decides: the head part dropped on Split's
  // button goes to Split. Below the panels the kind of file decides.
  for (const auto& c : cases) {
    RunApplication([&](CDialog& dialog, QWidget* window) {
      QWidget* target = window;
      QPoint at;
      switch (c.target) {
        case Target::SplitLabel:
          // The trailing space belongs to the label's text, and the search compares exactly.
          target = LabelWithText(window, Q("Original file Size "));
          at = QPoint(2, 2);
          break;
        case Target::SplitButton:
          target = Screen().ControlWidget(dialog, IDC_SPLIT_BROWSE);
          at = QPoint(3, 3);
          break;
        case Target::JoinLabel:
          target = LabelWithText(window, Q("Files found"));
          at = QPoint(2, 2);
          break;
        case Target::BottomRow:  // between About and Exit, below both panels
          // The position is in dialog units, which depend on the font, so it is converted to
          // pixels. Only the corner is used, hence the zero width and height. The target stays the
          // window itself.
          at = DialogRectToPixels(100, 262, 0, 0, DialogBaseUnits(window->font())).topLeft();
          break;
      }
      ASSERT_NE(target, nullptr);
      EXPECT_TRUE(DropFile(target, at, c.path));
      const int other = c.filledBox == IDC_SOURCE_PATH ? IDC_SET_PATH : IDC_SOURCE_PATH;
      EXPECT_EQ(WidgetText(Screen().ControlWidget(dialog, c.filledBox)), c.path);
      EXPECT_EQ(WidgetText(Screen().ControlWidget(dialog, other)), QString());
      PressKey(Qt::Key_Escape);
    });
  }
}

TEST_F(QtFrontEnd, OnlyASingleLocalFileCanBeDropped) {
  DroppedFiles files;
  RunApplication([&](CDialog& dialog, QWidget* window) {
    QMimeData two;
    two.setUrls({QUrl::fromLocalFile(files.plain), QUrl::fromLocalFile(files.head)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &two, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    EXPECT_FALSE(enter.isAccepted());
    // An empty path gives an empty URL, which is not a local file. DropFile returns false whether
    // the drag or the drop is refused.
    EXPECT_FALSE(DropFile(window, QPoint(5, 5), QString()));
    EXPECT_EQ(WidgetText(Screen().ControlWidget(dialog, IDC_SOURCE_PATH)), QString());
    PressKey(Qt::Key_Escape);
  });
}

TEST_F(QtFrontEnd, AFileGivenAtStartFillsThePanelItBelongsTo) {
  DroppedFiles files;
  auto& app = static_cast<CSplitJoinApp&>(*AfxGetApp());
  for (const auto& [path, box] :
       {std::pair{files.plain, IDC_SOURCE_PATH}, std::pair{files.head, IDC_SET_PATH}}) {
    // Must be set before RunApplication, because the window takes its first file from here when it
    // starts.
    app.m_startFile = ToBytes(path);
    RunApplication([&](CDialog& dialog, QWidget*) {
      EXPECT_EQ(WidgetText(Screen().ControlWidget(dialog, box)), path);
      PressKey(Qt::Key_Escape);
    });
  }
  // The application object outlives this test, so a path left here would still be set for a later
  // one.
  app.m_startFile.clear();
}

// An empty `exitCode` means the program goes on to start, which differs from 0. A file that cannot
// be opened is reported and leaves `file` empty but does not end the program, while --help ends it
// with 0 and an unknown option with 2.
TEST(CommandLine, OpensOneReadableFileAndReportsWhatItCannotOpen) {
  DroppedFiles files;
  const QString missing = QDir::tempPath() + Q("/kelvora-no-such-file");
  const struct {
    QStringList arguments;  // after the program's name
    std::optional<int> exitCode;
    const char* output;  // a part of what goes to standard output
    const char* errors;  // a part of what goes to standard error
    QString file;        // the file opened
  } cases[] = {
      {{}, std::nullopt, "", "", QString()},
      {{files.plain}, std::nullopt, "", "", files.plain},
      {{files.plain, files.head}, std::nullopt, "", "one file at a time, 2 were given", QString()},
      {{missing}, std::nullopt, "", "kelvora-no-such-file: no such file", QString()},
      {{QDir::tempPath()}, std::nullopt, "", "a folder, not a file", QString()},
      {{Q("--help")}, 0, "Usage: kelvora [options] [FILE]", "", QString()},
      {{Q("--version")}, 0, "kelvora 1.0.0.1", "", QString()},
      {{Q("--no-such-option")}, 2, "", "Unknown option 'no-such-option'", QString()},
  };
  for (const auto& c : cases) {
    const StartRequest request = ParseCommandLine(QStringList{Q("kelvora")} + c.arguments);
    const std::string what = c.arguments.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(request.exitCode, c.exitCode) << what;
    // Searching for an empty string succeeds at position 0, so "" in the table accepts whatever
    // was written to standard output.
    EXPECT_NE(request.output.find(c.output), std::string::npos) << what << ": " << request.output;
    EXPECT_NE(request.errors.find(c.errors), std::string::npos) << what << ": " << request.errors;
    // An empty expected text would match any message in the search above, so this line makes sure
    // errors are present exactly when the case names one.
    EXPECT_EQ(request.errors.empty(), *c.errors == '\0') << what;
    EXPECT_EQ(QString::fromStdString(request.file), c.file) << what;
  }
}

}  // namespace
}  // namespace kelvora::test
