// A whole split and a whole join done in the real window, as a user does them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>
#include <vector>

#include "app/messages.h"
#include "engine/ops/checked_split.h"
#include "engine/ops/split.h"
#include "res/resource.h"
#include "tests/qt/qt_test_support.h"
#include "window/qt/qt_strings.h"

namespace kelvora::test {
namespace {

QString Q(const char* text) {
  return QString::fromUtf8(text);
}

// Records the position a progress bar shows each time it is painted.
class PaintedPositions : public QObject {
 public:
  // The bar must outlive this object, because the destructor takes the filter off it again.
  explicit PaintedPositions(QProgressBar* bar) : m_bar(bar) { bar->installEventFilter(this); }
  ~PaintedPositions() override { m_bar->removeEventFilter(this); }
  std::vector<int> positions;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_bar && event->type() == QEvent::Paint) {
      // A filter sees the event before the bar does, so this is the value about to be drawn.
      positions.push_back(m_bar->value());
    }
    // False passes the event on; true would swallow the paint and leave the bar undrawn.
    return false;
  }

 private:
  QProgressBar* m_bar;
};

QByteArray Pattern(int size) {
  QByteArray bytes(size, '\0');
  for (int i = 0; i < size; ++i) {
    // The i * 7 term alone would repeat every 256 bytes, and a 100 KB part is a multiple of that,
    // so swapped parts would look alike. The i / 251 term breaks the repetition: byte 0 is 0, byte
    // 102400 is 407 % 256 = 151 and byte 204800 is 815 % 256 = 47.
    bytes[i] = static_cast<char>((i * 7 + i / 251) % 256);
  }
  return bytes;
}

// Writes `bytes` as the file at `path`.
void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

class QtWorkflow : public QtFrontEnd {
 protected:
  // The click is handled before this returns, so a click that opens a message box blocks until the
  // box is closed. Such clicks therefore go through AnswerMessageBox, AnswerEachBox or a WhenModal
  // armed beforehand.
  static void Click(CDialog& dialog, int id) {
    QWidget* widget = Screen().ControlWidget(dialog, id);
    ASSERT_NE(widget, nullptr) << id;
    ASSERT_TRUE(widget->isEnabled()) << id;
    QTest::mouseClick(widget, Qt::LeftButton);
  }
  static QString Shown(CDialog& dialog, int id) {
    return WidgetText(Screen().ControlWidget(dialog, id));
  }
};

