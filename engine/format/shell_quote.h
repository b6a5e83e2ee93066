// Names written so that a POSIX shell (bash, zsh, dash for the plain form) reads them back
// byte for byte.
#pragma once

#include <string>

namespace kelvora {

// `name` as coreutils quotes a file name: as it is when every character is one the shell takes
// literally, else in single quotes, a quote mark as \' and each control byte (or byte that is
// not a character) as $'\n' or $'\ooo' outside them: 'a'$'\n''b.dlv'; a name whose only special
// character is a quote mark goes in double quotes. `utf8` keeps printable UTF-8 characters as
// they are (else their bytes are escaped); `always` quotes even a plain name ('report.dlv').
[[nodiscard]] std::string ShellQuote(const std::string& name, bool utf8, bool always = false);

}  // namespace kelvora
