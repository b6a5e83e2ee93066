#include "window/qt/dialog_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QRadioButton>
#include <QRegularExpression>
#include <algorithm>
#include <optional>
#include <regex>

#include "window/qt/dialog_controls.h"
#include "window/qt/dialog_window.h"

namespace kelvora {

namespace {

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
  if (label != nullptr && label->property(VALUE_BOX_PROPERTY).toBool() && InDialogWindow(label)) {
    return new CValueBoxAccessible(label);
  }
  return nullptr;
}

}  // namespace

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

void InstallDialogAccessibility() {
  static bool installed = false;
  if (!installed) {
    installed = true;
    QAccessible::installFactory(DialogAccessible);
  }
}

}  // namespace kelvora
