/*
 * Runs the window layer's dialogs, message boxes and file chooser on Qt. They share m_windows, a
 * stack of open dialog windows: a modal run pushes its window and takes it off once the dialog has
 * ended, and the top entry serves as owner where no other is found. While a handler is at work, a
 * dialog window calls PaintNow, which raises m_busy for as long as it processes events. During
 * that time the event filter lets painting through, drops user input and notes Escape for the top
 * window.
 */
#include "window/qt/qt_screen.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>
#include <QUrl>
#include <QWindow>
#include <algorithm>

#include "window/qt/dialog_accessibility.h"
#include "window/qt/dialog_units.h"
#include "window/qt/dialog_window.h"
#include "window/qt/icon_pixmap.h"
#include "window/qt/qt_strings.h"
#include "window/wnd.h"

namespace kelvora {

namespace {

// Bits 4 to 7 of the type choose the icon; the button bits below them are masked off, so 0x34
// becomes 0x30, a warning.
QMessageBox::Icon MessageBoxIcon(unsigned type) {
  switch (type & 0xF0) {
    case 0x10:
      return QMessageBox::Critical;
    case 0x20:
      return QMessageBox::Question;
    case 0x30:
      return QMessageBox::Warning;
    case 0x40:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

// Gives the activation back to the owner of a modal window that has closed, as the window
// manager would.
void Reactivate(QWidget* owner) {
  if (owner != nullptr && owner->isVisible()) {
    owner->activateWindow();
  }
}

}  // namespace

CQtScreen::CQtScreen() {
  LoadDialogFonts();
  InstallDialogAccessibility();
}

CQtScreen::~CQtScreen() = default;

CDialogWindow* CQtScreen::Find(const CDialog* dialog) const {
  const auto found =
      std::find_if(m_windows.begin(), m_windows.end(),
                   [dialog](const CDialogWindow* w) { return &w->Dialog() == dialog; });
  return found == m_windows.end() ? nullptr : *found;
}

QWidget* CQtScreen::WindowOf(const CDialog* dialog) const {
  return Find(dialog);
}

QWidget* CQtScreen::ControlWidget(const CDialog& dialog, int id) const {
  const CDialogWindow* window = Find(&dialog);
  return window == nullptr ? nullptr : window->ControlWidget(id);
}

int CQtScreen::RunModal(CDialog& dialog) {
  // A dialog that has already ended gets no window; its result is returned at once.
  if (dialog.IsEnded()) {
    return dialog.Result();
  }
  // Modal to the parent's window, or to the innermost open window when there is no parent.
  QWidget* owner = dialog.Parent() != nullptr ? WindowOf(dialog.Parent()) : nullptr;
  // This also covers a parent that has no open window. With m_windows empty the owner stays null
  // and the new window stands alone.
  if (owner == nullptr && !m_windows.empty()) {
    owner = m_windows.back();
  }
  // The window lives in this stack frame and m_windows holds a bare pointer to it, so the entry
  // must be erased before the function returns. The constructor makes the window the dialog's view
  // and the destructor clears that again, so changes in the layer reach the widgets only during
  // the run.
  CDialogWindow window(dialog, *this, owner);
  m_windows.push_back(&window);
  window.show();
  window.activateWindow();
  window.raise();
  window.FocusChanged(dialog.GetFocus());
  window.MirrorIconic();
  // Posted input goes in last, when the window is shown and has its focus. If it ends the dialog,
  // the loop below is not entered.
  window.DeliverPosted();

  // The loop ends as soon as the dialog has ended, whichever input or handler ended it.
  QEventLoop loop;
  while (!dialog.IsEnded()) {
    // Each pass sleeps until events arrive, handles them and then tests the dialog again. A nested
    // modal run started by a handler loops inside this call.
    loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::EventLoopExec |
                       QEventLoop::DialogExec);
  }
  window.hide();
  // The entry goes before the owner is activated, so that m_windows.back() no longer names a
  // closed window.
  m_windows.erase(std::find(m_windows.begin(), m_windows.end(), &window));
  Reactivate(owner);
  return dialog.Result();
}

void CQtScreen::PaintNow() {
  // The outermost call installs the filter and removes it again; a call made while events are
  // being processed only takes m_busy from 1 to 2 and back. On the application object the filter
  // sees an event before its target does.
  if (m_busy == 0) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ++m_busy;
  // This handles what is pending and returns without waiting for more, so the handler at work can
  // carry on.
  QCoreApplication::processEvents();
  --m_busy;
  if (m_busy == 0) {
    QCoreApplication::instance()->removeEventFilter(this);
  }
}

bool CQtScreen::eventFilter(QObject* watched, QEvent* event) {
  if (m_busy == 0) {
    return false;
  }
  switch (event->type()) {
    case QEvent::KeyPress: {
      // A key reaches the window first, then the widget with the focus; either is taken.
      const auto* key = static_cast<const QKeyEvent*>(event);
      const auto* widget = qobject_cast<const QWidget*>(watched);
      const auto* window = qobject_cast<const QWindow*>(watched);
      // Repeats of a held key are skipped. The press must belong to the innermost window, matched
      // either as a widget's top-level window or as the native window handle. Only a flag is set
      // here; PaintAndTakeStopRequest passes it to the dialog after PaintNow has returned, not
      // from inside event delivery.
      if (key->key() == Qt::Key_Escape && !key->isAutoRepeat() && !m_windows.empty()) {
        CDialogWindow* innermost = m_windows.back();
        if ((widget != nullptr && widget->window() == innermost) ||
            (window != nullptr && window == innermost->windowHandle())) {
          innermost->NoteStopRequest();
        }
      }
      // Returning true drops the event for good: it is not queued for when the work is done.
      return true;
    }
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::InputMethod:
      return true;  // no input while an operation runs
    // Paint, timer and close events are among those that still reach their targets.
    default:
      return false;
  }
}

int CQtScreen::ShowMessageBox(const CDialog* owner, const std::string& caption,
                              const std::string& text, unsigned type) {
  QWidget* parent = owner != nullptr ? WindowOf(owner) : nullptr;
  if (parent == nullptr && !m_windows.empty()) {
    parent = m_windows.back();
  }
  const bool yesNo = (type & MB_TYPEMASK) == MB_YESNO;
  QMessageBox box(MessageBoxIcon(type), ToQString(caption), ToQString(text),
                  yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  if (yesNo) {
    // The type decides which button is the default, but Escape means No either way.
    box.setDefaultButton(DefaultAnswer(type) == IDNO ? QMessageBox::No : QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
  }
  const int answer = box.exec();
  Reactivate(parent);
  // A box with only an OK button answers IDOK however it was closed.
  if (!yesNo) {
    return IDOK;
  }
  return answer == QMessageBox::Yes ? IDYES : IDNO;
}

std::optional<std::string> CQtScreen::ChooseOpenFile(const std::string& initialName,
                                                     const std::string& initialFolder) {
  QWidget* parent = m_windows.empty() ? nullptr : m_windows.back();
  QFileDialog chooser(parent, QStringLiteral("Open"));
  // This option is set before the chooser's other properties because it decides which kind of
  // dialog they apply to.
  chooser.setOption(QFileDialog::DontUseNativeDialog, !m_desktopChooser);
  const QString folder = ToQString(initialFolder);
  // An empty, missing or non-directory folder falls back to the home folder.
  chooser.setDirectory(!folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath());
  chooser.setAcceptMode(QFileDialog::AcceptOpen);
  chooser.setFileMode(QFileDialog::AnyFile);  // a typed name need not exist
  chooser.setWindowModality(Qt::ApplicationModal);
  const QString allFiles = QStringLiteral("All files (*)");
  const QString name = ToQString(initialName);
  if (name.isEmpty() || name == QStringLiteral("*.*") || name == QStringLiteral("*")) {
    chooser.setNameFilters({allFiles});
  } else if (name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'))) {
    // A pattern becomes the first filter, with all files as the second: "*.DLV" gives "Head parts
    // (*.DLV)", since case is ignored, and "a?.txt" gives "Matching files (a?.txt)". A name
    // without wildcards, such as "a.dlv", is preselected instead.
    const QString label = name.compare(QStringLiteral("*.dlv"), Qt::CaseInsensitive) == 0
                              ? QStringLiteral("Head parts")
                              : QStringLiteral("Matching files");
    chooser.setNameFilters({QStringLiteral("%1 (%2)").arg(label, name), allFiles});
  } else {
    chooser.setNameFilters({allFiles});
    chooser.selectFile(name);
  }
  const int answer = chooser.exec();
  Reactivate(parent);
  if (answer != QDialog::Accepted || chooser.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  return ToBytes(QFileInfo(chooser.selectedFiles().constFirst()).absoluteFilePath());
}

bool CQtScreen::OpenHelpFile(const std::string& path, unsigned /*context*/) {
  // Desktop viewers open a file as a whole; there is no context number to pass on.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(path)));
}

ScreenRect CQtScreen::ClientRect(const CDialog& dialog) {
  const QWidget* window = WindowOf(&dialog);
  // A dialog with no open window gets an all-zero rectangle.
  if (window == nullptr) {
    return {};
  }
  return {0, 0, window->width(), window->height()};
}

void CQtScreen::EraseIconBackground(CDialog& /*dialog*/) {
  // The window manager draws minimised windows; there is no background of ours to erase.
}

void CQtScreen::DrawIcon(CDialog& dialog, int /*x*/, int /*y*/, int iconId) {
  // A minimised window shows as its icon, which the window manager places.
  if (QWidget* window = WindowOf(&dialog)) {
    // The icon is built anew here, so it includes sizes registered since the window was created.
    window->setWindowIcon(WindowIcon(iconId));
  }
}

}  // namespace kelvora
