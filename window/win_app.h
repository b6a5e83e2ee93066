// The application object and the application-wide message box.
#pragma once

#include <string>

#include "window/dialog.h"

namespace kelvora {

// The application object: one per process, owner of the main window and the screen.
class CWinApp {
 public:
  // `helpTemplateId`: the application's Help box, shown by ShowHelpBox; 0 for none.
  explicit CWinApp(int helpTemplateId = 0);
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  virtual bool InitInstance() = 0;
  // ID_HELP: opens "<program path without extension>.HLP" at HID_BASE_RESOURCE + the template
  // number of the dialog holding the focus, or shows the Help box when there is no such file.
  virtual void OnHelp(const CDialog& focusDialog);
  // Runs the application's Help box modally.
  void ShowHelpBox() const;

  [[nodiscard]] const std::string& AppTitle() const { return m_appTitle; }
  // "<program path without its extension>.HLP".
  [[nodiscard]] virtual std::string HelpFilePath() const;
  CDialog* m_pMainWnd = nullptr;

 protected:
  std::string m_appTitle;

 private:
  int m_helpTemplateId;
  CWinApp* m_previousApp;  // the application object that was current before this one
};

[[nodiscard]] CWinApp* AfxGetApp();

// The application title: the running program file's name without directory and extension.
[[nodiscard]] std::string ProgramTitle();

// The application message box: owner the main window, caption the application title.
int AfxMessageBox(const std::string& text, unsigned type = MB_OK, unsigned helpContext = 0);

}  // namespace kelvora
