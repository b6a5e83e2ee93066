#include "window/qt/dialog_window.h"

#include <QAbstractButton>
#include <QAccessible>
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
#include <regex>
#include <string>

#include "window/qt/dialog_style.h"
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

constexpr char kTemplateIndex[] = "kelvoraTemplateIndex";
constexpr char kValueBox[] = "kelvoraValueBox";

// The smallest group box around control `index`, other than itself.
std::optional<std::size_t> EnclosingGroup(const std::vector<CControl>& controls,
                                          std::size_t index) {
  const ControlTemplate& c = controls[index].tmpl;
  std::optional<std::size_t> group;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const ControlTemplate& o = controls[i].tmpl;
    const bool inside =
        o.x <= c.x && o.y <= c.y && c.x + c.cx <= o.x + o.cx && c.y + c.cy <= o.y + o.cy;
    if (i != index && o.kind == ControlKind::GroupBox && inside &&
        (!group || o.cx * o.cy < controls[*group].tmpl.cx * controls[*group].tmpl.cy)) {
      group = i;
    }
  }
  return group;
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  const std::size_t last = text.find_last_not_of(" \t");
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// The caption that labels control `index` for a screen reader, as a reader of the dialog sees
// it: the nearest caption just above it (or just left of it on the same row), else the title of
// the smallest group box around it. Empty when there is neither.
std::string LabelCaption(const std::vector<CControl>& controls, std::size_t index) {
  constexpr int MAX_GAP = 6;  // dialog units between a caption and what it labels
  const ControlTemplate& c = controls[index].tmpl;
  const ControlTemplate* best = nullptr;
  int bestGap = MAX_GAP + 1;
  for (const CControl& other : controls) {
    const ControlTemplate& o = other.tmpl;
    if (&o == &c || !CanLabel(o)) {
      continue;
    }
    const bool overlapsX = o.x < c.x + c.cx && c.x < o.x + o.cx;
    const bool overlapsY = o.y < c.y + c.cy && c.y < o.y + o.cy;
    int gap = MAX_GAP + 1;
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
  const std::optional<std::size_t> group = EnclosingGroup(controls, index);
  return group ? controls[*group].tmpl.text : std::string();
}

// What a screen reader announces a control as.
QAccessible::Role RoleOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
      return QAccessible::PushButton;
    case ControlKind::RadioButton:
      return QAccessible::RadioButton;
    case ControlKind::CheckBox:
      return QAccessible::CheckBox;
    case ControlKind::EditBox:
      return QAccessible::EditableText;
    case ControlKind::ProgressBar:
      return QAccessible::ProgressBar;
    case ControlKind::GroupBox:
      return QAccessible::Grouping;
    case ControlKind::Icon:
      return QAccessible::Graphic;
    case ControlKind::Text:
    case ControlKind::CentredText:
    case ControlKind::ValueBox:
    case ControlKind::CentredValueBox:
      break;
  }
  return QAccessible::StaticText;
}

// The names a screen reader gives the controls, by template index: a control without a caption
// of its own is named by the caption that labels it; a name two controls of one role would
// share is qualified by the group each is in ("Split: Browse"). Empty: a text, named by what
// it says.
std::vector<std::string> AccessibleNames(const std::vector<CControl>& controls) {
  std::vector<std::string> names(controls.size());
  std::vector<std::string> spoken(controls.size());
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const ControlTemplate& c = controls[i].tmpl;
    if (NeedsLabel(c.kind)) {
      spoken[i] = Trimmed(LabelCaption(controls, i));
    } else if (IsButton(c.kind) || c.kind == ControlKind::GroupBox) {
      // Named outright: inside a group box Qt would name it after the group.
      spoken[i] = Trimmed(std::regex_replace(c.text, std::regex("&(?!&)"), ""));
    }
    names[i] = spoken[i];
  }
  const auto shared = [&](std::size_t i) {
    for (std::size_t j = 0; j < controls.size(); ++j) {
      if (j != i && spoken[j] == spoken[i] &&
          RoleOf(controls[j].tmpl.kind) == RoleOf(controls[i].tmpl.kind)) {
        return true;
      }
    }
    return false;
  };
  for (std::size_t i = 0; i < controls.size(); ++i) {
    if (spoken[i].empty() || !shared(i)) {
      continue;
    }
    if (const std::optional<std::size_t> group = EnclosingGroup(controls, i)) {
      names[i] = Trimmed(controls[*group].tmpl.text) + ": " + spoken[i];
    }
  }
  return names;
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

