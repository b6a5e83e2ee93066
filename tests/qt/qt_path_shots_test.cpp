// Pictures of the window and its boxes along the paths a user takes, made in folders whose names
// stay the same from run to run, so that two builds of one tree draw the same pixels and a change
// of look shows in a comparison of the pictures (compare -metric AE).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest/QTest>
#include <functional>

#include "res/resource.h"
#include "tests/qt/qt_test_support.h"
#include "window/qt/qt_strings.h"

namespace kelvora::test {
namespace {

QString Q(const char* text) {
  return QString::fromUtf8(text);
}

// The same bytes every run.
QByteArray Pattern(int size) {
  // The step of 13 alone would repeat after 256 bytes; i / 509 adds one more at each 509th byte,
  // so later blocks differ from earlier ones. Byte 509 is (6617 + 1) % 256 = 218. A part written
  // twice or in the wrong order therefore shows when the joined file is compared.
  QByteArray bytes(size, '\0');
  for (int i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 13 + i / 509) % 256);
  }
  return bytes;
}

// Gives each test a folder of its own, named after the test, so the paths visible in the pictures
// are fixed. Tests write their sources there, queue the chooser's answers, then drive the window
// with Click and ShotOfBox.
class QtPathShots : public QtFrontEnd {
 protected:
  void SetUp() override {
    const QString name = Q(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The macro must expand to a string literal, as it is joined to "/files/" by the compiler.
    m_dir = Q(KELVORA_SCREENSHOT_DIR "/files/") + name;
    // Files left by a run that was broken off would change the path: an old report.d01, for one,
    // brings up a replace question where the test expects another box.
    QDir(m_dir).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(m_dir));
    // The whole path is looked at, so a dot in the screenshot folder's own path skips the test
    // too. A skip in SetUp keeps the test body from running, but TearDown still removes the
    // folder.
    if (m_dir.contains(QLatin1Char('.'))) {
      GTEST_SKIP() << "names are cut at the path's first '.'";
    }
  }
  // The folder is removed last, after the base class has finished with the front end. The pictures
  // are saved outside it and stay for comparison.
  void TearDown() override {
    QtFrontEnd::TearDown();
    QDir(m_dir).removeRecursively();
  }

  [[nodiscard]] QString PathOf(const char* name) const {
    return m_dir + QLatin1Char('/') + Q(name);
  }

