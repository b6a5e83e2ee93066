// The widgets a dialog window makes of its controls' templates, and how each shows the state of its
// control.
#include "window/qt/dialog_controls.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <algorithm>

#include "window/qt/dialog_accessibility.h"
#include "window/qt/dialog_window.h"
#include "window/qt/icon_pixmap.h"
#include "window/qt/qt_strings.h"

namespace kelvora {

namespace {

// Builds the label for a text or value box. The tests run from strongest to weakest: a value box
// or client edge wins over a static edge, which wins over a plain border, so a label gets at most
// one frame. Text, enabled state and tooltip are left to Sync.
QLabel* MakeLabel(const ControlTemplate& tmpl, QWidget* parent) {
  auto* label = new QLabel(parent);
  // QLabel would otherwise guess the format, and a caption or value that looks like markup would
  // be rendered instead of shown as written.
  label->setTextFormat(Qt::PlainText);
  Qt::Alignment horizontal = Qt::AlignLeft;
  Qt::Alignment vertical = Qt::AlignTop;
  if (tmpl.kind == ControlKind::CentredText || tmpl.kind == ControlKind::CentredValueBox) {
    horizontal = Qt::AlignHCenter;
  }
  // Vertical centring and word wrap exclude each other here: a centred label stays on one line,
  // while one aligned to the top may run over several.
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
    // Without an explicit indent, a framed QLabel derives one from the font, which would push the
    // text further from the frame.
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

}  // namespace

// Compares template rectangles in dialog units, not widget geometry, so it needs no window.
// `index` must be valid. Touching edges count as inside. A control at (10, 10) sized 20 x 10 lies
// in groups (0, 0, 100, 60) and (5, 5, 40, 30); the areas are 6000 and 1200, so the second is
// returned. Equal areas keep the earlier index, and no match gives an empty result.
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

// Creates the bare widget, owned by `parent`, and wires its user signals to the dialog; Sync later
// fills in the state. The handlers capture the id by value, so they don't depend on `tmpl`
// outliving this call.
QWidget* CDialogWindow::MakeWidget(const ControlTemplate& tmpl, QWidget* parent) {
  switch (tmpl.kind) {
    case ControlKind::GroupBox:
      return new QGroupBox(parent);
    case ControlKind::Text:
    case ControlKind::CentredText:
    case ControlKind::ValueBox:
    case ControlKind::CentredValueBox: {
      QLabel* label = MakeLabel(tmpl, parent);
      label->setProperty(VALUE_BOX_PROPERTY, IsValueBox(tmpl.kind));
      return label;
    }
    case ControlKind::RadioButton: {
      auto* radio = new QRadioButton(parent);
      radio->setAutoExclusive(false);  // the layer decides which radio button is checked
      // `clicked` reports the user's action and not a setChecked call, so showing a state in Sync
      // is not mistaken for a click.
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
      // `textEdited` fires for the user's typing but not for setText, so text written by Sync does
      // not come back as an edit.
      connect(edit, &QLineEdit::textEdited, this, [this, id = tmpl.id](const QString& text) {
        // The text is converted into bytes the inner closure owns, since `text` is only a
        // reference to the signal's argument.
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
      // The picture is set once here; for an icon Sync updates only the enabled state.
      icon->setPixmap(IconPixmap(tmpl.iconId));
      icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return icon;
    }
  }
  return new QWidget(parent);
}

// Copies one control's state to its widget. The same index must name the control in Controls() and
// the widget in m_widgets, because the casts below trust the kind to tell the widget's class.
void CDialogWindow::Sync(std::size_t index) {
  const CControl& control = m_dialog.Controls()[index];
  QWidget* widget = m_widgets[index];
  // Blocks the widget's signals until the function returns, so none of the setters below can start
  // a dispatch.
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
      // Any non-zero check value shows as checked. This also replaces the toggle Qt made by itself
      // when the user clicked.
      button->setChecked(control.check != 0);
    }
  } else if (kind == ControlKind::EditBox) {
    auto* edit = static_cast<QLineEdit*>(widget);
    // setText moves the cursor to the end and drops the selection, so writing an unchanged text
    // would disturb the user while typing.
    if (edit->text() != text) {
      edit->setText(text);
    }
    edit->setToolTip(text);  // the box may show only part of a long path
    const std::pair<int, int> selection{control.selStart, control.selEnd};
    // The selection is applied only when the control's own values differ from those last applied;
    // otherwise each Sync would undo a selection the user made in the box.
    if (m_shownSelection[index] != selection) {
      m_shownSelection[index] = selection;
      ApplySelection(index);
    }
  } else if (kind == ControlKind::ProgressBar) {
    auto* bar = static_cast<QProgressBar*>(widget);
    // The range may be given backwards, but std::clamp needs low <= high. With rangeMin 100,
    // rangeMax 0 and pos 120, the bar runs from 0 to 100 and shows 100. QProgressBar ignores a
    // value outside its range, hence the clamp.
    const int low = std::min(control.rangeMin, control.rangeMax);
    const int high = std::max(control.rangeMin, control.rangeMax);
    bar->setRange(low, high);
    bar->setValue(std::clamp(control.pos, low, high));  // beyond the range: the nearest end
  }
}

// Selects the control's range in its edit box, which must already hold the new text because the
// limits come from its length. A negative selEnd means the end of the text: with five characters,
// (0, -1) selects all five and (2, 9) selects the last three. An empty or reversed range such as
// (3, 1) only puts the cursor at 3.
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

}  // namespace kelvora
