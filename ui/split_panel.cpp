// The split panel's handlers: choosing the source, the part size and the head-part path, and
// running the split.
#include "ui/main_dialog.h"

namespace kelvora {

void CMainDialog::ResetSplitPanel() {}
void CMainDialog::OnSplitBrowse() {}
void CMainDialog::OnPreset100KB() {}
void CMainDialog::OnPreset500KB() {}
void CMainDialog::OnPreset1MB() {}
void CMainDialog::OnPreset1_25MB() {}
void CMainDialog::OnCustomSize() {}
void CMainDialog::OnChangeSplitOutput() {}
void CMainDialog::OnChangeSizeKB() {}
void CMainDialog::OnSplitGo() {}

}  // namespace kelvora
