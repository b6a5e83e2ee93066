#include "window/qt/dialog_window.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalBlocker>
#include <QUrl>
#include <algorithm>
#include <optional>

#include "window/qt/dialog_units.h"
#include "window/qt/icon_pixmap.h"
#include "window/qt/qt_screen.h"
#include "window/qt/qt_strings.h"

namespace kelvora {

namespace {

bool IsLabel(ControlKind kind) {
  return kind == ControlKind::Text || kind == ControlKind::CentredText ||
         kind == ControlKind::ValueBox || kind == ControlKind::CentredValueBox;
}

bool IsButton(ControlKind kind) {
  return kind == ControlKind::PushButton || kind == ControlKind::DefPushButton ||
         kind == ControlKind::RadioButton || kind == ControlKind::CheckBox;
}

Qt::WindowFlags WindowFlagsFor(const DialogTemplate& tmpl, bool hasOwner) {
  Qt::WindowFlags flags = hasOwner ? Qt::Dialog : Qt::Window;
  flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowCloseButtonHint;
  if (tmpl.minimizeBox) {
    flags |= Qt::WindowMinimizeButtonHint;
  }
  return flags;
}

QLabel* MakeLabel(const ControlTemplate& tmpl, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  Qt::Alignment horizontal = Qt::AlignLeft;
  Qt::Alignment vertical = Qt::AlignTop;
  if (tmpl.kind == ControlKind::CentredText || tmpl.kind == ControlKind::CentredValueBox) {
    horizontal = Qt::AlignHCenter;
  }
  if (tmpl.kind == ControlKind::CentredValueBox || (tmpl.style & SS_CENTERIMAGE) != 0) {
    vertical = Qt::AlignVCenter;  // one line, centred vertically
  } else {
    label->setWordWrap(true);
  }
  label->setAlignment(horizontal | vertical);
  const bool valueBox =
      tmpl.kind == ControlKind::ValueBox || tmpl.kind == ControlKind::CentredValueBox;
  if (valueBox || (tmpl.exStyle & WS_EX_CLIENTEDGE) != 0) {
    label->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);  // sunken 3-D client edge
    label->setIndent(1);
  } else if ((tmpl.exStyle & WS_EX_STATICEDGE) != 0) {
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setLineWidth(1);
    label->setIndent(1);
  } else if ((tmpl.style & WS_BORDER) != 0) {
    label->setFrameStyle(QFrame::Box | QFrame::Plain);
    label->setIndent(1);
  }
  return label;
}

bool IsValueBox(ControlKind kind) {
  return kind == ControlKind::ValueBox || kind == ControlKind::CentredValueBox;
}

// Controls that show no caption of their own and are named by the text that labels them.
bool NeedsLabel(ControlKind kind) {
  return kind == ControlKind::EditBox || kind == ControlKind::ProgressBar || IsValueBox(kind);
}

// A caption that can label another control: a fixed text, a check box or a radio button.
bool CanLabel(const ControlTemplate& tmpl) {
  return !tmpl.text.empty() &&
         (tmpl.kind == ControlKind::Text || tmpl.kind == ControlKind::CentredText ||
          tmpl.kind == ControlKind::CheckBox || tmpl.kind == ControlKind::RadioButton);
}

// The caption that labels control `index` for a screen reader, as a reader of the dialog sees
// it: the nearest caption just above it (or just left of it on the same row), else the title of
// the smallest group box around it. Empty when there is neither.
std::string LabelCaption(const std::vector<CControl>& controls, std::size_t index) {
  constexpr int kMaxGap = 6;  // dialog units between a caption and what it labels
  const ControlTemplate& c = controls[index].tmpl;
  const ControlTemplate* best = nullptr;
  int bestGap = kMaxGap + 1;
  for (const CControl& other : controls) {
    const ControlTemplate& o = other.tmpl;
    if (&o == &c || !CanLabel(o)) {
      continue;
    }
    const bool overlapsX = o.x < c.x + c.cx && c.x < o.x + o.cx;
    const bool overlapsY = o.y < c.y + c.cy && c.y < o.y + o.cy;
    int gap = kMaxGap + 1;
    if (overlapsX && o.y + o.cy <= c.y) {
      gap = c.y - (o.y + o.cy);
    } else if (overlapsY && o.x + o.cx <= c.x) {
      gap = c.x - (o.x + o.cx);
    }
    if (gap < bestGap) {
      best = &o;
      bestGap = gap;
    }
  }
  if (best != nullptr) {
    return best->text;
  }
  const ControlTemplate* group = nullptr;
  for (const CControl& other : controls) {
    const ControlTemplate& o = other.tmpl;
    const bool inside =
        o.x <= c.x && o.y <= c.y && c.x + c.cx <= o.x + o.cx && c.y + c.cy <= o.y + o.cy;
    if (o.kind == ControlKind::GroupBox && inside &&
        (group == nullptr || o.cx * o.cy < group->cx * group->cy)) {
      group = &o;
    }
  }
  return group == nullptr ? std::string() : group->text;
}

// A radio button of ours is not auto-exclusive to Qt (the layer sets its check marks), so Qt
// would announce it as a check box; to a screen reader it is a radio button.
class CRadioAccessible : public QAccessibleWidget {
 public:
  explicit CRadioAccessible(QRadioButton* radio)
      : QAccessibleWidget(radio, QAccessible::RadioButton) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = true;
    state.checked = Radio()->isChecked();
    return state;
  }
  QString text(QAccessible::Text t) const override {
    QString text = QAccessibleWidget::text(t);
    if (t == QAccessible::Name && text.isEmpty()) {
      text = Radio()->text();
      text.remove(QRegularExpression(QStringLiteral("&(?!&)")));  // access-key marks
    }
    return text;
  }
  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& name) override {
    if (name == pressAction()) {
      Radio()->click();
    } else {
      QAccessibleWidget::doAction(name);
    }
  }

 private:
  QRadioButton* Radio() const { return static_cast<QRadioButton*>(widget()); }
};

