// Everything that needs a display: modal runs, message boxes, the file chooser, the help viewer
// and painting. The program uses the Qt implementation, tests a scripted one.
#pragma once

#include <optional>
#include <string>

namespace kelvora {

class CDialog;

struct ScreenRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

class CScreen {
 public:
  virtual ~CScreen() = default;

  // Runs the dialog's modal loop until it ends; the owner is disabled meanwhile.
  virtual int RunModal(CDialog& dialog) = 0;
  // A modal message box: an OK button, or Yes and No for MB_YESNO (MB_DEFBUTTON2: No is the
  // default); returns the button pressed (IDOK, IDYES or IDNO).
  virtual int ShowMessageBox(const CDialog* owner, const std::string& caption,
                             const std::string& text, unsigned type) = 0;
  // The open-file chooser, showing the files `initialName` matches in `initialFolder` (empty:
  // the user's home folder); the full path chosen or typed, or nothing when cancelled.
  virtual std::optional<std::string> ChooseOpenFile(const std::string& initialName,
                                                    const std::string& initialFolder) = 0;
  // Opens a help file at a context number with the desktop's viewer; false when it could not.
  virtual bool OpenHelpFile(const std::string& path, unsigned context) = 0;
  // Painting of a minimised window.
  virtual ScreenRect ClientRect(const CDialog& dialog) = 0;
  virtual int IconWidth() = 0;
  virtual int IconHeight() = 0;
  virtual void EraseIconBackground(CDialog& dialog) = 0;
  virtual void DrawIcon(CDialog& dialog, int x, int y, int iconId) = 0;
};

// The screen in use: the Qt front end in the program, a scripted one in tests, the headless one
// when none is set.
[[nodiscard]] CScreen& AfxGetScreen();
void AfxSetScreen(CScreen* screen);

}  // namespace kelvora
