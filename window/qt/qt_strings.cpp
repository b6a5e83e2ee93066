/*
 * Converts between byte strings and Qt strings through QFile's file-name encoding, in both
 * directions alike.
 */
#include "window/qt/qt_strings.h"

#include <QByteArray>
#include <QFile>

namespace kelvora {

QString ToQString(const std::string& bytes) {
  return QFile::decodeName(QByteArray::fromStdString(bytes));
}

std::string ToBytes(const QString& text) {
  return QFile::encodeName(text).toStdString();
}

}  // namespace kelvora