// Our dialog windows are plain widgets to Qt; to a screen reader they are dialogs, and their
// radio buttons radio buttons.
QAccessibleInterface* DialogAccessible(const QString& /*className*/, QObject* object) {
  if (auto* window = dynamic_cast<CDialogWindow*>(object)) {
    return new QAccessibleWidget(window, QAccessible::Dialog);
  }
  auto* radio = qobject_cast<QRadioButton*>(object);
  if (radio != nullptr && dynamic_cast<CDialogWindow*>(radio->parentWidget()) != nullptr) {
    return new CRadioAccessible(radio);
  }
  return nullptr;
}

}  // namespace

void InstallDialogAccessibility() {
  static bool installed = false;
  if (!installed) {
    installed = true;
    QAccessible::installFactory(DialogAccessible);
  }
}

CDialogWindow::CDialogWindow(CDialog& dialog, CQtScreen& screen, QWidget* owner)
    : QWidget(owner, WindowFlagsFor(dialog.Template(), owner != nullptr)),
      m_dialog(dialog),
      m_screen(screen) {
  const DialogTemplate& tmpl = dialog.Template();
  setObjectName(QStringLiteral("dialog_%1").arg(tmpl.id));
  setWindowTitle(ToQString(tmpl.caption));
  setWindowModality(Qt::ApplicationModal);
  setFont(DialogFont(tmpl));
  const QSize base = DialogBaseUnits(font());
  m_baseUnits = base;
  setAcceptDrops(true);
  setFixedSize(DialogRectToPixels(0, 0, tmpl.cx, tmpl.cy, base).size());
  if (dialog.IconId() != 0) {
    setWindowIcon(QIcon(IconPixmap(dialog.IconId())));
  }

  const std::vector<CControl>& controls = dialog.Controls();
  m_widgets.reserve(controls.size());
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const ControlTemplate& ct = controls[i].tmpl;
    QWidget* widget = MakeWidget(ct);
    widget->setGeometry(DialogRectToPixels(ct.x, ct.y, ct.cx, ct.cy, base));
    widget->installEventFilter(this);
    if (ct.id != IDC_STATIC) {
      widget->setObjectName(QStringLiteral("control_%1").arg(ct.id));
      m_indexById.emplace(ct.id, i);
    }
    if (NeedsLabel(ct.kind)) {
      widget->setAccessibleName(ToQString(LabelCaption(controls, i)).trimmed());
    }
    m_widgets.push_back(widget);
    m_shownSelection.emplace_back(controls[i].selStart, controls[i].selEnd);
    Sync(i);
  }
  dialog.SetView(this);
}