TEST_F(QtWorkflow, SplitAFileAndJoinItBackFromTheWindow) {
  QTemporaryDir dir(QDir::tempPath() + Q("/kelvora-workflow-XXXXXX"));
  ASSERT_TRUE(dir.isValid());
  ASSERT_FALSE(dir.path().contains(QLatin1Char('.'))) << "names are cut at the path's first '.'";
  const QString source = dir.filePath(Q("data.bin"));
  const QString head = dir.filePath(Q("data.dlv"));
  // The non-ASCII letter takes the name through key events, the dialog's byte strings and the file
  // system.
  const QString rebuilt = dir.filePath(Q("rebuilt-\u00e4.bin"));
  const QByteArray original = Pattern(300000);
  WriteBytes(source, original);
  // Used up in order: the first choice of the source, its second choice after the split, then the
  // head part for the join.
  Screen().chooserAnswers = {ToBytes(source), ToBytes(source), ToBytes(head)};

  RunApplication([&](CDialog& dialog, QWidget* window) {
    // Split: choose the source, the 100 KB preset, and go.
    Click(dialog, IDC_SPLIT_BROWSE);
    EXPECT_EQ(Shown(dialog, IDC_SOURCE_PATH), source);
    // 300000 / 1024 = 292.97.
    EXPECT_EQ(Shown(dialog, IDC_SOURCE_SIZE), Q("292.97 KB"));
    EXPECT_EQ(Shown(dialog, IDC_SPLIT_OUTPUT), head);
    Click(dialog, IDC_PRESET_100KB);
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(Screen().ControlWidget(dialog, IDC_PRESET_100KB))
                    ->isChecked());
    // The preset stands for 102400 bytes: two full parts hold 204800, and the remaining 95200
    // bytes need a third.
    EXPECT_EQ(Shown(dialog, IDC_PART_COUNT), Q("3"));

    auto* bar = qobject_cast<QProgressBar*>(Screen().ControlWidget(dialog, IDC_SPLIT_PROGRESS));
    ASSERT_NE(bar, nullptr);
    // Installed before the click, since the whole split runs inside it.
    PaintedPositions painted(bar);
    const SeenBox done = AnswerMessageBox([&] { Click(dialog, IDC_SPLIT_GO); },
                                          [&] { EXPECT_EQ(bar->value(), 100); });
    EXPECT_EQ(done.text, ToQString(SplitDoneMessage(ToBytes(source), 3)));
    EXPECT_EQ(done.icon, QMessageBox::NoIcon);
    // The bar stands at 100 while the box is up and is back at 0 once the box has been answered.
    EXPECT_EQ(bar->value(), 0);
    // The bar was drawn while the split ran, not only once it had ended.
    EXPECT_TRUE(std::any_of(painted.positions.begin(), painted.positions.end(),
                            [](int p) { return p > 0 && p < 100; }))
        << "painted " << painted.positions.size() << " times";
    // The head counts as the first part and the numbering starts at the second, so three parts end
    // at d02.
    for (const char* part : {"data.dlv", "data.d01", "data.d02"}) {
      EXPECT_TRUE(QFile::exists(dir.filePath(Q(part)))) << part;
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(Q("data.d03"))));

    // The same source again: the last preset is applied again.
    Click(dialog, IDC_SPLIT_BROWSE);
    EXPECT_EQ(Shown(dialog, IDC_PART_COUNT), Q("3"));

    // Join: choose the head part, see the set, type another output path, and go.
    Click(dialog, IDC_JOIN_BROWSE);
    EXPECT_EQ(Shown(dialog, IDC_SET_PATH), head);
    EXPECT_EQ(Shown(dialog, IDC_SET_COUNT), Q("3"));
    EXPECT_EQ(Shown(dialog, IDC_FOUND_COUNT), Q("3"));
    EXPECT_EQ(Shown(dialog, IDC_ORIGINAL_SIZE), Q("292.97 KB"));
    EXPECT_EQ(Shown(dialog, IDC_SET_PART_SIZE), Q("100.00 KB"));
    // The path offered is that of the source, which still exists. Typing another one below makes
    // sure that the file compared at the end was written by the join.
    EXPECT_EQ(Shown(dialog, IDC_JOIN_OUTPUT), source);
    SaveScreenshot(window, Q("join"));

    auto* output = qobject_cast<QLineEdit*>(Screen().ControlWidget(dialog, IDC_JOIN_OUTPUT));
    ASSERT_NE(output, nullptr);
    output->setFocus();
    output->selectAll();
    TypeText(output, rebuilt);
    // Checks the dialog's own view of the text, not only what the edit widget displays.
    EXPECT_EQ(dialog.GetDlgItemText(IDC_JOIN_OUTPUT), ToBytes(rebuilt));
    const SeenBox joined = AnswerMessageBox([&] { Click(dialog, IDC_JOIN_GO); });
    EXPECT_EQ(joined.text, Q("3 files successfully joined"));

    Click(dialog, IDC_EXIT_BUTTON);
  });

  QFile result(rebuilt);
  ASSERT_TRUE(result.open(QIODevice::ReadOnly));
  // Compared inside EXPECT_TRUE so that a failure does not print both 300000-byte arrays.
  EXPECT_TRUE(result.readAll() == original) << "the rebuilt file differs from the source";
}

