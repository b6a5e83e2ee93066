/*
 * Shows any start-up errors, queues the start file and runs the main dialog until it closes.
 */
#include "app/split_join_app.h"

#include <string>

#include "app/main_dialog.h"
#include "res/resource.h"

namespace kelvora {

CSplitJoinApp::CSplitJoinApp() : CWinApp(IDD_HELP) {}

bool CSplitJoinApp::InitInstance() {
  CMainDialog dialog;
  m_pMainWnd = &dialog;
  if (!m_startErrors.empty()) {
    std::string text = m_startErrors;
    while (!text.empty() && text.back() == '\n') {
      text.pop_back();
    }
    AfxMessageBox(text, MB_ICONEXCLAMATION);
  }
  if (!m_startFile.empty()) {
    // Posted before DoModal, so it waits for the opened dialog.
    dialog.PostDropFile(m_startFile);
  }
  dialog.DoModal();
  // The dialog is a local and ends with this function.
  m_pMainWnd = nullptr;
  return false;
}

}  // namespace kelvora