CDialogWindow::~CDialogWindow() {
  m_dialog.SetView(nullptr);
}

QWidget* CDialogWindow::MakeWidget(const ControlTemplate& tmpl) {
  switch (tmpl.kind) {
    case ControlKind::GroupBox: {
      auto* box = new QGroupBox(this);
      box->setAttribute(Qt::WA_TransparentForMouseEvents);  // the controls inside take clicks
      return box;
    }
    case ControlKind::Text:
    case ControlKind::CentredText:
    case ControlKind::ValueBox:
    case ControlKind::CentredValueBox:
      return MakeLabel(tmpl, this);
    case ControlKind::RadioButton: {
      auto* radio = new QRadioButton(this);
      radio->setAutoExclusive(false);  // the layer decides which radio button is checked
      connect(radio, &QAbstractButton::clicked, this,
              [this, id = tmpl.id] { Dispatch([this, id] { m_dialog.UserClick(id); }); });
      return radio;
    }
    case ControlKind::CheckBox: {
      auto* check = new QCheckBox(this);
      connect(check, &QAbstractButton::clicked, this,
              [this, id = tmpl.id] { Dispatch([this, id] { m_dialog.UserClick(id); }); });
      return check;
    }
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
      auto* button = new QPushButton(this);
      // Enter is the dialog manager's: it never reaches Qt's default-button logic.
      button->setAutoDefault(false);
      button->setDefault(tmpl.kind == ControlKind::DefPushButton);  // the thicker frame only
      connect(button, &QAbstractButton::clicked, this,
              [this, id = tmpl.id] { Dispatch([this, id] { m_dialog.UserClick(id); }); });
      return button;
    }
    case ControlKind::EditBox: {
      auto* edit = new QLineEdit(this);
      connect(edit, &QLineEdit::textEdited, this, [this, id = tmpl.id](const QString& text) {
        Dispatch([this, id, bytes = ToBytes(text)] { m_dialog.UserEdit(id, bytes); });
      });
      return edit;
    }
    case ControlKind::ProgressBar: {
      auto* bar = new QProgressBar(this);
      bar->setTextVisible(false);
      return bar;
    }
    case ControlKind::Icon: {
      auto* icon = new QLabel(this);
      icon->setPixmap(IconPixmap(tmpl.iconId));
      icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return icon;
    }
  }
  return new QWidget(this);
}

void CDialogWindow::Sync(std::size_t index) {
  const CControl& control = m_dialog.Controls()[index];
  QWidget* widget = m_widgets[index];
  const QSignalBlocker blocker(widget);
  widget->setEnabled(control.enabled);
  const ControlKind kind = control.tmpl.kind;
  const QString text = ToQString(control.text);
  if (kind == ControlKind::GroupBox) {
    static_cast<QGroupBox*>(widget)->setTitle(text);
  } else if (IsLabel(kind)) {
    static_cast<QLabel*>(widget)->setText(text);
    if (IsValueBox(kind)) {
      // The box may show only part of a long value; the whole of it is at hand.
      widget->setToolTip(text);
      widget->setAccessibleDescription(text);
    }
  } else if (IsButton(kind)) {
    auto* button = static_cast<QAbstractButton*>(widget);
    button->setText(text);
    if (kind == ControlKind::RadioButton || kind == ControlKind::CheckBox) {
      button->setCheckable(true);
      button->setChecked(control.check != 0);
    }
  } else if (kind == ControlKind::EditBox) {
    auto* edit = static_cast<QLineEdit*>(widget);
    if (edit->text() != text) {
      edit->setText(text);
    }
    const std::pair<int, int> selection{control.selStart, control.selEnd};
    if (m_shownSelection[index] != selection) {
      m_shownSelection[index] = selection;
      ApplySelection(index);
    }
  } else if (kind == ControlKind::ProgressBar) {
    auto* bar = static_cast<QProgressBar*>(widget);
    const int low = std::min(control.rangeMin, control.rangeMax);
    const int high = std::max(control.rangeMin, control.rangeMax);
    bar->setRange(low, high);
    bar->setValue(std::clamp(control.pos, low, high));  // beyond the range: the nearest end
  }
}

