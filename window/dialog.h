// Dialogs built from templates: their controls held by identifier, the data exchange, the
// message map's dispatch and the dialog manager's keys. Plain C++; everything that needs a screen
// goes through CScreen (window/screen.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "res/dialog_template.h"

namespace kelvora {

class CDialog;

// Message-box types and dialog results.
inline constexpr unsigned MB_OK = 0x00000000;
inline constexpr unsigned MB_YESNO = 0x00000004;
inline constexpr unsigned MB_ICONERROR = 0x00000010;
inline constexpr unsigned MB_ICONQUESTION = 0x00000020;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x00000030;
inline constexpr unsigned MB_DEFBUTTON2 = 0x00000100;
inline constexpr unsigned MB_TYPEMASK = 0x0000000F;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// The answer of a message box of `type` taken with its default button (Enter).
[[nodiscard]] constexpr int DefaultAnswer(unsigned type) {
  if ((type & MB_TYPEMASK) != MB_YESNO) {
    return IDOK;
  }
  return (type & MB_DEFBUTTON2) != 0 ? IDNO : IDYES;
}
inline constexpr unsigned ID_HELP = 0xE146;
inline constexpr unsigned HID_BASE_RESOURCE = 0x20000;

// System commands the platform handles itself.
inline constexpr unsigned SC_MINIMIZE = 0xF020;
inline constexpr unsigned SC_CLOSE = 0xF060;
inline constexpr unsigned SC_RESTORE = 0xF120;

// Control notifications the message map routes.
enum class Notification { Clicked, EditChange };

// Keys the dialog manager handles; Quit is the desktop's quit shortcut (Ctrl+Q).
enum class DialogKey { Enter, Escape, Tab, ShiftTab, F1, Quit };

// Where a file was dropped on a dialog, in dialog units from its client area's top left corner.
struct DropPoint {
  int x = 0, y = 0;
};

// Live state of one control.
struct CControl {
  ControlTemplate tmpl;
  std::string text;
  bool enabled = true;
  int check = 0;                              // check box and radio button: 0 unchecked, 1 checked
  int rangeMin = 0, rangeMax = 100, pos = 0;  // progress bar
  int selStart = 0, selEnd = 0;               // edit box selection
};

// What a front end is told when the layer changes a control, so it can redraw it.
class CDialogView {
 public:
  virtual ~CDialogView() = default;
  virtual void ControlChanged(int id) = 0;  // text, enabled, check, range or position
  virtual void FocusChanged(int id) = 0;
  // A handler in the middle of long work offers to take the input that may stop it (see
  // CDialog::UserStopRequest); a front end without such input does nothing.
  virtual void TakePendingInput() {}
};

// Holds the controls of one dialog and offers the window operations the handlers use.
class CDialog {
 public:
  explicit CDialog(int templateId, CDialog* parent = nullptr);
  virtual ~CDialog();
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  // Runs the dialog modally through the screen; returns the EndDialog result.
  int DoModal();
  // Builds the controls from the template and runs OnInitDialog and the first focus; DoModal
  // calls it, tests may call it directly to drive a dialog without a modal loop.
  bool Create();
  void EndDialog(int result);
  [[nodiscard]] bool IsEnded() const { return m_ended; }
  [[nodiscard]] int Result() const { return m_result; }

  virtual bool
  OnInitDialog();           // runs UpdateData(false); true gives the focus to the first tab stop
  virtual void OnOK();      // UpdateData(true), then EndDialog(IDOK) when it succeeded
  virtual void OnCancel();  // EndDialog(IDCANCEL)
  virtual void OnSysCommand(unsigned nID, long lParam);  // default: minimise, restore, close
  virtual void OnPaint();                                // default: nothing of our own to paint
  // A dropped file (see UserDropFile); default: ignored.
  virtual void OnDropFile(const std::optional<DropPoint>& at, const std::string& path);
  // The user asked to stop the work a handler is doing (see UserStopRequest); default: ignored.
  virtual void OnStopRequest();
  // The quit shortcut; default: ignored.
  virtual void OnQuitKey();

  // Data exchange in both directions; false when a text did not read as a number.
  bool UpdateData(bool saveAndValidate = true);

