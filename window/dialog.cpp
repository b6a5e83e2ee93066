/*
 * Builds a dialog's live controls from its template, runs it through the screen and copies values
 * between controls and variables. DoModal calls Create first and hands over to the screen only if
 * that succeeds. Here OnCommand sends IDOK and IDCANCEL to OnOK and OnCancel, which finish through
 * EndDialog; that only records a result and a flag. m_exchanging, set while UpdateData runs, keeps
 * text written by the exchange from being reported as an edit.
 */
#include "window/dialog.h"

#include <string>
#include <utility>

#include "window/decimal_number.h"
#include "window/screen.h"
#include "window/win_app.h"

namespace kelvora {

namespace {

// The template of a dialog whose number has none: no controls, and Create fails.
const DialogTemplate MISSING_TEMPLATE{0, "", 0, 0, "", 0, false, {}};

constexpr std::size_t NUMBER_TEXT_LIMIT = 31;  // characters of an edit box read as a number

}  // namespace

CDialog::CDialog(int templateId, CDialog* parent)
    : m_templateId(templateId), m_template(LoadDialogTemplate(templateId)), m_parent(parent) {
  if (m_template == nullptr) {
    m_template = &MISSING_TEMPLATE;
  }
}

CDialog::~CDialog() = default;

int CDialog::DoModal() {
  if (!Create()) {
    return -1;
  }
  return AfxGetScreen().RunModal(*this);
}

bool CDialog::Create() {
  if (m_template == &MISSING_TEMPLATE) {
    return false;
  }
  // State is rebuilt so that the same object can run again; m_postedFiles is left alone because
  // those files wait for the window.
  m_controls.clear();
  m_controls.reserve(m_template->controls.size());
  for (const ControlTemplate& tmpl : m_template->controls) {
    CControl control;
    control.tmpl = tmpl;
    control.text = tmpl.text;
    m_controls.push_back(std::move(control));
  }
  m_systemMenu.clear();
  m_focusId = 0;
  m_ended = false;
  m_result = 0;
  m_exchanging = false;
  // True discards any focus the handler set and starts before the first control; false keeps the
  // handler's choice.
  if (OnInitDialog()) {
    m_focusId = 0;
    NextTabStop(true);
  }
  return true;
}

void CDialog::EndDialog(int result) {
  m_ended = true;
  m_result = result;
}

bool CDialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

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
  // The low four bits are not part of the command: 0xF063 is handled as SC_CLOSE, 0xF060.
  switch (nID & 0xFFF0) {
    case SC_MINIMIZE:
      SetIconic(true);
      break;
    case SC_RESTORE:
      SetIconic(false);
      break;
    case SC_CLOSE:
      // Goes through OnCommand, as Escape does, so an override sees both the same way.
      OnCommand(IDCANCEL, Notification::Clicked);
      break;
    default:
      break;
  }
}

void CDialog::OnPaint() {}

bool CDialog::UpdateData(bool saveAndValidate) {
  // Restoring the old value, not false, keeps an outer exchange marked as running after a nested
  // one.
  const bool wasExchanging = m_exchanging;
  m_exchanging = true;
  CDataExchange dx(*this, saveAndValidate);
  DoDataExchange(dx);
  m_exchanging = wasExchanging;
  return !dx.m_failed;
}

void CDialog::DoDataExchange(CDataExchange& /*dx*/) {}

void CDialog::DDX_Check(CDataExchange& dx, int id, int& value) {
  // After one failure the remaining calls do nothing, so the user sees one message and the focus
  // stays on the first bad field.
  if (dx.m_failed) {
    return;
  }
  if (dx.m_bSaveAndValidate) {
    value = IsDlgButtonChecked(id);
    return;
  }
  // The caller's variable is corrected too: 3 becomes 0.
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
    const std::string text = FormatDecimal(value);
    // Rewriting equal text would reset the selection and trigger a redraw.
    if (GetDlgItemText(id) != text) {
      SetDlgItemText(id, text);
    }
    return;
  }
  if (!ReadWholeDecimal(GetDlgItemText(id).substr(0, NUMBER_TEXT_LIMIT), value)) {
    AfxMessageBox("Please enter a number.", MB_ICONEXCLAMATION);
    SetFocus(id);
    SetSel(id, 0, -1);
    dx.m_failed = true;
  }
}

int CDialog::MessageBox(const std::string& text, const char* caption, unsigned type) {
  const CWinApp* app = AfxGetApp();
  const std::string title = caption != nullptr
                                ? std::string(caption)
                                : (app != nullptr ? app->AppTitle() : ProgramTitle());
  return AfxGetScreen().ShowMessageBox(this, title, text, type);
}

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

}  // namespace kelvora
