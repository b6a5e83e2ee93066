// Byte strings of the window layer to and from Qt strings.
#pragma once

#include <QString>
#include <string>

namespace kelvora {

// Byte strings (paths and texts of the window layer) to and from Qt strings, the way file names
// are encoded on this system, so a path round-trips.
[[nodiscard]] QString ToQString(const std::string& bytes);
[[nodiscard]] std::string ToBytes(const QString& text);

}  // namespace kelvora
