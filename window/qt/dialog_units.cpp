#include "window/qt/dialog_units.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "window/qt/qt_strings.h"

namespace kelvora {

namespace {

constexpr char MS_SANS_SERIF_FILE[] = "/usr/share/wine/fonts/ms_sans_serif.ttf";

bool IsSerifFamily(const std::string& family) {
  return family == "Georgia" || family == "Times New Roman";
}

}  // namespace

void LoadDialogFonts() {
  static bool loaded = false;
  if (loaded) {
    return;
  }
  loaded = true;
  const QString path = QString::fromLatin1(MS_SANS_SERIF_FILE);
  if (QFile::exists(path)) {
    QFontDatabase::addApplicationFont(path);
  }
}

QFont DialogFont(const DialogTemplate& tmpl) {
  const bool serif = IsSerifFamily(tmpl.fontName);
  // The character height the dialog manager asks for: points at the screen's logical dpi.
  double dpi = 96.0;
  double pixelRatio = 1.0;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    dpi = screen->logicalDotsPerInchY();
    pixelRatio = screen->devicePixelRatio();
  }
  const int pixels = std::max(1, static_cast<int>(std::lround(tmpl.pointSize * dpi / 72.0)));
  QFont scalable;
  scalable.setFamilies({serif ? QStringLiteral("DejaVu Serif") : QStringLiteral("DejaVu Sans")});
  scalable.setStyleHint(serif ? QFont::Serif : QFont::SansSerif);
  scalable.setPixelSize(pixels);
  QFont font = scalable;
  font.setFamilies({ToQString(tmpl.fontName), scalable.families().constFirst()});
  // A bitmap font draws its strikes as they are: at a device pixel ratio other than 1, or at a
  // size whose line height no strike has, it would draw text at the wrong size. The scalable
  // font is drawn at every size.
  if (!QFontDatabase::isScalable(QFontInfo(font).family())) {
    const bool strikeFits =
        std::abs(QFontMetrics(font).height() - QFontMetrics(scalable).height()) <= 1;
    if (strikeFits && !qFuzzyCompare(pixelRatio, 1.0)) {
      // The scalable font stands in for a strike that exists: narrowed to the strike's
      // widths, it lays the dialog out as the strike would, only drawn finer.
      // Narrowed until running text and the alphabet are no wider than in the strike.
      const QString samples[] = {
          QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
          QStringLiteral("the quick brown fox jumps over the lazy dog"),
      };
      const auto wider = [&] {
        return std::any_of(std::begin(samples), std::end(samples), [&](const QString& sample) {
          return QFontMetrics(scalable).horizontalAdvance(sample) >
                 QFontMetrics(font).horizontalAdvance(sample);
        });
      };
      for (int stretch = 100; stretch > 50 && wider(); --stretch) {
        scalable.setStretch(stretch - 1);
      }
    }
    if (!strikeFits || !qFuzzyCompare(pixelRatio, 1.0)) {
      return scalable;
    }
  }
  return font;
}

QSize DialogBaseUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int total = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {(total / 26 + 1) / 2, metrics.height()};
}

int DialogUnitsToPixels(int du, int base, int unitsPerBase) {
  const long long product = static_cast<long long>(du) * base;
  const long long half = unitsPerBase / 2;
  return static_cast<int>(product >= 0 ? (product + half) / unitsPerBase
                                       : -((-product + half) / unitsPerBase));
}

QRect DialogRectToPixels(int x, int y, int cx, int cy, QSize base) {
  return {DialogUnitsToPixels(x, base.width(), 4), DialogUnitsToPixels(y, base.height(), 8),
          DialogUnitsToPixels(cx, base.width(), 4), DialogUnitsToPixels(cy, base.height(), 8)};
}

}  // namespace kelvora
