/*
 * Shows the IDD_ABOUT box without a parent; it exchanges no control values.
 */
#include "app/about_dialog.h"

#include "res/resource.h"

namespace kelvora {

CAboutDialog::CAboutDialog() : CDialog(IDD_ABOUT, nullptr) {}

void CAboutDialog::DoDataExchange(CDataExchange& /*dx*/) {}

}  // namespace kelvora