// A value box: named by its label, with the value it shows as its text.
class CValueBoxAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit CValueBoxAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) {
      return static_cast<QAccessibleTextInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) {
      return Label()->text();
    }
    return QAccessibleWidget::text(t);
  }

  // QAccessibleTextInterface: the value, read only, with nothing selected.
  QString text(int startOffset, int endOffset) const override {
    const QString value = Label()->text();
    const auto length = static_cast<int>(value.size());
    const int start = std::clamp(startOffset, 0, length);
    const int end = std::clamp(endOffset < 0 ? length : endOffset, start, length);
    return value.mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(Label()->text().size()); }
  void selection(int /*selectionIndex*/, int* startOffset, int* endOffset) const override {
    *startOffset = 0;
    *endOffset = 0;
  }
  int selectionCount() const override { return 0; }
  void addSelection(int /*startOffset*/, int /*endOffset*/) override {}
  void removeSelection(int /*selectionIndex*/) override {}
  void setSelection(int /*selectionIndex*/, int /*startOffset*/, int /*endOffset*/) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int /*position*/) override {}
  QRect characterRect(int /*offset*/) const override { return {}; }
  int offsetAtPoint(const QPoint& /*point*/) const override { return -1; }
  void scrollToSubstring(int /*startIndex*/, int /*endIndex*/) override {}
  QString attributes(int offset, int* startOffset, int* endOffset) const override {
    *startOffset = offset;
    *endOffset = offset;
    return {};
  }

 private:
  QLabel* Label() const { return static_cast<QLabel*>(widget()); }
};

bool InDialogWindow(const QWidget* widget) {
  return widget != nullptr && dynamic_cast<const CDialogWindow*>(widget->window()) != nullptr;
}

