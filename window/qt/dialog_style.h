// The look of the dialogs' controls beyond the desktop style: group boxes framed as the dialog
// manager frames them, the dotted focus rectangle once the keyboard is in use, and check and
// radio indicators that fit their control at every scale.
#pragma once

#include <QProxyStyle>

class QWidget;

namespace kelvora {

class CDialogStyle : public QProxyStyle {
 public:
  // The one instance, over the application's style; owned by the application.
  static CDialogStyle* Instance();

  // Shows or hides the focus rectangle in `window` and its controls: hidden until a key is
  // pressed there, then shown for as long as the window is open.
  static void ShowKeyboardCues(QWidget* window);
  [[nodiscard]] static bool KeyboardCuesShown(const QWidget* widget);

  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override;

 private:
  CDialogStyle() = default;
};

}  // namespace kelvora
