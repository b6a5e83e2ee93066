// The user's input as the front end delivers it: clicks, typing, the dialog manager's keys, the
// system menu, focus moves, dropped files and stop requests.
#include <optional>
#include <string>
#include <vector>

#include "window/dialog.h"
#include "window/win_app.h"

namespace kelvora {

namespace {

bool IsPushButton(ControlKind kind) {
  return kind == ControlKind::PushButton || kind == ControlKind::DefPushButton;
}

}  // namespace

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