// Our dialog windows are plain widgets to Qt; to a screen reader they are dialogs, their radio
// buttons radio buttons and their value boxes texts that hold a value.
QAccessibleInterface* DialogAccessible(const QString& /*className*/, QObject* object) {
  if (auto* window = dynamic_cast<CDialogWindow*>(object)) {
    return new QAccessibleWidget(window, QAccessible::Dialog);
  }
  auto* radio = qobject_cast<QRadioButton*>(object);
  if (radio != nullptr && InDialogWindow(radio)) {
    return new CRadioAccessible(radio);
  }
  auto* label = qobject_cast<QLabel*>(object);
  if (label != nullptr && label->property(kValueBox).toBool() && InDialogWindow(label)) {
    return new CValueBoxAccessible(label);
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
    setWindowIcon(WindowIcon(dialog.IconId()));
  }

  const std::vector<CControl>& controls = dialog.Controls();
  const std::vector<std::string> names = AccessibleNames(controls);
  m_widgets.reserve(controls.size());
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const ControlTemplate& ct = controls[i].tmpl;
    // A control inside a group box is its child, for screen readers; group boxes come before
    // what they hold in a template.
    QWidget* parent = this;
    QRect at = DialogRectToPixels(ct.x, ct.y, ct.cx, ct.cy, base);
    if (const std::optional<std::size_t> group = EnclosingGroup(controls, i); group && *group < i) {
      parent = m_widgets[*group];
      at.translate(-parent->mapTo(this, QPoint(0, 0)));
    }
    QWidget* widget = MakeWidget(ct, parent);
    widget->setStyle(CDialogStyle::Instance());
    widget->setGeometry(at);
    widget->installEventFilter(this);
    widget->setProperty(kTemplateIndex, static_cast<int>(i));
    if (ct.id != IDC_STATIC) {
      widget->setObjectName(QStringLiteral("control_%1").arg(ct.id));
      m_indexById.emplace(ct.id, i);
    }
    if (!names[i].empty()) {
      widget->setAccessibleName(ToQString(names[i]));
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

QWidget* CDialogWindow::MakeWidget(const ControlTemplate& tmpl, QWidget* parent) {
  switch (tmpl.kind) {
    case ControlKind::GroupBox:
      return new QGroupBox(parent);
    case ControlKind::Text:
    case ControlKind::CentredText:
    case ControlKind::ValueBox:
    case ControlKind::CentredValueBox: {
      QLabel* label = MakeLabel(tmpl, parent);
      label->setProperty(kValueBox, IsValueBox(tmpl.kind));
      return label;
    }
    case ControlKind::RadioButton: {
      auto* radio = new QRadioButton(parent);
      radio->setAutoExclusive(false);  // the layer decides which radio button is checked
      connect(radio, &QAbstractButton::clicked, this,
              [this, id = tmpl.id] { Dispatch([this, id] { m_dialog.UserClick(id); }); });
      return radio;
    }
    case ControlKind::CheckBox: {
      auto* check = new QCheckBox(parent);
      connect(check, &QAbstractButton::clicked, this,
              [this, id = tmpl.id] { Dispatch([this, id] { m_dialog.UserClick(id); }); });
      return check;
    }
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
      auto* button = new QPushButton(parent);
      // Enter is the dialog manager's: it never reaches Qt's default-button logic.
      button->setAutoDefault(false);
      button->setDefault(tmpl.kind == ControlKind::DefPushButton);  // the thicker frame only
      connect(button, &QAbstractButton::clicked, this,
              [this, id = tmpl.id] { Dispatch([this, id] { m_dialog.UserClick(id); }); });
      return button;
    }
    case ControlKind::EditBox: {
      auto* edit = new QLineEdit(parent);
      connect(edit, &QLineEdit::textEdited, this, [this, id = tmpl.id](const QString& text) {
        Dispatch([this, id, bytes = ToBytes(text)] { m_dialog.UserEdit(id, bytes); });
      });
      return edit;
    }
    case ControlKind::ProgressBar: {
      auto* bar = new QProgressBar(parent);
      bar->setTextVisible(false);
      return bar;
    }
    case ControlKind::Icon: {
      auto* icon = new QLabel(parent);
      icon->setPixmap(IconPixmap(tmpl.iconId));
      icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return icon;
    }
  }
  return new QWidget(parent);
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
    edit->setToolTip(text);  // the box may show only part of a long path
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
  m_barDrawn.start();
  PaintAndTakeStopRequest();
}

void CDialogWindow::PaintAndTakeStopRequest() {
  m_screen.PaintNow();
  m_inputTaken.start();
  if (m_stopRequested && !m_dialog.IsEnded()) {
    m_stopRequested = false;
    Dispatch([this] { m_dialog.UserStopRequest(); });
  }
}

void CDialogWindow::TakePendingInput() {
  // As often as the screen shows frames, no more: taking input costs more than a block's copy.
  if (!isVisible() ||
      (m_inputTaken.isValid() && m_inputTaken.nsecsElapsed() < FrameNanoseconds())) {
    return;
  }
  PaintAndTakeStopRequest();
}

qint64 CDialogWindow::FrameNanoseconds() const {
  constexpr double FALLBACK_RATE = 60.0;  // frames per second when the screen does not say
  const QScreen* shownOn = screen();
  const double rate = shownOn != nullptr && shownOn->refreshRate() >= 1.0
                          ? static_cast<double>(shownOn->refreshRate())
                          : FALLBACK_RATE;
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
  // From the first key on, the control with the focus shows it.
  CDialogStyle::ShowKeyboardCues(this);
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
