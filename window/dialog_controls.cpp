// The control operations the handlers use: each changes one control's state and tells the view.
#include <string>

#include "window/dialog.h"

namespace kelvora {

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
  // The handler runs inside this call, even for equal text, so an EditChange handler that always
  // writes its own box would recurse without end. During an exchange nothing is sent.
  if (isEdit && !m_exchanging) {
    OnCommand(id, Notification::EditChange);
  }
}

void CDialog::RestoreDlgItemText(int id, const std::string& text) {
  CControl* control = MutableControl(id);
  // Equal text returns early and keeps the selection, unlike SetDlgItemText.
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
  // Focus 0 means no control has it, so the next Tab starts again from the first control.
  if (!enable && m_focusId == id) {
    SetFocus(0);  // a disabled control loses the keyboard focus
  }
}

// An unknown id counts as disabled.
bool CDialog::IsWindowEnabled(int id) const {
  const CControl* control = Control(id);
  return control != nullptr && control->enabled;
}

// Sends no command and leaves the other radio buttons of a group as they are; only a user's click
// clears those.
void CDialog::CheckDlgButton(int id, int check) {
  CControl* control = MutableControl(id);
  if (control == nullptr) {
    return;
  }
  control->check = check;
  Changed(id);
}

// An unknown id reads the same as an unchecked box.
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

// The position is stored as given: with a range of 0 to 100, 150 stays 150 and GetProgressPos
// returns it.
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

// Takes any id without checking that the control exists or is enabled; UserSetFocus checks both
// first.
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
  // A negative end becomes the text length: for "12.5", 0 and -1 select 0 to 4.
  control->selEnd = end < 0 ? static_cast<int>(control->text.size()) : end;
  Changed(id);
}

}  // namespace kelvora
