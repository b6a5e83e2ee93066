// A screen for tests: answers choosers from a queue and records every box, chooser and modal run.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "window/screen.h"

namespace kelvora {

class CScriptedScreen : public CScreen {
 public:
  struct ShownBox {
    const CDialog* owner;
    std::string caption;
    std::string text;
    unsigned type;  // MB_OK, MB_ICONERROR, ...; the icon kind follows from it
    int answer;     // the button that closed it
  };
  struct ChooserRun {
    std::string initialName;
    std::string initialFolder;
  };
  struct HelpOpen {
    std::string path;
    unsigned context;
  };
  struct DrawnIcon {
    int x, y, iconId;
  };

  // Answers for the next choosers, in order: a path, or std::nullopt for Cancel. With the queue
  // empty the chooser is cancelled.
  std::deque<std::optional<std::string>> chooserAnswers;
  // Answers for the next Yes/No boxes, in order (IDYES or IDNO); with the queue empty a box is
  // answered with its default button.
  std::deque<int> boxAnswers;
  // Runs when a message box is shown, before it is recorded as closed (to look at the dialog as
  // it stands while the box is up).
  std::function<void(const ShownBox&)> onMessageBox;
  // Runs inside a modal run of a dialog other than the one under test; by default the dialog
  // is ended with IDOK at once.
  std::function<void(CDialog&)> onModal;

  std::vector<ShownBox> boxes;
  std::vector<ChooserRun> choosers;
  std::vector<int> modalRuns;  // template ids, in order
  std::vector<HelpOpen> helpOpens;
  std::vector<DrawnIcon> drawnIcons;
  int erasedBackgrounds = 0;
  bool helpViewerWorks = true;
  ScreenRect clientRect{0, 0, 32, 32};
  int iconWidth = 32, iconHeight = 32;

  int RunModal(CDialog& dialog) override;
  int ShowMessageBox(const CDialog* owner, const std::string& caption, const std::string& text,
                     unsigned type) override;
  std::optional<std::string> ChooseOpenFile(const std::string& initialName,
                                            const std::string& initialFolder) override;
  bool OpenHelpFile(const std::string& path, unsigned context) override;
  ScreenRect ClientRect(const CDialog& dialog) override;
  int IconWidth() override { return iconWidth; }
  int IconHeight() override { return iconHeight; }
  void EraseIconBackground(CDialog& dialog) override;
  void DrawIcon(CDialog& dialog, int x, int y, int iconId) override;
};

}  // namespace kelvora
