/*
 * Asks the screen for a file to open and keeps the chosen path for the caller.
 */
#include "window/file_dialog.h"

#include <optional>
#include <utility>

#include "window/dialog.h"
#include "window/screen.h"

namespace kelvora {

CFileDialog::CFileDialog(std::string initialName) : m_initialName(std::move(initialName)) {}

void CFileDialog::SetInitialFolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // The slash is kept: "a/b.txt" gives "a/".
  m_initialFolder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

int CFileDialog::DoModal() {
  const std::optional<std::string> chosen =
      AfxGetScreen().ChooseOpenFile(m_initialName, m_initialFolder);
  // An empty path counts as cancelled, and m_pathName keeps its earlier value.
  if (!chosen || chosen->empty()) {
    return IDCANCEL;
  }
  m_pathName = *chosen;
  return IDOK;
}

}  // namespace kelvora
