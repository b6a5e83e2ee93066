#include "window/dialog.h"

#include <string>
#include <utility>

#include "window/decimal_number.h"
#include "window/screen.h"
#include "window/win_app.h"

namespace kelvora {

namespace {

// The template of a dialog whose number has none: no controls, and Create fails.
const DialogTemplate kMissingTemplate{0, "", 0, 0, "", 0, false, {}};

constexpr std::size_t NUMBER_TEXT_LIMIT = 31;  // characters of an edit box read as a number

bool IsPushButton(ControlKind kind) {
  return kind == ControlKind::PushButton || kind == ControlKind::DefPushButton;
}

}  // namespace

CDialog::CDialog(int templateId, CDialog* parent)
    : m_templateId(templateId), m_template(LoadDialogTemplate(templateId)), m_parent(parent) {
  if (m_template == nullptr) {
    m_template = &kMissingTemplate;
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
  if (m_template == &kMissingTemplate) {
    return false;
  }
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
  switch (nID & 0xFFF0) {
    case SC_MINIMIZE:
      SetIconic(true);
      break;
    case SC_RESTORE:
      SetIconic(false);
      break;
    case SC_CLOSE:
      OnCommand(IDCANCEL, Notification::Clicked);
      break;
    default:
      break;
  }
}

void CDialog::OnPaint() {}

bool CDialog::UpdateData(bool saveAndValidate) {
  const bool wasExchanging = m_exchanging;
  m_exchanging = true;
  CDataExchange dx(*this, saveAndValidate);
  DoDataExchange(dx);
  m_exchanging = wasExchanging;
  return !dx.m_failed;
}

void CDialog::DoDataExchange(CDataExchange& /*dx*/) {}

void CDialog::DDX_Check(CDataExchange& dx, int id, int& value) {
  if (dx.m_failed) {
    return;
  }
  if (dx.m_bSaveAndValidate) {
    value = IsDlgButtonChecked(id);
    return;
  }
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
  Changed(id);
  if (isEdit && !m_exchanging) {
    OnCommand(id, Notification::EditChange);
  }
}

void CDialog::RestoreDlgItemText(int id, const std::string& text) {
  CControl* control = MutableControl(id);
  if (control == nullptr || control->text == text) {
    return;
  }
  control->text = text;
  control->selStart = control->selEnd = 0;
  Changed(id);
}

std::string CDialog::GetDlgItemText(int id) const {
  const CControl* control = Control(id);
  return control == nullptr ? std::string() : control->text;
}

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
  control->selEnd = end < 0 ? static_cast<int>(control->text.size()) : end;
  Changed(id);
}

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
      if (!OnCommand(static_cast<int>(ID_HELP), Notification::Clicked) && AfxGetApp() != nullptr) {
        AfxGetApp()->OnHelp(*this);
      }
      return;
    case DialogKey::Quit:
      OnQuitKey();
      return;
  }
}

void CDialog::OnQuitKey() {}

void CDialog::UserStopRequest() {
  OnStopRequest();
}

void CDialog::OnStopRequest() {}

void CDialog::TakePendingInput() {
  if (m_view != nullptr) {
    m_view->TakePendingInput();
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
  posted.swap(m_postedFiles);
  for (const std::string& path : posted) {
    UserDropFile(std::nullopt, path);
  }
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

// Moves the focus to the next (or previous) enabled tab stop in template order, wrapping around;
// an edit box reached this way has its whole text selected.
void CDialog::NextTabStop(bool forward) {
  const int count = static_cast<int>(m_controls.size());
  if (count == 0) {
    return;
  }
  int from = forward ? -1 : count;
  for (int i = 0; i < count; ++i) {
    if (m_focusId != 0 && m_controls[static_cast<std::size_t>(i)].tmpl.id == m_focusId) {
      from = i;
      break;
    }
  }
  for (int step = 1; step <= count; ++step) {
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
    if (i > first && (m_controls[i].tmpl.style & WS_GROUP) != 0) {
      break;
    }
    CControl& control = m_controls[i];
    if (control.tmpl.kind != ControlKind::RadioButton) {
      continue;
    }
    const int check = i == at ? 1 : (control.enabled ? 0 : control.check);
    if (control.check != check) {
      control.check = check;
      Changed(control.tmpl.id);
    }
  }
}

}  // namespace kelvora