TEST_F(QtWorkflow, AMissingPartIsReportedAndFoundAgainByReCheck) {
  QTemporaryDir dir(QDir::tempPath() + Q("/kelvora-workflow-XXXXXX"));
  ASSERT_TRUE(dir.isValid());
  const QString source = dir.filePath(Q("set.bin"));
  const QString head = dir.filePath(Q("set.dlv"));
  const QString middle = dir.filePath(Q("set.d01"));
  const QString aside = dir.filePath(Q("aside"));
  QFile file(source);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Two full parts of 102400 bytes and a last one of 50000.
  ASSERT_EQ(file.write(Pattern(254800)), 254800);
  file.close();
  struct : ProgressSink {
    void SetPosition(int) override {}
  } ignored;
  // The set is made by calling the engine directly, so the window under test starts with no split
  // behind it.
  ASSERT_EQ(SplitFile(ToBytes(source), ToBytes(head), 254800, 102400, 3, ignored).outcome,
            SplitOutcome::SplitDone);
  // Moved aside rather than deleted, because the same part has to come back for the re-check.
  ASSERT_TRUE(QFile::rename(middle, aside));
  // One answer is enough: the re-check looks again at the set already chosen and must not ask for
  // a file.
  Screen().chooserAnswers = {ToBytes(head)};

  RunApplication([&](CDialog& dialog, QWidget*) {
    // Choosing the head part is enough to raise the warning; no join has been started yet.
    const SeenBox missing = AnswerMessageBox([&] { Click(dialog, IDC_JOIN_BROWSE); });
    EXPECT_EQ(missing.text, ToQString(PartsMissingMessage(1, ToBytes(source))));
    EXPECT_EQ(missing.icon, QMessageBox::Warning);
    EXPECT_EQ(Shown(dialog, IDC_SET_COUNT), Q("3"));
    EXPECT_EQ(Shown(dialog, IDC_FOUND_COUNT), Q("2"));
    EXPECT_EQ(Shown(dialog, IDC_JOIN_STATUS), Q("File(s) Missing.Cannot build original file."));
    EXPECT_FALSE(Screen().ControlWidget(dialog, IDC_JOIN_GO)->isEnabled());
    EXPECT_FALSE(Screen().ControlWidget(dialog, IDC_JOIN_OUTPUT)->isEnabled());

    ASSERT_TRUE(QFile::rename(aside, middle));
    const SeenBox found = AnswerMessageBox([&] { Click(dialog, IDC_RECHECK); });
    EXPECT_EQ(found.text, Q("All files found.Click on JOIN IT to join the files"));
    EXPECT_EQ(found.icon, QMessageBox::NoIcon);
    EXPECT_EQ(Shown(dialog, IDC_FOUND_COUNT), Q("3"));
    // 254800 / 1024 = 248.83.
    EXPECT_EQ(Shown(dialog, IDC_ORIGINAL_SIZE), Q("248.83 KB"));
    EXPECT_EQ(Shown(dialog, IDC_SET_PART_SIZE), Q("100.00 KB"));
    EXPECT_TRUE(Screen().ControlWidget(dialog, IDC_JOIN_GO)->isEnabled());
    // With no copy running, Escape closes the main dialog, which ends the run.
    PressKey(Qt::Key_Escape);
  });
}

TEST_F(QtWorkflow, EscapeDuringASplitAsksToStopAndYesLeavesNothingBehind) {
  QTemporaryDir dir(QDir::tempPath() + Q("/kelvora-stop-XXXXXX"));
  ASSERT_TRUE(dir.isValid());
  ASSERT_FALSE(dir.path().contains(QLatin1Char('.')));
  const QString source = dir.filePath(Q("big.bin"));
  QFile file(source);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Mostly holes, so quick to make, with a block of data every 40 MiB: a copy that skips the
  // holes still copies 400 MiB, which spans many screen frames even on a fast idle machine, and
  // the window takes the Escape in one of them.
  ASSERT_TRUE(file.resize(4000LL * 1024 * 1024));
  const QByteArray block(4 * 1024 * 1024, 'k');
  // Offsets 0, 40, up to 3960 MiB give 100 blocks of 4 MiB, the 400 MiB of real data.
  for (qint64 at = 0; at < file.size(); at += 40LL * 1024 * 1024) {
    ASSERT_TRUE(file.seek(at));
    ASSERT_EQ(file.write(block), block.size());
  }
  file.close();
  Screen().chooserAnswers = {ToBytes(source)};

  RunApplication([&](CDialog& dialog, QWidget* window) {
    Click(dialog, IDC_SPLIT_BROWSE);
    Click(dialog, IDC_CUSTOM_SIZE);
    auto* size = qobject_cast<QLineEdit*>(Screen().ControlWidget(dialog, IDC_SIZE_KB));
    ASSERT_NE(size, nullptr);
    size->setFocus();
    size->selectAll();
    TypeText(size, Q("42000"));
    // 4000 MiB is 4096000 KB, and 4096000 / 42000 = 97.5, rounded up to 98.
    ASSERT_EQ(Shown(dialog, IDC_PART_COUNT), Q("98"));
    auto* bar = qobject_cast<QProgressBar*>(Screen().ControlWidget(dialog, IDC_SPLIT_PROGRESS));
    ASSERT_NE(bar, nullptr);
    // Escape as soon as the copy has moved the bar, as a user presses it.
    bool escaped = false;
    QTimer presser;
    presser.setInterval(1);
    QObject::connect(&presser, &QTimer::timeout, [&] {
      // The timer keeps firing while the question is on show and the bar may still be above zero,
      // so the flag limits it to a single Escape.
      if (!escaped && bar->value() > 0) {
        escaped = true;
        QTest::keyClick(window, Qt::Key_Escape);
      }
    });
    presser.start();
    QString asked;
    // Armed before the split starts. The main dialog is the modal window at this point, so the
    // next one above it is the question.
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      asked = box->text();
      // A box without a Yes button, such as one reporting that the split is done, is accepted so
      // that the run can go on; the comparison of the text below then fails instead of the test
      // hanging.
      if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
        EXPECT_EQ(box->standardButton(box->defaultButton()), QMessageBox::No);
        yes->click();
      } else {
        box->accept();
      }
    });
    Click(dialog, IDC_SPLIT_GO);
    presser.stop();

    EXPECT_TRUE(escaped);
    EXPECT_EQ(asked, Q("Stop?"));
    EXPECT_FALSE(dialog.IsEnded()) << "Escape during a copy does not close the dialog";
    EXPECT_EQ(bar->value(), 0);
    // The source must be the only file listed, so parts already written when the copy was stopped
    // have to be gone.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{Q("big.bin")});
    EXPECT_TRUE(Screen().ControlWidget(dialog, IDC_SPLIT_GO)->isEnabled());
    Click(dialog, IDC_EXIT_BUTTON);
  });
}