void CDialogWindow::ApplySelection(std::size_t index) {
  const CControl& control = m_dialog.Controls()[index];
  auto* edit = static_cast<QLineEdit*>(m_widgets[index]);
  const auto length = static_cast<int>(edit->text().size());
  const int start = std::clamp(control.selStart, 0, length);
  const int end = control.selEnd < 0 ? length : std::clamp(control.selEnd, 0, length);
  if (end > start) {
    edit->setSelection(start, end - start);
  } else {
    edit->setCursorPosition(start);
  }
}

void CDialogWindow::ControlChanged(int id) {
  const auto found = m_indexById.find(id);
  if (found == m_indexById.end()) {
    return;
  }
  if (m_dialog.Controls()[found->second].tmpl.kind != ControlKind::ProgressBar) {
    Sync(found->second);
    return;
  }
  // A bar is told its position after every block copied, far more often than the position
  // moves; like the platform's bar it is drawn again only when what it shows has changed, and
  // a told position it already shows costs no more than this comparison.
  const CControl& control = m_dialog.Controls()[found->second];
  const auto* bar = static_cast<const QProgressBar*>(m_widgets[found->second]);
  const int low = std::min(control.rangeMin, control.rangeMax);
  const int high = std::max(control.rangeMin, control.rangeMax);
  if (bar->minimum() == low && bar->maximum() == high &&
      bar->value() == std::clamp(control.pos, low, high) &&
      bar->testAttribute(Qt::WA_ForceDisabled) != control.enabled) {
    return;
  }
  QWidget* widget = m_widgets[found->second];
  m_lastPainted = nullptr;
  Sync(found->second);
  if (!isVisible()) {
    return;
  }
  // QProgressBar draws itself at once when its value moves the bar far enough; it is not
  // drawn twice.
  const bool drawnBySync = m_lastPainted == widget;
  // Work runs on this thread, so a new position is drawn as it arrives; but positions can come
  // faster than the screen shows frames, and a drawing costs far more than a block's copy. Within
  // one frame of the last drawing the bar is only marked for drawing: the next position after
  // that frame, or the event loop once the work has ended, draws what it shows then.
  if (m_barDrawn.isValid() && m_barDrawn.nsecsElapsed() < FrameNanoseconds()) {
    if (!drawnBySync) {
      widget->update();
    }
    return;
  }
  if (!drawnBySync) {
    widget->repaint();
  }
  m_screen.PaintNow();
  m_barDrawn.start();
}

qint64 CDialogWindow::FrameNanoseconds() const {
  constexpr double kFallbackRate = 60.0;  // frames per second when the screen does not say
  const QScreen* shownOn = screen();
  const double rate = shownOn != nullptr && shownOn->refreshRate() >= 1.0
                          ? static_cast<double>(shownOn->refreshRate())
                          : kFallbackRate;
  return static_cast<qint64>(1e9 / rate);
}

void CDialogWindow::FocusChanged(int id) {
  const auto found = m_indexById.find(id);
  if (found == m_indexById.end()) {
    return;
  }
  QWidget* widget = m_widgets[found->second];
  m_settingFocus = true;
  widget->setFocus(m_focusReason);
  m_settingFocus = false;
  if (m_dialog.Controls()[found->second].tmpl.kind == ControlKind::EditBox) {
    ApplySelection(found->second);
  }
}

QWidget* CDialogWindow::ControlWidget(int id) const {
  const auto found = m_indexById.find(id);
  return found == m_indexById.end() ? nullptr : m_widgets[found->second];
}

int CDialogWindow::IdOf(const QObject* widget) const {
  const auto found = std::find(m_widgets.begin(), m_widgets.end(), widget);
  if (found == m_widgets.end()) {
    return IDC_STATIC;
  }
  return m_dialog.Controls()[static_cast<std::size_t>(found - m_widgets.begin())].tmpl.id;
}