  // Control operations. Writing an edit box's text reports a change before the call returns
  // (also when disabled or unchanged) unless a data exchange is running.
  void SetDlgItemText(int id, const std::string& text);
  [[nodiscard]] std::string GetDlgItemText(int id) const;
  void SetWindowText(int id, const std::string& text);  // a label's text; no notification
  // Puts back an edit box's text without a change notification, as a data exchange writes it.
  void RestoreDlgItemText(int id, const std::string& text);
  void EnableWindow(int id, bool enable);
  [[nodiscard]] bool IsWindowEnabled(int id) const;
  void CheckDlgButton(int id, int check);
  [[nodiscard]] int IsDlgButtonChecked(int id) const;
  void SetProgressRange(int id, int low, int high);  // PBM_SETRANGE
  void SetProgressPos(int id, int pos);              // PBM_SETPOS; drawn clamped to the range
  [[nodiscard]] int GetProgressPos(int id) const;
  void SetFocus(int id);
  [[nodiscard]] int GetFocus() const { return m_focusId; }
  void SetSel(int id, int start, int end);  // edit box selection; end -1 means to the end

  // The dialog's own message box: owner this dialog, caption the application title.
  int MessageBox(const std::string& text, const char* caption = nullptr, unsigned type = MB_OK);

  // User input, as the front end (or a test) delivers it.
  void UserClick(int id);                              // auto check box / radio, then Clicked
  void UserEdit(int id, const std::string& text);      // a typed change, then EditChange
  void UserKey(DialogKey key);                         // the dialog manager's keys
  void UserSysCommand(unsigned nID, long lParam = 0);  // system menu, close box (SC_CLOSE)
  void UserSetFocus(int id);
  // A file dropped at `at`, or handed to the dialog from elsewhere (the command line) when `at`
  // is empty; runs OnDropFile.
  void UserDropFile(const std::optional<DropPoint>& at, const std::string& path);
  // Input handed to the dialog before its window shows: the screen delivers it (in order) once
  // the window is up, as a posted message is taken by the modal loop.
  void PostDropFile(const std::string& path);
  void DeliverPosted();
  // The close box or Escape while a handler is still at work (the front end takes no other
  // input meanwhile); runs OnStopRequest.
  void UserStopRequest();
  // Called by a handler during long work: lets the front end deliver such input now.
  void TakePendingInput();

  // Routes a command to the message map; false when no entry takes it.
  virtual bool OnCommand(int id, Notification code);

  [[nodiscard]] const DialogTemplate& Template() const { return *m_template; }
  [[nodiscard]] int TemplateId() const { return m_templateId; }
  [[nodiscard]] CDialog* Parent() const { return m_parent; }
  [[nodiscard]] const CControl* Control(int id) const;
  [[nodiscard]] const std::vector<CControl>& Controls() const { return m_controls; }
  [[nodiscard]] bool IsIconic() const { return m_iconic; }
  void SetIconic(bool iconic) { m_iconic = iconic; }

  // The system menu's extra entries, appended by the dialog (separator when text is empty).
  struct MenuItem {
    unsigned command;
    std::string text;
  };
  void AppendSystemMenu(unsigned command, const std::string& text);
  [[nodiscard]] const std::vector<MenuItem>& SystemMenu() const { return m_systemMenu; }
  void SetIcon(int iconId) { m_iconId = iconId; }
  [[nodiscard]] int IconId() const { return m_iconId; }

  void SetView(CDialogView* view) { m_view = view; }

 protected:
  // Data exchange context: one DDX call per control, in order.
  class CDataExchange {
   public:
    CDataExchange(CDialog& dialog, bool saveAndValidate)
        : m_dialog(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CDialog& m_dialog;
    bool m_bSaveAndValidate;
    bool m_failed = false;
  };
  virtual void DoDataExchange(CDataExchange& dx);
  void DDX_Check(CDataExchange& dx, int id, int& value);
  void DDX_Text(CDataExchange& dx, int id, double& value);

  CControl* MutableControl(int id);

 private:
  void Changed(int id);
  void NextTabStop(bool forward);
  void ApplyRadioClick(int id);

  int m_templateId;
  const DialogTemplate* m_template;
  CDialog* m_parent;
  std::vector<CControl> m_controls;
  std::vector<MenuItem> m_systemMenu;
  std::vector<std::string> m_postedFiles;
  int m_iconId = 0;
  int m_focusId = 0;
  bool m_exchanging = false;
  bool m_ended = false;
  bool m_iconic = false;
  int m_result = 0;
  CDialogView* m_view = nullptr;
};

}  // namespace kelvora
