#include "app/split_join_app.h"

#include "app/main_dialog.h"
#include "res/resource.h"

namespace kelvora {

CSplitJoinApp::CSplitJoinApp() : CWinApp(IDD_HELP) {}

bool CSplitJoinApp::InitInstance() {
  CMainDialog dialog;
  m_pMainWnd = &dialog;
  dialog.DoModal();
  m_pMainWnd = nullptr;
  return false;
}

}  // namespace kelvora
