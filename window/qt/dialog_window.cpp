#include "window/qt/dialog_window.h"

#include <QProgressBar>
#include <QScreen>
#include <algorithm>
#include <optional>
#include <string>

#include "window/qt/dialog_accessibility.h"
#include "window/qt/dialog_controls.h"
#include "window/qt/dialog_style.h"
#include "window/qt/dialog_units.h"
#include "window/qt/icon_pixmap.h"
#include "window/qt/qt_screen.h"
#include "window/qt/qt_strings.h"

namespace kelvora {

namespace {

Qt::WindowFlags WindowFlagsFor(const DialogTemplate& tmpl, bool hasOwner) {
  Qt::WindowFlags flags = hasOwner ? Qt::Dialog : Qt::Window;
  flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowCloseButtonHint;
  if (tmpl.minimizeBox) {
    flags |= Qt::WindowMinimizeButtonHint;
  }
  return flags;
}

constexpr char TEMPLATE_INDEX[] = "kelvoraTemplateIndex";

}  // namespace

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
    widget->setProperty(TEMPLATE_INDEX, static_cast<int>(i));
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

void CDialogWindow::DeliverPosted() {
  Dispatch([this] { m_dialog.DeliverPosted(); });
}

}  // namespace kelvora
