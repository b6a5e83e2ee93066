// The screen in use when none is set: boxes are answered with their default button, everything
// else is cancelled.
#pragma once

#include "window/screen.h"

namespace kelvora {

class CHeadlessScreen : public CScreen {
 public:
  int RunModal(CDialog& dialog) override;
  int ShowMessageBox(const CDialog* owner, const std::string& caption, const std::string& text,
                     unsigned type) override;
  std::optional<std::string> ChooseOpenFile(const std::string& initialName,
                                            const std::string& initialFolder) override;
  bool OpenHelpFile(const std::string& path, unsigned context) override;
  ScreenRect ClientRect(const CDialog& dialog) override;
  int IconWidth() override { return 32; }
  int IconHeight() override { return 32; }
  void EraseIconBackground(CDialog& dialog) override;
  void DrawIcon(CDialog& dialog, int x, int y, int iconId) override;
};

}  // namespace kelvora
