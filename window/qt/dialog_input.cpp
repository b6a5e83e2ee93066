// The user's input to a dialog window: the dialog manager's keys, dropped files, the close box,
// minimising and the system menu, each passed to the window layer.
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "window/qt/dialog_style.h"
#include "window/qt/dialog_window.h"
#include "window/qt/qt_screen.h"
#include "window/qt/qt_strings.h"

namespace kelvora {

// Returns true when the key is consumed. False leaves it to the widget or to Qt, which is how
// ordinary typing reaches an edit box.
bool CDialogWindow::HandleKey(QKeyEvent* event) {
  // From the first key on, the control with the focus shows it.
  CDialogStyle::ShowKeyboardCues(this);
  // Shift and the keypad flag are left out, so Shift+Tab and the keypad's Enter still pass the
  // test for held modifiers below. It also means that Ctrl+Shift+Q counts as Ctrl+Q.
  const Qt::KeyboardModifiers held =
      event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  if (event->key() == Qt::Key_Space && held == Qt::AltModifier) {
    ShowSystemMenu(mapToGlobal(QPoint(0, 0)));
    return true;
  }
  if (event->key() == Qt::Key_Q && held == Qt::ControlModifier) {
    Dispatch([this] { m_dialog.UserKey(DialogKey::Quit); });
    return true;
  }
  // The two combinations above must be tested first, since any other key with Ctrl, Alt or Meta is
  // given back here.
  if (held != Qt::NoModifier) {
    return false;
  }
  const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
  std::optional<DialogKey> key;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      key = DialogKey::Enter;
      break;
    case Qt::Key_Escape:
      key = DialogKey::Escape;
      break;
    case Qt::Key_Tab:
      key = shift ? DialogKey::ShiftTab : DialogKey::Tab;
      break;
    // Qt usually reports Shift+Tab as Backtab, but may deliver Tab with Shift held; both forms end
    // up as ShiftTab.
    case Qt::Key_Backtab:
      key = DialogKey::ShiftTab;
      break;
    case Qt::Key_F1:
      // Shift+F1 leaves `key` empty and so goes back to the caller unhandled.
      if (!shift) {
        key = DialogKey::F1;
      }
      break;
    default:
      break;
  }
  if (!key) {
    return false;
  }
  // A focus move made for Tab or Shift+Tab is a keyboard one: the style then draws the frame.
  if (*key == DialogKey::Tab || *key == DialogKey::ShiftTab) {
    m_focusReason = *key == DialogKey::Tab ? Qt::TabFocusReason : Qt::BacktabFocusReason;
  }
  Dispatch([this, k = *key] { m_dialog.UserKey(k); });
  // The keyboard reason holds only for the dispatch above; later focus moves must not pass for Tab
  // moves.
  m_focusReason = Qt::OtherFocusReason;
  return true;
}

namespace {

// The one local file a drag carries; empty when it carries anything else.
QString DraggedFile(const QMimeData* data) {
  // Two files or a web address give an empty path, which HandleDrop treats as a drag that is not
  // its own.
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1 ||
      !data->urls().constFirst().isLocalFile()) {
    return {};
  }
  return data->urls().constFirst().toLocalFile();
}

}  // namespace

// Serves the window's own drag handlers and, through eventFilter, its child widgets. Enter and
// move events are only accepted, so that the drop may follow; the drop itself is what reaches the
// dialog.
bool CDialogWindow::HandleDrop(QObject* target, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) {
    return false;
  }
  // The enter and move events derive from QDropEvent, so one cast covers all three types.
  auto* drop = static_cast<QDropEvent*>(event);
  const QString path = DraggedFile(drop->mimeData());
  if (path.isEmpty() || m_screen.IsBusy() || m_dialog.IsEnded()) {
    return false;  // an edit box still takes dropped text
  }
  // A copy is reported whatever the source proposed, so that it does not take the drop for a move
  // and remove its file.
  drop->setDropAction(Qt::CopyAction);
  drop->accept();
  if (type == QEvent::Drop) {
    const auto* widget = static_cast<QWidget*>(target);
    // The position is relative to the widget under the cursor and is mapped to the window first.
    // Pixels then become dialog units, rounded down: with base units of 6 x 13, pixel (100, 50)
    // gives 400 / 6 = 66 and 400 / 13 = 30. The lower bound of 1 prevents a division by zero.
    const QPoint at = widget->mapTo(this, drop->position().toPoint());
    const DropPoint point{at.x() * 4 / std::max(1, m_baseUnits.width()),
                          at.y() * 8 / std::max(1, m_baseUnits.height())};
    Dispatch([this, point, bytes = ToBytes(path)] { m_dialog.UserDropFile(point, bytes); });
  }
  return true;
}

