// The open-file chooser of the window layer.
#pragma once

#include <string>

namespace kelvora {

// The open-file chooser: an initial name (a pattern such as "*.dlv" lists the matching files),
// the full path of what was chosen or typed.
class CFileDialog {
 public:
  explicit CFileDialog(std::string initialName);
  int DoModal();  // IDOK with a path, IDCANCEL otherwise
  [[nodiscard]] std::string GetPathName() const { return m_pathName; }

 private:
  std::string m_initialName;
  std::string m_pathName;
};

}  // namespace kelvora
