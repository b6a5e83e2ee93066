// The icon resource drawn for Qt.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace kelvora {

// The icon resource as a pixmap with its transparent pixels; a null pixmap when there is none.
[[nodiscard]] QPixmap IconPixmap(int iconId);

// Gives icon `iconId` further sizes for window icons (the sizes the desktop has of it), which
// the desktop may pick from for title bars, task switchers and docks.
void AddIconSizes(int iconId, const QIcon& sizes);

// The icon of a window that shows icon `iconId`: the resource and every size added to it.
[[nodiscard]] QIcon WindowIcon(int iconId);

}  // namespace kelvora
