// The dialog font and its base units, and the conversion of dialog units to pixels.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

#include "res/dialog_template.h"

namespace kelvora {

// Makes the bundled dialog fonts known to Qt ("MS Sans Serif" from fonts-wine when installed).
// Needs a QGuiApplication; safe to call more than once.
void LoadDialogFonts();

// The font a template names at its point size, with a sans or serif fallback when the family is
// not installed. A bitmap-only family is kept only where one of its strikes has the size asked
// for at a device pixel ratio of 1; elsewhere the scalable fallback takes its place, so the base
// units and the text grow together with the scale.
[[nodiscard]] QFont DialogFont(const DialogTemplate& tmpl);

// Dialog base units of a font: the mean horizontal advance of A-Z and a-z, rounded as the dialog
// manager rounds it, and the font's height.
[[nodiscard]] QSize DialogBaseUnits(const QFont& font);

// One length in dialog units to pixels: du * base / unitsPerBase, rounded to the nearest pixel.
[[nodiscard]] int DialogUnitsToPixels(int du, int base, int unitsPerBase);

// A rectangle in dialog units to pixels: x and widths in quarters of base.width(), y and heights
// in eighths of base.height().
[[nodiscard]] QRect DialogRectToPixels(int x, int y, int cx, int cy, QSize base);

}  // namespace kelvora
