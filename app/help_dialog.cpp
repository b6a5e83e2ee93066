/*
 * Shows the IDD_HELP box over an optional parent; it exchanges no control values.
 */
#include "app/help_dialog.h"

#include "res/resource.h"

namespace kelvora {

CHelpDialog::CHelpDialog(CDialog* parent) : CDialog(IDD_HELP, parent) {}

void CHelpDialog::DoDataExchange(CDataExchange& /*dx*/) {}

}  // namespace kelvora
