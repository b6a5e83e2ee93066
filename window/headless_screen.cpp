/*
 * Answers each screen request at once with a fixed or default reply, so dialog code runs without
 * waiting for a user.
 */
#include "window/headless_screen.h"

#include "window/dialog.h"

namespace kelvora {

int CHeadlessScreen::RunModal(CDialog& dialog) {
  // A dialog that ended itself during Create keeps its own result.
  if (!dialog.IsEnded()) {
    dialog.EndDialog(IDCANCEL);
  }
  return dialog.Result();
}

int CHeadlessScreen::ShowMessageBox(const CDialog* /*owner*/, const std::string& /*caption*/,
                                    const std::string& /*text*/, unsigned type) {
  // MB_YESNO gives IDYES, or IDNO with MB_DEFBUTTON2.
  return DefaultAnswer(type);
}

std::optional<std::string> CHeadlessScreen::ChooseOpenFile(const std::string& /*initialName*/,
                                                           const std::string& /*initialFolder*/) {
  // CFileDialog::DoModal turns this into IDCANCEL.
  return std::nullopt;
}

bool CHeadlessScreen::OpenHelpFile(const std::string& /*path*/, unsigned /*context*/) {
  return false;
}

ScreenRect CHeadlessScreen::ClientRect(const CDialog& /*dialog*/) {
  return {};
}

void CHeadlessScreen::EraseIconBackground(CDialog& /*dialog*/) {}

void CHeadlessScreen::DrawIcon(CDialog& /*dialog*/, int /*x*/, int /*y*/, int /*iconId*/) {}

}  // namespace kelvora
