#include "app/split_join_app.h"

#include "ui/main_dialog.h"

namespace kelvora {

bool CSplitJoinApp::InitInstance() {
  CMainDialog dialog;
  m_pMainWnd = &dialog;
  if (!m_startFile.empty()) {
    dialog.PostDropFile(m_startFile);
  }
  dialog.DoModal();
  m_pMainWnd = nullptr;
  return false;
}

}  // namespace kelvora
