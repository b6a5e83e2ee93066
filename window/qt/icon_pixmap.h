// The icon resource drawn for Qt.
#pragma once

#include <QPixmap>

namespace kelvora {

// The icon resource as a pixmap with its transparent pixels; a null pixmap when there is none.
[[nodiscard]] QPixmap IconPixmap(int iconId);

}  // namespace kelvora
