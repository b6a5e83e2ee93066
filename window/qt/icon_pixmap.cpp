/*
 * Turns an icon resource of palette indices into a Qt pixmap, and builds window icons from that
 * pixmap and any sizes registered for the same id. Registered sizes sit in one map for the whole
 * process. WindowIcon copies them into a new icon, so sizes added later do not change an icon
 * already handed out.
 */
#include "window/qt/icon_pixmap.h"

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <map>

#include "res/dialog_template.h"

namespace kelvora {

QPixmap IconPixmap(int iconId) {
  const IconImage* icon = LoadIconImage(iconId);
  if (icon == nullptr || icon->width <= 0 || icon->height <= 0) {
    return {};
  }
  QImage image(icon->width, icon->height, QImage::Format_ARGB32);
  for (int y = 0; y < icon->height; ++y) {
    for (int x = 0; x < icon->width; ++x) {
      // Pixels lie row by row: in an icon 32 wide, x 5 of row 2 is at 69. Index 255 is
      // transparent, and so is a pixel past the data or an index past the palette.
      const std::size_t at = static_cast<std::size_t>(y) * icon->width + x;
      const std::uint8_t index = at < icon->pixels.size() ? icon->pixels[at] : 255;
      const bool opaque = index != 255 && index < icon->palette.size();
      image.setPixel(x, y, opaque ? 0xFF000000u | icon->palette[index] : 0u);
    }
  }
  return QPixmap::fromImage(image);
}

namespace {

std::map<int, QIcon>& AddedSizes() {
  static std::map<int, QIcon> added;
  return added;
}

}  // namespace

void AddIconSizes(int iconId, const QIcon& sizes) {
  AddedSizes()[iconId] = sizes;
}

QIcon WindowIcon(int iconId) {
  QIcon icon;
  const auto added = AddedSizes().find(iconId);
  if (added != AddedSizes().end()) {
    for (const QSize& size : added->second.availableSizes()) {
      icon.addPixmap(added->second.pixmap(size));
    }
  }
  const QPixmap resource = IconPixmap(iconId);
  // A registered size wins over a resource of the same size.
  if (!resource.isNull() && !icon.availableSizes().contains(resource.size())) {
    icon.addPixmap(resource);
  }
  return icon;
}

}  // namespace kelvora