void CDialogWindow::dragEnterEvent(QDragEnterEvent* event) {
  HandleDrop(this, event);
}

void CDialogWindow::dragMoveEvent(QDragMoveEvent* event) {
  HandleDrop(this, event);
}

void CDialogWindow::dropEvent(QDropEvent* event) {
  HandleDrop(this, event);
}

// Sees events before the watched widget does, so Enter or Tab can be taken before a button or edit
// box acts on it.
bool CDialogWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint) {
    m_lastPainted = watched;
  }
  // The window's own drag events are left to its drag and drop handlers.
  if (watched != this && HandleDrop(watched, event)) {
    return true;
  }
  if (event->type() == QEvent::KeyPress) {
    if (HandleKey(static_cast<QKeyEvent*>(event))) {
      return true;
    }
  } else if (event->type() == QEvent::FocusIn && !m_settingFocus) {
    const int id = IdOf(watched);
    // A widget without a control id of its own is not reported, nor is a focus the dialog already
    // has. The event still goes on, so the widget takes the focus as usual.
    if (id != IDC_STATIC && m_dialog.GetFocus() != id) {
      Dispatch([this, id] { m_dialog.UserSetFocus(id); });
    }
  }
  return QWidget::eventFilter(watched, event);
}

void CDialogWindow::keyPressEvent(QKeyEvent* event) {
  if (!HandleKey(event)) {
    QWidget::keyPressEvent(event);
  }
}

void CDialogWindow::closeEvent(QCloseEvent* event) {
  // A close event starts out accepted, and Qt would hide the window if it stayed so.
  event->ignore();  // the layer decides whether and how the dialog ends
  if (m_dialog.IsEnded()) {
    return;
  }
  if (m_screen.IsBusy()) {
    NoteStopRequest();  // the only input taken while an operation runs
    return;
  }
  Dispatch([this] { m_dialog.UserSysCommand(SC_CLOSE); });
}

void CDialogWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || m_dialog.IsEnded()) {
    return;
  }
  // The iconic state is set before OnPaint, so the dialog's paint code already sees itself
  // minimised.
  m_dialog.SetIconic(isMinimized());
  if (isMinimized()) {
    m_dialog.OnPaint();
  }
}

void CDialogWindow::contextMenuEvent(QContextMenuEvent* event) {
  ShowSystemMenu(event->globalPos());
}

// Blocks until the user chooses or dismisses the menu. The actions belong to the local `menu`, so
// their pointers in `commands` are good only within this call.
void CDialogWindow::ShowSystemMenu(const QPoint& globalPos) {
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("systemMenu"));
  std::vector<std::pair<QAction*, unsigned>> commands;
  if (m_dialog.Template().minimizeBox) {
    commands.emplace_back(menu.addAction(QStringLiteral("Mi&nimize")), SC_MINIMIZE);
  }
  commands.emplace_back(menu.addAction(QStringLiteral("&Close")), SC_CLOSE);
  const std::vector<CDialog::MenuItem>& items = m_dialog.SystemMenu();
  // An item with empty text is a separator. One is added before the dialog's own items unless they
  // already begin with one.
  if (!items.empty() && !items.front().text.empty()) {
    menu.addSeparator();
  }
  for (const CDialog::MenuItem& item : items) {
    if (item.text.empty()) {
      menu.addSeparator();
    } else {
      commands.emplace_back(menu.addAction(ToQString(item.text)), item.command);
    }
  }
  // Dismissing the menu gives null, which matches no entry, and nothing is dispatched.
  const QAction* chosen = menu.exec(globalPos);
  for (const auto& [action, command] : commands) {
    if (action == chosen) {
      Dispatch([this, cmd = command] { m_dialog.UserSysCommand(cmd); });
      return;
    }
  }
}

}  // namespace kelvora
