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
  // The folder the chooser opens in: the folder of `path` (a file's or a folder's path); the
  // screen's default when `path` has no folder part.
  void SetInitialFolderOf(const std::string& path);

 private:
  std::string m_initialName;
  std::string m_initialFolder;
  std::string m_pathName;
};

}  // namespace kelvora
