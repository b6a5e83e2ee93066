/*
 * Keeps a dialog as a list of controls in memory, built from a template by Create, and leaves the
 * actual display to the current CScreen. The User methods take input, update focus and control
 * state, and then call OnCommand, which subclasses override and whose base handles IDOK and
 * IDCANCEL. The setters report changes through Changed to m_view when one is set, and UpdateData
 * moves values between controls and variables. Before a successful Create there are no controls,
 * so lookups find nothing and the setters that need one do nothing. The current application and
 * screen are process-wide pointers reached through AfxGetApp and AfxGetScreen.
 */
#include "ui/wnd.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>

#include "res/resource.h"
#include "ui/classic_numbers.h"
#include "ui/decimal_number.h"
#include "ui/screen.h"

namespace kelvora {

namespace {

// Set by the CWinApp constructor and put back by its destructor; null while no application object
// exists.
CWinApp* g_app = nullptr;
// Not owned; null makes AfxGetScreen fall back to the headless screen.
CScreen* g_screen = nullptr;

// Stands in when no screen is set: boxes are answered with OK, everything else is cancelled.
class CHeadlessScreen : public CScreen {
 public:
  // A dialog that ended itself during OnInitDialog keeps its own result. Any other is ended
  // directly, so an overridden OnCancel does not run.
  int RunModal(CDialog& dialog) override {
    if (!dialog.IsEnded()) {
      dialog.EndDialog(IDCANCEL);
    }
    return dialog.Result();
  }
  int ShowMessageBox(const CDialog*, const std::string&, const std::string&, unsigned) override {
    return IDOK;
  }
  std::optional<std::string> ChooseOpenFile(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  bool OpenHelpFile(const std::string&, unsigned) override { return false; }
  ScreenRect ClientRect(const CDialog&) override { return {}; }
  int IconWidth() override { return 32; }
  int IconHeight() override { return 32; }
  void EraseIconBackground(CDialog&) override {}
  void DrawIcon(CDialog&, int, int, int) override {}
};

// The template of a dialog whose number has none: no controls, and Create fails.
const DialogTemplate kMissingTemplate{0, "", 0, 0, "", 0, false, {}};

constexpr unsigned kIconMask = 0x000000F0;
constexpr std::size_t kNumberTextLimit = 31;  // characters of an edit box read as a number

// Narrower than the split panel's function of the same name: line breaks are not blanks here.
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Reads a whole text as a number: blanks around it allowed, nothing else after it, and a zero
// result only when the first non-blank character is the digit 0.
bool ReadNumber(const std::string& text, double& value) {
  std::size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) {
    ++start;
  }
  const DecimalPrefix number = ReadDecimalPrefix(std::string_view(text).substr(start));
  // ReadDecimalPrefix gives 0 for no number and for a magnitude out of range, so the first
  // character tells a typed zero apart: "0.0" passes, while "abc" and "1e999" are refused.
  if (number.value == 0.0 && (start == text.size() || text[start] != '0')) {
    return false;
  }
  for (std::size_t i = start + number.length; i < text.size(); ++i) {
    if (!IsBlank(text[i])) {
      return false;
    }
  }
  // Written only on success, so the caller's variable keeps its old value when the text is
  // refused.
  value = number.value;
  return true;
}

// Fifteen significant digits hide binary rounding: 0.1 gives "0.1" and 1280.0 gives "1280". The
// longest result has 22 characters, as in "-1.23456789012345e-308", so the buffer is large enough.
std::string FormatNumber(double value) {
  const CClassicNumbers classic;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*g", 15, value);
  return buffer;
}

bool IsPushButton(ControlKind kind) {
  return kind == ControlKind::PushButton || kind == ControlKind::DefPushButton;
}

// Relies on Linux's /proc. On failure the path is empty, which makes the program title empty too.
std::string ProgramPath() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

// The file name of `path` without its directory and without its extension (from its last '.').
std::string FileTitle(const std::string& path) {
  // Without a slash, npos + 1 wraps to 0 and the whole path is taken as the name. Only the last
  // extension goes: "/opt/a.tar.gz" gives "a.tar".
  std::string name = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) {
    name.erase(dot);
  }
  return name;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CDialog

CDialog::CDialog(int templateId, CDialog* parent)
    : m_templateId(templateId), m_template(LoadDialogTemplate(templateId)), m_parent(parent) {
  // The placeholder keeps m_template non-null; Create recognises it by its address.
  if (m_template == nullptr) {
    m_template = &kMissingTemplate;
  }
}

CDialog::~CDialog() = default;

// Returns -1 when the dialog cannot be created. OnInitDialog has already run when the screen takes
// over, so the dialog may have ended by then.
int CDialog::DoModal() {
  if (!Create()) {
    return -1;
  }
  return AfxGetScreen().RunModal(*this);
}

bool CDialog::Create() {
  if (m_template == &kMissingTemplate) {
    return false;
  }
  // Every Create starts afresh from the template, which invalidates pointers obtained from Control
  // earlier. Files waiting in m_postedFiles are kept.
  m_controls.clear();
  m_controls.reserve(m_template->controls.size());
  for (const ControlTemplate& tmpl : m_template->controls) {
    CControl control;
    control.tmpl = tmpl;
    control.text = tmpl.text;
    m_controls.push_back(std::move(control));
  }
  // This state is reset before OnInitDialog because that handler may set the focus, fill the
  // system menu or end the dialog.
  m_systemMenu.clear();
  m_focusId = 0;
  m_ended = false;
  m_result = 0;
  m_exchanging = false;
  // True asks for the default focus: clearing m_focusId makes the search start at the first
  // control, whatever the handler focused. False leaves the handler's choice in place.
  if (OnInitDialog()) {
    m_focusId = 0;
    NextTabStop(true);
  }
  return true;
}

// Only records the result; the caller goes on running, and whoever runs the dialog has to look at
// IsEnded.
void CDialog::EndDialog(int result) {
  m_ended = true;
  m_result = result;
}

bool CDialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

// A failed validation leaves the dialog open, with the focus where the exchange put it.
void CDialog::OnOK() {
  if (!UpdateData(true)) {
    return;
  }
  EndDialog(IDOK);
}

void CDialog::OnCancel() {
  EndDialog(IDCANCEL);
}

void CDialog::OnSysCommand(unsigned nID, long /*lParam*/) {
  // The low four bits are ignored, so 0x1233 is handled like 0x1230.
  switch (nID & 0xFFF0) {
    case SC_MINIMIZE:
      SetIconic(true);
      break;
    case SC_RESTORE:
      SetIconic(false);
      break;
    case SC_CLOSE:
      // Closing takes the same route as a click on Cancel, so overrides of OnCommand and OnCancel
      // see it.
      OnCommand(IDCANCEL, Notification::Clicked);
      break;
    default:
      break;
  }
}

void CDialog::OnPaint() {}

bool CDialog::UpdateData(bool saveAndValidate) {
  // The old flag is restored rather than cleared, so a nested call does not end the outer
  // exchange. While it is set, SetDlgItemText sends no EditChange.
  const bool wasExchanging = m_exchanging;
  m_exchanging = true;
  CDataExchange dx(*this, saveAndValidate);
  DoDataExchange(dx);
  m_exchanging = wasExchanging;
  return !dx.m_failed;
}

void CDialog::DoDataExchange(CDataExchange& /*dx*/) {}

void CDialog::DDX_Check(CDataExchange& dx, int id, int& value) {
  // After one failure the remaining exchanges are skipped; variables saved before it keep their
  // new values.
  if (dx.m_failed) {
    return;
  }
  if (dx.m_bSaveAndValidate) {
    value = IsDlgButtonChecked(id);
    return;
  }
  // The variable itself is corrected, not just what is shown: a value of 5 becomes 0 in the caller
  // too.
  if (value < 0 || value > 2) {
    value = 0;
  }
  CheckDlgButton(id, value);
}

void CDialog::DDX_Text(CDataExchange& dx, int id, double& value) {
  if (dx.m_failed) {
    return;
  }
  if (!dx.m_bSaveAndValidate) {
    const std::string text = FormatNumber(value);
    // Writing equal text would still move the selection to the start and report a change.
    if (GetDlgItemText(id) != text) {
      SetDlgItemText(id, text);
    }
    return;
  }
  // Characters after the 31st are cut off before reading and have no effect on the result.
  if (!ReadNumber(GetDlgItemText(id).substr(0, kNumberTextLimit), value)) {
    AfxMessageBox("Please enter a number.", MB_ICONEXCLAMATION);
    SetFocus(id);
    SetSel(id, 0, -1);
    dx.m_failed = true;
  }
}

void CDialog::SetDlgItemText(int id, const std::string& text) {
  CControl* control = MutableControl(id);
  if (control == nullptr) {
    return;
  }
  control->text = text;
  const bool isEdit = control->tmpl.kind == ControlKind::EditBox;
  if (isEdit) {
    control->selStart = control->selEnd = 0;
  }
  // The view is told before the handler runs. The handler runs inside this call, so whatever it
  // reads must be set beforehand, and setting the same box from its own handler re-enters it, as
  // OnChangeSizeKB does with "0".
  Changed(id);
  if (isEdit && !m_exchanging) {
    OnCommand(id, Notification::EditChange);
  }
}

std::string CDialog::GetDlgItemText(int id) const {
  const CControl* control = Control(id);
  return control == nullptr ? std::string() : control->text;
}

// Unlike SetDlgItemText, leaves the selection alone and sends no EditChange, even for an edit box.
void CDialog::SetWindowText(int id, const std::string& text) {
  CControl* control = MutableControl(id);
  if (control == nullptr) {
    return;
  }
  control->text = text;
  Changed(id);
}

void CDialog::EnableWindow(int id, bool enable) {
  CControl* control = MutableControl(id);
  // An unchanged state is not reported to the view.
  if (control == nullptr || control->enabled == enable) {
    return;
  }
  control->enabled = enable;
  Changed(id);
  if (!enable && m_focusId == id) {
    SetFocus(0);  // a disabled control loses the keyboard focus
  }
}

bool CDialog::IsWindowEnabled(int id) const {
  const CControl* control = Control(id);
  return control != nullptr && control->enabled;
}

// Sets this one button without sending a command or clearing other radio buttons; ApplyRadioClick
// does the latter for user clicks.
void CDialog::CheckDlgButton(int id, int check) {
  CControl* control = MutableControl(id);
  if (control == nullptr) {
    return;
  }
  control->check = check;
  Changed(id);
}

int CDialog::IsDlgButtonChecked(int id) const {
  const CControl* control = Control(id);
  return control == nullptr ? 0 : control->check;
}

void CDialog::SetProgressRange(int id, int low, int high) {
  CControl* control = MutableControl(id);
  if (control == nullptr) {
    return;
  }
  control->rangeMin = low;
  control->rangeMax = high;
  Changed(id);
}

// The position is stored as given, without comparing it with the range.
void CDialog::SetProgressPos(int id, int pos) {
  CControl* control = MutableControl(id);
  if (control == nullptr) {
    return;
  }
  control->pos = pos;
  Changed(id);
}

int CDialog::GetProgressPos(int id) const {
  const CControl* control = Control(id);
  return control == nullptr ? 0 : control->pos;
}

// Takes the id unchecked, with 0 meaning no focus; UserSetFocus is the entry that refuses unknown
// and disabled controls.
void CDialog::SetFocus(int id) {
  m_focusId = id;
  if (m_view != nullptr) {
    m_view->FocusChanged(id);
  }
}

void CDialog::SetSel(int id, int start, int end) {
  CControl* control = MutableControl(id);
  if (control == nullptr) {
    return;
  }
  control->selStart = start;
  // A negative end means the end of the text, so 0 and -1 select all: "1024" gives 0 to 4.
  control->selEnd = end < 0 ? static_cast<int>(control->text.size()) : end;
  Changed(id);
}

// The type is passed on unchanged, whereas AfxMessageBox adds an icon when none is given.
int CDialog::MessageBox(const std::string& text, const char* caption, unsigned type) {
  const CWinApp* app = AfxGetApp();
  const std::string title = caption != nullptr
                                ? std::string(caption)
                                : (app != nullptr ? app->AppTitle() : ProgramTitle());
  return AfxGetScreen().ShowMessageBox(this, title, text, type);
}

void CDialog::UserClick(int id) {
  CControl* control = MutableControl(id);
  if (control == nullptr || !control->enabled) {
    return;
  }
  switch (control->tmpl.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
      SetFocus(id);
      break;
    case ControlKind::CheckBox:
      SetFocus(id);
      // Toggled before OnCommand, so the handler reads the new state. A check of 2 also goes to 0.
      control->check = control->check == 0 ? 1 : 0;
      Changed(id);
      break;
    case ControlKind::RadioButton:
      SetFocus(id);
      ApplyRadioClick(id);
      break;
    case ControlKind::EditBox:
      SetFocus(id);
      return;
    default:
      return;  // labels, frames and bars take no clicks
  }
  OnCommand(id, Notification::Clicked);
}

// Leaves the caret after the text and sends EditChange even during a data exchange, unlike
// SetDlgItemText.
void CDialog::UserEdit(int id, const std::string& text) {
  CControl* control = MutableControl(id);
  if (control == nullptr || !control->enabled || control->tmpl.kind != ControlKind::EditBox) {
    return;
  }
  control->text = text;
  control->selStart = control->selEnd = static_cast<int>(text.size());
  Changed(id);
  OnCommand(id, Notification::EditChange);
}

void CDialog::UserKey(DialogKey key) {
  switch (key) {
    case DialogKey::Enter: {
      // A focused, enabled push button takes Enter itself; otherwise the first enabled default
      // button gets it, and IDOK is sent if there is none.
      const CControl* focus = m_focusId != 0 ? Control(m_focusId) : nullptr;
      if (focus != nullptr && focus->enabled && IsPushButton(focus->tmpl.kind)) {
        OnCommand(m_focusId, Notification::Clicked);
        return;
      }
      int defaultId = IDOK;
      for (const CControl& control : m_controls) {
        if (control.tmpl.kind == ControlKind::DefPushButton && control.enabled) {
          defaultId = control.tmpl.id;
          break;
        }
      }
      OnCommand(defaultId, Notification::Clicked);
      return;
    }
    case DialogKey::Escape:
      OnCommand(IDCANCEL, Notification::Clicked);
      return;
    case DialogKey::Tab:
      NextTabStop(true);
      return;
    case DialogKey::ShiftTab:
      NextTabStop(false);
      return;
    case DialogKey::F1:
      // The dialog gets the help command first; the application's help opens only if OnCommand
      // returns false.
      if (!OnCommand(static_cast<int>(ID_HELP), Notification::Clicked) && AfxGetApp() != nullptr) {
        AfxGetApp()->OnHelp(*this);
      }
      return;
  }
}

void CDialog::UserSysCommand(unsigned nID, long lParam) {
  OnSysCommand(nID, lParam);
}

void CDialog::UserSetFocus(int id) {
  const CControl* control = Control(id);
  if (control == nullptr || !control->enabled) {
    return;
  }
  SetFocus(id);
}

void CDialog::UserDropFile(const std::optional<DropPoint>& at, const std::string& path) {
  if (!m_ended) {
    OnDropFile(at, path);
  }
}

void CDialog::OnDropFile(const std::optional<DropPoint>& /*at*/, const std::string& /*path*/) {}

void CDialog::PostDropFile(const std::string& path) {
  m_postedFiles.push_back(path);
}

void CDialog::DeliverPosted() {
  std::vector<std::string> posted;
  // Swapping empties the queue first, so a file posted by a handler waits for the next call and
  // does not disturb this loop. If a handler ends the dialog, UserDropFile discards the rest.
  posted.swap(m_postedFiles);
  for (const std::string& path : posted) {
    UserDropFile(std::nullopt, path);
  }
}

// The return value says whether the command was handled; overrides must keep to this because F1
// depends on it.
bool CDialog::OnCommand(int id, Notification /*code*/) {
  if (id == IDOK) {
    OnOK();
    return true;
  }
  if (id == IDCANCEL) {
    OnCancel();
    return true;
  }
  return false;
}

const CControl* CDialog::Control(int id) const {
  for (const CControl& control : m_controls) {
    if (control.tmpl.id == id) {
      return &control;
    }
  }
  return nullptr;
}

// Shares the lookup with Control; the cast is valid because this method is not const and neither
// are the list's elements.
CControl* CDialog::MutableControl(int id) {
  return const_cast<CControl*>(std::as_const(*this).Control(id));
}

void CDialog::AppendSystemMenu(unsigned command, const std::string& text) {
  m_systemMenu.push_back(MenuItem{command, text});
}

void CDialog::Changed(int id) {
  if (m_view != nullptr) {
    m_view->ControlChanged(id);
  }
}

// Moves the focus to the next (or previous) enabled tab stop in template order, wrapping around;
// an edit box reached this way has its whole text selected.
void CDialog::NextTabStop(bool forward) {
  const int count = static_cast<int>(m_controls.size());
  if (count == 0) {
    return;
  }
  // With no focused control the search starts just outside the list: of 3 controls, forward tries
  // index 0 first and backward index 2.
  int from = forward ? -1 : count;
  for (int i = 0; i < count; ++i) {
    if (m_focusId != 0 && m_controls[static_cast<std::size_t>(i)].tmpl.id == m_focusId) {
      from = i;
      break;
    }
  }
  for (int step = 1; step <= count; ++step) {
    // Adding count before the second remainder keeps the index from going negative: from 0 one
    // step back in 3 gives -1, then 2. The last step can return to the focused control; with no
    // tab stop the focus stays put.
    const int at = ((from + (forward ? step : -step)) % count + count) % count;
    const CControl& control = m_controls[static_cast<std::size_t>(at)];
    if (control.enabled && (control.tmpl.style & WS_TABSTOP) != 0) {
      const int id = control.tmpl.id;
      if (control.tmpl.kind == ControlKind::EditBox) {
        SetSel(id, 0, -1);
      }
      SetFocus(id);
      return;
    }
  }
}

// Checks an auto radio button and unchecks the other enabled auto radio buttons of its group: the
// controls from the nearest WS_GROUP control at or before it up to the next WS_GROUP control.
void CDialog::ApplyRadioClick(int id) {
  std::size_t at = 0;
  while (at < m_controls.size() && m_controls[at].tmpl.id != id) {
    ++at;
  }
  if (at == m_controls.size()) {
    return;
  }
  std::size_t first = at;
  while (first > 0 && (m_controls[first].tmpl.style & WS_GROUP) == 0) {
    --first;
  }
  for (std::size_t i = first; i < m_controls.size(); ++i) {
    // The first control's own WS_GROUP must not end the loop. With groups starting at 2 and 5, a
    // click on 4 covers 2 to 4.
    if (i > first && (m_controls[i].tmpl.style & WS_GROUP) != 0) {
      break;
    }
    CControl& control = m_controls[i];
    if (control.tmpl.kind != ControlKind::RadioButton) {
      continue;
    }
    // Disabled buttons keep their check, and only buttons that change are reported.
    const int check = i == at ? 1 : (control.enabled ? 0 : control.check);
    if (control.check != check) {
      control.check = check;
      Changed(control.tmpl.id);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// CFileDialog

CFileDialog::CFileDialog(bool /*openFileDialog*/, const char* /*defaultExt*/, const char* fileName,
                         unsigned /*flags*/, const char* /*filter*/, CDialog* /*parent*/)
    : m_initialName(fileName != nullptr ? fileName : "") {}

void CFileDialog::SetInitialFolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // The trailing slash is kept: "/data/x.bin" gives "/data/", and a bare name gives an empty
  // folder.
  m_initialFolder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

int CFileDialog::DoModal() {
  const std::optional<std::string> chosen =
      AfxGetScreen().ChooseOpenFile(m_initialName, m_initialFolder);
  // An empty choice counts as cancelled, and m_pathName then keeps its earlier value.
  if (!chosen || chosen->empty()) {
    return IDCANCEL;
  }
  m_pathName = *chosen;
  return IDOK;
}

// ---------------------------------------------------------------------------------------------
// CWinApp

CWinApp::CWinApp() : m_appTitle(ProgramTitle()), m_helpTemplateId(IDD_HELP), m_previousApp(g_app) {
  g_app = this;
}

CWinApp::~CWinApp() {
  // Restores the previous application only if this one is still current, so nested objects should
  // be destroyed in reverse order of creation.
  if (g_app == this) {
    g_app = m_previousApp;
  }
}

std::string CWinApp::HelpFilePath() const {
  const std::string program = ProgramPath();
  const std::size_t slash = program.find_last_of('/');
  const std::size_t dot = program.find_last_of('.');
  // A dot counts only after the last slash: "/opt/v1.2/tool" gives "/opt/v1.2/tool.HLP", while
  // "/opt/tool.bin" gives "/opt/tool.HLP".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? program.substr(0, dot) : program) + ".HLP";
}

void CWinApp::OnHelp(const CDialog& focusDialog) {
  const std::string path = HelpFilePath();
  const unsigned context = HID_BASE_RESOURCE + static_cast<unsigned>(focusDialog.TemplateId());
  std::error_code error;
  // The help dialog is the fallback both when the file is absent and when the screen cannot open
  // it. The error argument keeps the file check from throwing.
  if (std::filesystem::is_regular_file(path, error) && AfxGetScreen().OpenHelpFile(path, context)) {
    return;
  }
  CDialog helpBox(m_helpTemplateId);
  helpBox.DoModal();
}

CWinApp* AfxGetApp() {
  return g_app;
}

CScreen& AfxGetScreen() {
  // Created on first use and kept until the program exits, so the returned reference does not
  // dangle.
  static CHeadlessScreen headless;
  return g_screen != nullptr ? *g_screen : headless;
}

// The caller keeps ownership and must reset this before destroying the screen; null brings back
// the headless one.
void AfxSetScreen(CScreen* screen) {
  g_screen = screen;
}

std::string ProgramTitle() {
  return FileTitle(ProgramPath());
}

int AfxMessageBox(const std::string& text, unsigned type, unsigned /*helpContext*/) {
  const CWinApp* app = AfxGetApp();
  // A plain MB_OK box thus gets the exclamation icon, while MB_ICONERROR is left as it is.
  if ((type & kIconMask) == 0) {
    type |= MB_ICONEXCLAMATION;
  }
  const CDialog* owner = app != nullptr ? app->m_pMainWnd : nullptr;
  const std::string title = app != nullptr ? app->AppTitle() : ProgramTitle();
  return AfxGetScreen().ShowMessageBox(owner, title, text, type);
}

}  // namespace kelvora
