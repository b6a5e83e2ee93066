#include "window/qt/dialog_style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QPainter>
#include <QRadioButton>
#include <QStyleOption>
#include <QVariant>
#include <algorithm>
#include <cmath>

namespace kelvora {

namespace {

constexpr char KEYBOARD_CUES[] = "kelvoraKeyboardCues";
// Pixels from a group box's left edge to its caption, and around the caption's gap in the frame.
constexpr int CAPTION_INDENT = 7;
constexpr int CAPTION_GAP = 2;
// The alpha of the shade inside a group box (nested boxes darken further).
constexpr int INTERIOR_SHADE = 3;

// The platform's focus rectangle: every other pixel of the rectangle's outline, in a
// checkerboard so that the corners line up.
void DrawDottedRect(QPainter* painter, const QRect& rect, const QColor& color) {
  if (rect.width() < 2 || rect.height() < 2) {
    return;
  }
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  const auto dot = [&](int x, int y) {
    if ((x + y) % 2 == 0) {
      painter->fillRect(QRectF(x, y, 1, 1), color);
    }
  };
  for (int x = rect.left(); x <= rect.right(); ++x) {
    dot(x, rect.top());
    dot(x, rect.bottom());
  }
  for (int y = rect.top() + 1; y < rect.bottom(); ++y) {
    dot(rect.left(), y);
    dot(rect.right(), y);
  }
  painter->restore();
}

bool ShowsFocus(const QStyleOption* option, const QWidget* widget) {
  return (option->state & QStyle::State_HasFocus) != 0 && CDialogStyle::KeyboardCuesShown(widget);
}

}  // namespace

CDialogStyle* CDialogStyle::Instance() {
  static CDialogStyle* style = [] {
    auto* created = new CDialogStyle;
    created->setParent(qApp);
    return created;
  }();
  return style;
}

void CDialogStyle::ShowKeyboardCues(QWidget* window) {
  if (window == nullptr || window->property(KEYBOARD_CUES).toBool()) {
    return;
  }
  window->setProperty(KEYBOARD_CUES, true);
  if (QWidget* focus = window->focusWidget()) {
    focus->update();
  }
}

bool CDialogStyle::KeyboardCuesShown(const QWidget* widget) {
  return widget != nullptr && widget->window()->property(KEYBOARD_CUES).toBool();
}

int CDialogStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                              const QWidget* widget) const {
  const int size = QProxyStyle::pixelMetric(metric, option, widget);
  const bool indicator = metric == PM_IndicatorWidth || metric == PM_IndicatorHeight ||
                         metric == PM_ExclusiveIndicatorWidth ||
                         metric == PM_ExclusiveIndicatorHeight;
  if (!indicator || widget == nullptr) {
    return size;
  }
  // Drawn at a device pixel ratio other than 1, an indicator as tall as its control loses its
  // top or bottom edge to the rounding of the control's device pixels: it is made small enough
  // for the whole pixels the control covers, and a line of them to spare.
  const qreal ratio = widget->devicePixelRatioF();
  if (qFuzzyCompare(ratio, 1.0)) {
    return size;
  }
  const int devicePixels = static_cast<int>(std::floor(widget->height() * ratio));
  const int fits = static_cast<int>(std::floor((devicePixels - 2) / ratio));
  return std::max(1, std::min(size, fits));
}

void CDialogStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                 QPainter* painter, const QWidget* widget) const {
  if (element == PE_FrameFocusRect && (qobject_cast<const QCheckBox*>(widget) != nullptr ||
                                       qobject_cast<const QRadioButton*>(widget) != nullptr)) {
    if (ShowsFocus(option, widget)) {
      DrawDottedRect(painter, option->rect, option->palette.color(QPalette::WindowText));
    }
    return;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void CDialogStyle::drawControl(ControlElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
  QProxyStyle::drawControl(element, option, painter, widget);
  if (element == CE_PushButton && ShowsFocus(option, widget)) {
    constexpr int INSET = 3;  // inside the button's 3-D edge
    DrawDottedRect(painter, option->rect.adjusted(INSET, INSET, -INSET, -INSET),
                   option->palette.color(QPalette::ButtonText));
  }
}

void CDialogStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                      QPainter* painter, const QWidget* widget) const {
  const auto* group = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
  if (control != CC_GroupBox || group == nullptr) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  // The etched frame's top line runs through the middle of the caption, which interrupts it.
  const QFontMetrics metrics = option->fontMetrics;
  const QRect box = option->rect;
  const int top = box.top() + metrics.height() / 2 - 1;
  const QString caption = group->text;
  const int captionWidth = caption.isEmpty() ? 0 : metrics.horizontalAdvance(caption);
  const int gapLeft = box.left() + CAPTION_INDENT - CAPTION_GAP;
  const int gapRight = box.left() + CAPTION_INDENT + captionWidth + CAPTION_GAP;
  const QColor shadow = option->palette.color(QPalette::Dark);
  const QColor light = option->palette.color(QPalette::Light);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  // The faint shade of the desktop style's group boxes, inside the frame.
  painter->fillRect(QRect(box.left() + 2, top + 2, box.width() - 4, box.bottom() - top - 3),
                    QColor(0, 0, 0, INTERIOR_SHADE));
  // Shadow outline, then the highlight one pixel in and below it.
  for (int pass = 0; pass < 2; ++pass) {
    const QColor& color = pass == 0 ? shadow : light;
    const int left = box.left() + pass;
    const int right = box.right() - 1 + pass;
    const int y = top + pass;
    const int bottom = box.bottom() - 1 + pass;
    painter->fillRect(QRect(left, y, 1, bottom - y + 1), color);
    painter->fillRect(QRect(right, y, 1, bottom - y + 1), color);
    painter->fillRect(QRect(left, bottom, right - left + 1, 1), color);
    if (caption.isEmpty()) {
      painter->fillRect(QRect(left, y, right - left + 1, 1), color);
    } else {
      painter->fillRect(QRect(left, y, std::max(0, gapLeft - left), 1), color);
      painter->fillRect(QRect(gapRight, y, std::max(0, right - gapRight + 1), 1), color);
    }
  }
  if (!caption.isEmpty()) {
    const QRect textRect(box.left() + CAPTION_INDENT, box.top(), captionWidth, metrics.height());
    const QPalette::ColorGroup colorGroup =
        (option->state & State_Enabled) != 0 ? QPalette::Normal : QPalette::Disabled;
    painter->setPen(option->palette.color(colorGroup, QPalette::WindowText));
    painter->setFont(widget != nullptr ? widget->font() : painter->font());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption);
  }
  painter->restore();
}

}  // namespace kelvora