void CDialogWindow::Dispatch(const std::function<void()>& input) {
  input();
  if (m_dialog.IsEnded()) {
    return;
  }
  // The layer's check marks win over Qt's own toggling of a clicked button.
  for (std::size_t i = 0; i < m_widgets.size(); ++i) {
    const ControlKind kind = m_dialog.Controls()[i].tmpl.kind;
    if (kind == ControlKind::RadioButton || kind == ControlKind::CheckBox) {
      Sync(i);
    }
  }
  MirrorIconic();
}

void CDialogWindow::MirrorIconic() {
  if (m_dialog.IsIconic() && !isMinimized()) {
    showMinimized();
  } else if (!m_dialog.IsIconic() && isMinimized()) {
    showNormal();
  }
}

bool CDialogWindow::HandleKey(QKeyEvent* event) {
  const Qt::KeyboardModifiers held =
      event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  if (event->key() == Qt::Key_Space && held == Qt::AltModifier) {
    ShowSystemMenu(mapToGlobal(QPoint(0, 0)));
    return true;
  }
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
    case Qt::Key_Backtab:
      key = DialogKey::ShiftTab;
      break;
    case Qt::Key_F1:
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
  m_focusReason = Qt::OtherFocusReason;
  return true;
}

void CDialogWindow::DeliverPosted() {
  Dispatch([this] { m_dialog.DeliverPosted(); });
}

namespace {

// The one local file a drag carries; empty when it carries anything else.
QString DraggedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1 ||
      !data->urls().constFirst().isLocalFile()) {
    return {};
  }
  return data->urls().constFirst().toLocalFile();
}

}  // namespace

bool CDialogWindow::HandleDrop(QObject* target, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) {
    return false;
  }
  auto* drop = static_cast<QDropEvent*>(event);
  const QString path = DraggedFile(drop->mimeData());
  if (path.isEmpty() || m_screen.IsBusy() || m_dialog.IsEnded()) {
    return false;  // an edit box still takes dropped text
  }
  drop->setDropAction(Qt::CopyAction);
  drop->accept();
  if (type == QEvent::Drop) {
    const auto* widget = static_cast<QWidget*>(target);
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

bool CDialogWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint) {
    m_lastPainted = watched;
  }
  if (watched != this && HandleDrop(watched, event)) {
    return true;
  }
  if (event->type() == QEvent::KeyPress) {
    if (HandleKey(static_cast<QKeyEvent*>(event))) {
      return true;
    }
  } else if (event->type() == QEvent::FocusIn && !m_settingFocus) {
    const int id = IdOf(watched);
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
  event->ignore();  // the layer decides whether and how the dialog ends
  if (m_screen.IsBusy() || m_dialog.IsEnded()) {
    return;  // no input while an operation runs
  }
  Dispatch([this] { m_dialog.UserSysCommand(SC_CLOSE); });
}

void CDialogWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || m_dialog.IsEnded()) {
    return;
  }
  m_dialog.SetIconic(isMinimized());
  if (isMinimized()) {
    m_dialog.OnPaint();
  }
}

void CDialogWindow::contextMenuEvent(QContextMenuEvent* event) {
  ShowSystemMenu(event->globalPos());
}

void CDialogWindow::ShowSystemMenu(const QPoint& globalPos) {
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("systemMenu"));
  std::vector<std::pair<QAction*, unsigned>> commands;
  if (m_dialog.Template().minimizeBox) {
    commands.emplace_back(menu.addAction(QStringLiteral("Mi&nimize")), SC_MINIMIZE);
  }
  commands.emplace_back(menu.addAction(QStringLiteral("&Close")), SC_CLOSE);
  const std::vector<CDialog::MenuItem>& items = m_dialog.SystemMenu();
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
  const QAction* chosen = menu.exec(globalPos);
  for (const auto& [action, command] : commands) {
    if (action == chosen) {
      Dispatch([this, cmd = command] { m_dialog.UserSysCommand(cmd); });
      return;
    }
  }
}

}  // namespace kelvora
