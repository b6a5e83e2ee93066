#include "app/desktop.h"

#include <QGuiApplication>
#include <QIcon>
#include <QSize>
#include <QString>

#include "res/resource.h"
#include "window/qt/icon_pixmap.h"

namespace kelvora {

namespace {

// The sizes of the icon installed in the hicolor theme, as compiled into the program.
constexpr int INSTALLED_ICON_SIZES[] = {16, 32, 48, 64, 128, 256};

}  // namespace

void JoinDesktop() {
  const QString entry = QString::fromLatin1(DESKTOP_ENTRY_NAME);
  QGuiApplication::setDesktopFileName(entry);
  QIcon sizes;
  for (const int size : INSTALLED_ICON_SIZES) {
    sizes.addFile(QStringLiteral(":/icons/%1x%1/apps/%2.png").arg(size).arg(entry),
                  QSize(size, size));
  }
  AddIconSizes(IDI_APP, sizes);
}

bool ShowStartErrorsInBox(bool stderrIsTerminal, const std::string& errors) {
  return !stderrIsTerminal && !errors.empty();
}

}  // namespace kelvora
