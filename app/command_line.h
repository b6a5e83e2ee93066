// The window program's command line: `kelvora [FILE]`, --help and --version.
#pragma once

#include <QStringList>
#include <optional>
#include <string>

namespace kelvora {

struct StartRequest {
  std::optional<int> exitCode;  // set: end with this code without opening the window
  std::string output;           // for standard output
  std::string errors;           // for standard error, also when the window opens
  std::string file;             // the file to open in the window, as an absolute path; or empty
};

// Reads the arguments (the program's name first). One readable file is opened in the window;
// several files, or one that cannot be read, are reported in `errors` and the window opens
// without a file. --help and --version answer in `output`; an unknown option is a usage error.
[[nodiscard]] StartRequest ParseCommandLine(const QStringList& arguments);

}  // namespace kelvora
