#include "window/file_dialog.h"

#include <optional>
#include <utility>

#include "window/dialog.h"
#include "window/screen.h"

namespace kelvora {

CFileDialog::CFileDialog(std::string initialName) : m_initialName(std::move(initialName)) {}

int CFileDialog::DoModal() {
  const std::optional<std::string> chosen = AfxGetScreen().ChooseOpenFile(m_initialName);
  if (!chosen || chosen->empty()) {
    return IDCANCEL;
  }
  m_pathName = *chosen;
  return IDOK;
}

}  // namespace kelvora
