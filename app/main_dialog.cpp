/*
 * Passes the main window's events on to its two panels. OnCommand looks up a control's
 * notification in MESSAGE_MAP and calls the handler found there. A dropped file goes to the panel
 * it landed on or, failing that, to the one that suits the file. System commands and painting are
 * handled here only for the About entry and the minimized window, and are otherwise left to
 * CDialog.
 */
#include "app/main_dialog.h"

#include <array>
#include <utility>

#include "app/about_dialog.h"
#include "engine/sets/chosen_set.h"
#include "res/resource.h"

namespace kelvora {

namespace {

// One row of MESSAGE_MAP. The map's size is written out, so a new row means raising it; a size too
// large would compile and leave rows with a null handler.
struct MessageMapEntry {
  Notification code;
  int id;
  void (CMainDialog::*handler)();
};

// Control notifications and their handlers, in map order.
constexpr std::array<MessageMapEntry, 15> MESSAGE_MAP = {{
    {Notification::Clicked, IDC_SPLIT_BROWSE, &CMainDialog::OnSplitBrowse},
    {Notification::Clicked, IDC_JOIN_BROWSE, &CMainDialog::OnJoinBrowse},
    {Notification::Clicked, IDC_CUSTOM_SIZE, &CMainDialog::OnCustomSize},
    {Notification::Clicked, IDC_PRESET_100KB, &CMainDialog::OnPreset100KB},
    {Notification::Clicked, IDC_PRESET_1_25MB, &CMainDialog::OnPreset1_25MB},
    {Notification::Clicked, IDC_PRESET_1MB, &CMainDialog::OnPreset1MB},
    {Notification::Clicked, IDC_PRESET_500KB, &CMainDialog::OnPreset500KB},
    {Notification::EditChange, IDC_SPLIT_OUTPUT, &CMainDialog::OnChangeSplitOutput},
    {Notification::EditChange, IDC_SIZE_KB, &CMainDialog::OnChangeSizeKB},
    {Notification::Clicked, IDC_SPLIT_GO, &CMainDialog::OnSplitGo},
    {Notification::Clicked, IDC_EXIT_BUTTON, &CMainDialog::OnExitButton},
    {Notification::Clicked, IDC_HELP_BUTTON, &CMainDialog::OnHelpButton},
    {Notification::Clicked, IDC_ABOUT_BUTTON, &CMainDialog::OnAboutButton},
    {Notification::Clicked, IDC_JOIN_GO, &CMainDialog::OnJoinGo},
    {Notification::Clicked, IDC_RECHECK, &CMainDialog::OnRecheck},
}};

// The controls OnInitDialog disables, in that order.
constexpr std::array<int, 11> DISABLED_AT_START = {
    IDC_RECHECK,    IDC_SPLIT_OUTPUT, IDC_JOIN_OUTPUT,  IDC_SPLIT_GO,
    IDC_JOIN_GO,    IDC_SIZE_KB,      IDC_PRESET_100KB, IDC_PRESET_1_25MB,
    IDC_PRESET_1MB, IDC_PRESET_500KB, IDC_CUSTOM_SIZE,
};

}  // namespace

CMainDialog::CMainDialog(CDialog* parent) : CDialog(IDD_MAIN, parent), m_hIcon(IDI_APP) {}

void CMainDialog::DoDataExchange(CDataExchange& dx) {
  DDX_Check(dx, IDC_CUSTOM_SIZE, m_splitPanel.m_customSize);
  DDX_Text(dx, IDC_SIZE_KB, m_splitPanel.m_sizeKB);
}

bool CMainDialog::OnInitDialog() {
  CDialog::OnInitDialog();

  const std::string aboutText = LoadResourceString(IDS_ABOUT_MENU);
  // Without the text, neither the separator nor the entry is added.
  if (!aboutText.empty()) {
    AppendSystemMenu(0, std::string());  // separator
    AppendSystemMenu(IDM_ABOUT, aboutText);
  }
  SetIcon(m_hIcon);

  m_splitPanel.m_customSize = 0;
  // The join controls are enabled again by the join panel once it has looked at a set.
  for (int id : DISABLED_AT_START) {
    EnableWindow(id, false);
  }
  return true;
}

// Both the control and the kind of notification must match, and the first matching row wins.
// Anything else goes to CDialog.
bool CMainDialog::OnCommand(int id, Notification code) {
  for (const MessageMapEntry& entry : MESSAGE_MAP) {
    if (entry.id == id && entry.code == code) {
      (this->*entry.handler)();
      return true;
    }
  }
  return CDialog::OnCommand(id, code);
}

namespace {

// The right and bottom edges lie outside: with x = 10 and cx = 5 the box covers 10 to 14, so boxes
// side by side share no point.
bool Contains(const ControlTemplate& box, int x, int y) {
  return x >= box.x && x < box.x + box.cx && y >= box.y && y < box.y + box.cy;
}

// True when `at` lies inside a group box that holds the control `panelControl`: the panel of
// that control.
bool InPanelOf(const CDialog& dialog, const DropPoint& at, int panelControl) {
  // The panel is found by position: one group box must contain both the drop point and this
  // control's top left corner. The point must therefore be in the template's units.
  const CControl* member = dialog.Control(panelControl);
  if (member == nullptr) {
    return false;
  }
  for (const CControl& control : dialog.Controls()) {
    const ControlTemplate& t = control.tmpl;
    if (t.kind == ControlKind::GroupBox && Contains(t, at.x, at.y) &&
        Contains(t, member->tmpl.x, member->tmpl.y)) {
      return true;
    }
  }
  return false;
}

}  // namespace

// A drop on the split panel is opened as a source even if the file belongs to a set, and a drop on
// the join panel is opened there without a test. Anywhere else, or with no position given, the
// file goes to the join panel if a set is found from it and to the split panel otherwise.
void CMainDialog::OnDropFile(const std::optional<DropPoint>& at, const std::string& path) {
  if (!at || !InPanelOf(*this, *at, IDC_SPLIT_BROWSE)) {
    if (at && InPanelOf(*this, *at, IDC_JOIN_BROWSE)) {
      m_joinPanel.OpenPartSet(path);
      return;
    }
    if (SetOnDisk found = FindSetOfChosenFile(path); found.lookup.set) {
      // Hands over the set just found, which saves a second search.
      m_joinPanel.OpenFoundSet(path, std::move(found));
      return;
    }
  }
  m_splitPanel.OpenSource(path);
}

void CMainDialog::OnSysCommand(unsigned nID, long lParam) {
  // The system uses the low four bits of a command itself, so they are masked off: 0xF012 compares
  // as 0xF010. IDM_ABOUT must have those bits clear to match.
  if ((nID & 0xFFF0) == IDM_ABOUT) {
    ShowAboutBox();
  } else {
    CDialog::OnSysCommand(nID, lParam);
  }
}

void CMainDialog::OnPaint() {
  if (!IsIconic()) {
    CDialog::OnPaint();
    return;
  }
  CScreen& screen = AfxGetScreen();
  screen.EraseIconBackground(*this);
  const int cxIcon = screen.IconWidth();
  const int cyIcon = screen.IconHeight();
  const ScreenRect rect = screen.ClientRect(*this);
  // Centres the icon, with the added 1 rounding an odd gap up: a client width of 35 and an icon of
  // 32 give (3 + 1) / 2 = 2.
  const int x = (rect.right - rect.left - cxIcon + 1) / 2;
  const int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
  screen.DrawIcon(*this, x, y, m_hIcon);
}

// Shared by the About button and the system menu entry.
void CMainDialog::ShowAboutBox() {
  CAboutDialog about;
  about.DoModal();
}

void CMainDialog::OnAboutButton() {
  ShowAboutBox();
}

void CMainDialog::OnExitButton() {
  OnOK();
}

void CMainDialog::OnHelpButton() {
  // Without an application object the button does nothing.
  if (const CWinApp* app = AfxGetApp()) {
    app->ShowHelpBox();
  }
}

}  // namespace kelvora