TEST_F(QtWorkflow, ADamagedPartIsRepairedFromTheRecoveryPartsAndTheSetJoined) {
  QTemporaryDir dir(QDir::tempPath() + Q("/kelvora-repair-XXXXXX"));
  ASSERT_TRUE(dir.isValid());
  ASSERT_FALSE(dir.path().contains(QLatin1Char('.')));
  const QString source = dir.filePath(Q("report.doc"));
  const QString head = dir.filePath(Q("report.dlv"));
  const QString middle = dir.filePath(Q("report.d01"));
  const QByteArray original = Pattern(254800);
  WriteBytes(source, original);
  struct : ProgressSink {
    void SetPosition(int) override {}
  } ignored;
  ASSERT_EQ(
      SplitWithChecksums(ToBytes(source), ToBytes(head), 254800, 102400, 3, 1, ignored).outcome,
      IntegrityOutcome::Written);
  // With the source gone, the file read at the end can only come from the join.
  ASSERT_TRUE(QFile::remove(source));
  QFile part(middle);
  ASSERT_TRUE(part.open(QIODevice::ReadWrite));
  QByteArray bytes = part.readAll();
  // Inverting the bits is certain to change the byte and keeps the part's length, so the damage
  // shows in the contents alone.
  bytes[5000] = static_cast<char>(~bytes[5000]);
  // readAll left the position at the end; without the seek the bytes would be appended.
  ASSERT_TRUE(part.seek(0));
  ASSERT_EQ(part.write(bytes), bytes.size());
  part.close();
  Screen().chooserAnswers = {ToBytes(head)};

  RunApplication([&](CDialog& dialog, QWidget*) {
    Click(dialog, IDC_JOIN_BROWSE);
    ASSERT_EQ(Shown(dialog, IDC_JOIN_OUTPUT), source);
    auto* bar = qobject_cast<QProgressBar*>(Screen().ControlWidget(dialog, IDC_JOIN_PROGRESS));
    ASSERT_NE(bar, nullptr);
    PaintedPositions painted(bar);
    // The offer, answered Yes; then the box that says the set was joined.
    const std::vector<SeenBox> seen =
        AnswerEachBox([&] { Click(dialog, IDC_JOIN_GO); },
                      [](QMessageBox* box) {
                        // The Yes button tells the two boxes apart: the repair offer has one, the
                        // closing message does not.
                        QAbstractButton* yes = box->button(QMessageBox::Yes);
                        if (yes == nullptr) {
                          box->accept();
                          return;
                        }
                        EXPECT_EQ(box->standardButton(box->defaultButton()), QMessageBox::No);
                        SaveScreenshot(box, Q("repair-offer"));
                        yes->click();
                      });

    // An ASSERT, because both entries are indexed below.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text,
              middle + Q(" is damaged: it differs from its checksum in ") +
                  dir.filePath(Q("report.sha256")) +
                  Q(".\nThe original file was not built.\n\nThe recovery files can rebuild the "
                    "damaged or missing files.\nRepair them and build the original file?"));
    EXPECT_EQ(seen[0].icon, QMessageBox::Warning);
    EXPECT_EQ(seen[1].text, Q("3 files successfully joined"));
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(std::any_of(painted.positions.begin(), painted.positions.end(),
                            [](int p) { return p > 0 && p < 100; }))
        << "painted " << painted.positions.size() << " times";
    Click(dialog, IDC_EXIT_BUTTON);
  });

  QFile result(source);
  ASSERT_TRUE(result.open(QIODevice::ReadOnly));
  EXPECT_TRUE(result.readAll() == original) << "the joined file differs from the source";
  ASSERT_TRUE(part.open(QIODevice::ReadOnly));
  // A second inversion restores the byte, so `bytes` again holds the part as it was before the
  // damage.
  bytes[5000] = static_cast<char>(~bytes[5000]);
  EXPECT_TRUE(part.readAll() == bytes) << "the damaged part was not repaired";
}

}  // namespace
}  // namespace kelvora::test
