// The join panel's handlers: choosing a head part, checking its set and running the join.
#include "ui/main_dialog.h"

namespace kelvora {

void CMainDialog::OnJoinBrowse() {}
void CMainDialog::OnRecheck() {}
bool CMainDialog::PreJoinCheck() {
  return false;
}
void CMainDialog::OnJoinGo() {}

}  // namespace kelvora