  // An existing file is truncated. A failed assertion returns from this function only; the calling
  // test goes on and fails later as well.
  void Write(const char* name, const QByteArray& bytes) const {
    QFile file(PathOf(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }

  // The enabled check turns a click that would do nothing into a failure naming the control's id.
  static void Click(CDialog& dialog, int id) {
    QWidget* widget = Screen().ControlWidget(dialog, id);
    ASSERT_NE(widget, nullptr) << id;
    ASSERT_TRUE(widget->isEnabled()) << id;
    QTest::mouseClick(widget, Qt::LeftButton);
  }

  // Runs `trigger`, which shows a message box; takes its picture as `name`, then answers it
  // with `answer` (its default button when none).
  static QString ShotOfBox(const std::function<void()>& trigger, const char* name,
                           QMessageBox::StandardButton answer = QMessageBox::NoButton) {
    // Copied out before the box is answered, since the box need not outlive its answer.
    QString text;
    OpenModal(trigger, [&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      text = box->text();
      SaveScreenshot(box, Q(name));
      // Gives null when the box has no such button, and for NoButton, where the default button is
      // taken instead.
      QAbstractButton* button = box->button(answer);
      if (answer == QMessageBox::NoButton) {
        button = box->defaultButton();
      }
      // With no button to press the box is still closed; otherwise `trigger` would never return
      // and the test would hang.
      if (button == nullptr) {
        box->accept();
      } else {
        button->click();
      }
    });
    return text;
  }

  QString m_dir;
};

TEST_F(QtPathShots, SplitChosenRefusedAndDone) {
  // At the 100 KB preset, counting 1024 bytes to a KB, 300000 / 102400 is about 2.93, hence the 3
  // parts looked for in the last box.
  Write("report.doc", Pattern(300000));
  Screen().chooserAnswers = {ToBytes(PathOf("report.doc"))};
  RunApplication([&](CDialog& dialog, QWidget* window) {
    Click(dialog, IDC_SPLIT_BROWSE);
    Click(dialog, IDC_PRESET_100KB);
    SaveScreenshot(window, Q("path-split-chosen"));
    // A head-part name of another extension is refused.
    dialog.SetDlgItemText(IDC_SPLIT_OUTPUT, ToBytes(PathOf("report.txt")));
    ShotOfBox([&] { Click(dialog, IDC_SPLIT_GO); }, "path-split-extension-rule");
    dialog.SetDlgItemText(IDC_SPLIT_OUTPUT, ToBytes(PathOf("report.dlv")));
    // A file under the name of a coming part brings up the replace question. It is answered No,
    // and the file is removed before the next attempt so that this one runs through to the done
    // box.
    Write("report.d01", QByteArray("an older part"));
    ShotOfBox([&] { Click(dialog, IDC_SPLIT_GO); }, "path-split-replace", QMessageBox::No);
    QFile::remove(PathOf("report.d01"));
    const QString done = ShotOfBox([&] { Click(dialog, IDC_SPLIT_GO); }, "path-split-done");
    // Only the end is compared. Spelling and the trailing space must match the program's text
    // exactly, so a change on one side needs the same change on the other.
    EXPECT_TRUE(done.endsWith(Q(" splitted sucessfully into 3 parts (files). ")))
        << done.toStdString();
    SaveScreenshot(window, Q("path-split-after"));
    Click(dialog, IDC_EXIT_BUTTON);
  });
}

TEST_F(QtPathShots, SplitOfASmallSourceAndATooSmallOne) {
  Write("small.bin", Pattern(5000));
  Write("tiny.bin", Pattern(4095));
  // Answers are used up in order, one for each Browse click: first the source that is accepted,
  // then the one that is refused.
  Screen().chooserAnswers = {ToBytes(PathOf("small.bin")), ToBytes(PathOf("tiny.bin"))};
  RunApplication([&](CDialog& dialog, QWidget* window) {
    Click(dialog, IDC_SPLIT_BROWSE);
    SaveScreenshot(window, Q("path-split-small"));
    ShotOfBox([&] { Click(dialog, IDC_SPLIT_BROWSE); }, "path-split-too-small");
    SaveScreenshot(window, Q("path-split-emptied"));
    Click(dialog, IDC_EXIT_BUTTON);
  });
}

TEST_F(QtPathShots, JoinShownMissingInvalidAndDone) {
  Write("photo.jpg", Pattern(254800));
  Screen().chooserAnswers = {ToBytes(PathOf("photo.jpg"))};
  RunApplication([&](CDialog& dialog, QWidget* window) {
    // The set, split from the window.
    Click(dialog, IDC_SPLIT_BROWSE);
    Click(dialog, IDC_PRESET_100KB);
    ShotOfBox([&] { Click(dialog, IDC_SPLIT_GO); }, "path-join-split-first");
    // Moves the source away so that the join can write photo.jpg without asking whether to replace
    // it.
    ASSERT_TRUE(QFile::rename(PathOf("photo.jpg"), PathOf("original.jpg")));

    Screen().chooserAnswers = {ToBytes(PathOf("photo.dlv"))};
    Click(dialog, IDC_JOIN_BROWSE);
    SaveScreenshot(window, Q("path-join-shown"));
    ShotOfBox([&] { Click(dialog, IDC_JOIN_GO); }, "path-join-done");

    // Taking one part away leaves the set incomplete when its head part is chosen again. The part
    // is put back before the recheck, which then finds the set whole.
    ASSERT_TRUE(QFile::rename(PathOf("photo.d01"), PathOf("kept.d01")));
    Screen().chooserAnswers = {ToBytes(PathOf("photo.dlv"))};
    ShotOfBox([&] { Click(dialog, IDC_JOIN_BROWSE); }, "path-join-missing");
    SaveScreenshot(window, Q("path-join-missing-panel"));
    ASSERT_TRUE(QFile::rename(PathOf("kept.d01"), PathOf("photo.d01")));
    ShotOfBox([&] { Click(dialog, IDC_RECHECK); }, "path-join-recheck");

    // The first join has written photo.jpg, so a second one asks before replacing it.
    ShotOfBox([&] { Click(dialog, IDC_JOIN_GO); }, "path-join-replace", QMessageBox::No);

    Write("notes.txt", Pattern(5000));
    Screen().chooserAnswers = {ToBytes(PathOf("notes.txt"))};
    ShotOfBox([&] { Click(dialog, IDC_JOIN_BROWSE); }, "path-join-invalid");
    SaveScreenshot(window, Q("path-join-invalid-panel"));
    Click(dialog, IDC_EXIT_BUTTON);
  });
}

// The paths beyond a part set: the offer of numbered pieces after each refusal, the pieces'
// success box, and another tool's set in the join panel.
TEST_F(QtPathShots, PiecesOfferedWrittenAndJoined) {
  Write("mail.doc", Pattern(600000));
  QFile large(PathOf("disk.img"));
  ASSERT_TRUE(large.open(QIODevice::WriteOnly));
  // 9 bytes below 2^32. Setting the length instead of writing data keeps the test quick and the
  // disk nearly unused.
  ASSERT_TRUE(large.resize(4294967287LL));  // sparse
  large.close();
  Screen().chooserAnswers = {ToBytes(PathOf("disk.img")), ToBytes(PathOf("mail.doc"))};
  RunApplication([&](CDialog& dialog, QWidget* window) {
    const QString tooLarge = ShotOfBox([&] { Click(dialog, IDC_SPLIT_BROWSE); },
                                       "path-pieces-too-large-offer", QMessageBox::No);
    EXPECT_TRUE(tooLarge.startsWith(Q("Selected File is too large."))) << tooLarge.toStdString();
    SaveScreenshot(window, Q("path-pieces-too-large-no"));

    Click(dialog, IDC_SPLIT_BROWSE);
    Click(dialog, IDC_CUSTOM_SIZE);
    // 600000 / 4096 is about 146.5, so 147 files are needed. That is over the limit of 100, and
    // the numbered pieces are offered instead.
    dialog.SetDlgItemText(IDC_SIZE_KB, "4");
    const QString offer = ShotOfBox([&] { Click(dialog, IDC_SPLIT_GO); },
                                    "path-pieces-too-many-offer", QMessageBox::No);
    EXPECT_TRUE(offer.startsWith(Q("Number of Output files shouldnt exceed 100\n\n")));
    // The offer answered Yes; then the box that says the pieces were written, whenever the
    // split has ended.
    const std::vector<SeenBox> seen =
        AnswerEachBox([&] { Click(dialog, IDC_SPLIT_GO); },
                      [](QMessageBox* box) {
                        // The offer is told from the closing box by its Yes button, so one handler
                        // can answer both in whichever order they come.
                        if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
                          yes->click();
                          return;
                        }
                        SaveScreenshot(box, Q("path-pieces-done"));
                        box->accept();
                      });
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_TRUE(QFile::exists(PathOf("mail.doc.147")));
    ASSERT_TRUE(QFile::rename(PathOf("mail.doc"), PathOf("original.doc")));

    // A piece from inside the set is chosen, not the first, and the set must still be found from
    // it.
    Screen().chooserAnswers = {ToBytes(PathOf("mail.doc.002"))};
    Click(dialog, IDC_JOIN_BROWSE);
    SaveScreenshot(window, Q("path-pieces-join-shown"));
    ShotOfBox([&] { Click(dialog, IDC_JOIN_GO); }, "path-pieces-joined");
    Click(dialog, IDC_EXIT_BUTTON);
  });
  QFile joined(PathOf("mail.doc"));
  ASSERT_TRUE(joined.open(QIODevice::ReadOnly));
  // Compared inside EXPECT_TRUE so that a failure does not print 600000 bytes.
  EXPECT_TRUE(joined.readAll() == Pattern(600000));
}

}  // namespace
}  // namespace kelvora::test
