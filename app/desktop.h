// The program's place on the desktop: the desktop entry its windows belong to and the icon
// sizes installed with it.
#pragma once

#include <string>

namespace kelvora {

// The desktop entry's name, which is also the program's application id.
inline constexpr char DESKTOP_ENTRY_NAME[] = "io.github.kelvora.Kelvora";

// Tells the desktop which entry the program's windows belong to (the Wayland app id, the X11
// window class hint of the desktop file) and gives the windows the icon at every installed size.
// Needs a QApplication.
void JoinDesktop();

// Whether the errors of starting with a file are shown in a message box as well: when standard
// error is not a terminal (started from a file manager or a menu), no one would see them there.
[[nodiscard]] bool ShowStartErrorsInBox(bool stderrIsTerminal, const std::string& errors);

}  // namespace kelvora
