/*
 * Keeps track of the current application object and provides its title, help and message box. The
 * title and the help file's path both derive from the running program's path, read from /proc.
 * Help tries the file first and falls back to the Help box when it is absent or cannot be opened.
 */
#include "window/win_app.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "window/screen.h"

namespace kelvora {

namespace {

CWinApp* g_app = nullptr;

constexpr unsigned ICON_MASK = 0x000000F0;

std::string ProgramPath() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

// `path` without the extension of its last name (from that name's last '.').
std::string WithoutExtension(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  // A dot in a directory name does not count: "/opt/app.d/tool" stays whole, while "/opt/tool.bin"
  // becomes "/opt/tool".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return hasExtension ? path.substr(0, dot) : path;
}

}  // namespace

CWinApp::CWinApp(int helpTemplateId)
    : m_appTitle(ProgramTitle()), m_helpTemplateId(helpTemplateId), m_previousApp(g_app) {
  g_app = this;
}

CWinApp::~CWinApp() {
  // Application objects nest: each puts back the one it displaced, so the last created must be
  // destroyed first.
  if (g_app == this) {
    g_app = m_previousApp;
  }
}

std::string CWinApp::HelpFilePath() const {
  return WithoutExtension(ProgramPath()) + ".HLP";
}

void CWinApp::OnHelp(const CDialog& focusDialog) {
  const std::string path = HelpFilePath();
  const unsigned context = HID_BASE_RESOURCE + static_cast<unsigned>(focusDialog.TemplateId());
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error) && AfxGetScreen().OpenHelpFile(path, context)) {
    return;
  }
  ShowHelpBox();
}

void CWinApp::ShowHelpBox() const {
  CDialog helpBox(m_helpTemplateId);
  helpBox.DoModal();
}

CWinApp* AfxGetApp() {
  return g_app;
}

std::string ProgramTitle() {
  const std::string program = ProgramPath();
  // Without a slash, npos + 1 wraps to 0 and the whole string is used; an unreadable path gives an
  // empty title.
  return WithoutExtension(program.substr(program.find_last_of('/') + 1));
}

int AfxMessageBox(const std::string& text, unsigned type, unsigned /*helpContext*/) {
  const CWinApp* app = AfxGetApp();
  // An icon chosen by the caller is kept.
  if ((type & ICON_MASK) == 0) {
    type |= MB_ICONEXCLAMATION;
  }
  const CDialog* owner = app != nullptr ? app->m_pMainWnd : nullptr;
  const std::string title = app != nullptr ? app->AppTitle() : ProgramTitle();
  return AfxGetScreen().ShowMessageBox(owner, title, text, type);
}

}  // namespace kelvora
