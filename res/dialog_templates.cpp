// The dialog templates: the main dialog (102), the About box (100) and the Help box (137).
#include <string>
#include <utility>

#include "res/dialog_template.h"
#include "res/resource.h"

namespace kelvora {

namespace {

// Builds the fixed layouts of three dialogs as plain data and hands them out by number. Small
// builders each turn a caption, an identifier and a rectangle into one control entry, adding the
// style bits its kind needs. The Make functions list those entries in braces, and the lookup at
// the end keeps one finished copy of each result for the whole run. Nothing here creates a window
// or handles a click. The order of entries in a list matters, because it is also the tab order and
// the Z order.
constexpr int ID_OK = 1;  // the button that closes a box with its OK action

// One builder per control kind, with the style bits that kind always carries.
ControlTemplate GroupBox(std::string text, int x, int y, int cx, int cy,
                         std::uint32_t exStyle = 0) {
  // The braces fill ControlTemplate by position, here and in the builders below, so reordering its
  // fields would silently shift values between the integer members. A frame gets style 0, so
  // unlike a label it does not start a new group.
  return {IDC_STATIC, ControlKind::GroupBox, std::move(text), x, y, cx, cy, 0, exStyle};
}

// Both trailing parameters are plain 32-bit masks, and SS_CENTERIMAGE and WS_EX_CLIENTEDGE have
// the same value, 0x200. Swapping them compiles and gives a different look, so a caller that wants
// only an edge must pass 0 for the style first.
ControlTemplate Text(std::string text, int x, int y, int cx, int cy, std::uint32_t style = 0,
                     std::uint32_t exStyle = 0) {
  return {IDC_STATIC, ControlKind::Text, std::move(text), x, y, cx, cy, WS_GROUP | style, exStyle};
}

ControlTemplate CentredText(std::string text, int x, int y, int cx, int cy, std::uint32_t style = 0,
                            std::uint32_t exStyle = 0) {
  return {IDC_STATIC, ControlKind::CentredText, std::move(text), x, y, cx,
          cy,         WS_GROUP | style,         exStyle};
}

// Takes an identifier, unlike the labels, so that a handler can address the box; its text starts
// empty.
ControlTemplate ValueBox(int id, int x, int y, int cx, int cy) {
  return {id, ControlKind::ValueBox, "", x, y, cx, cy, WS_GROUP, WS_EX_CLIENTEDGE};
}

ControlTemplate CentredValueBox(int id, int x, int y, int cx, int cy) {
  return {id,
          ControlKind::CentredValueBox,
          "",
          x,
          y,
          cx,
          cy,
          WS_GROUP | SS_CENTERIMAGE,
          WS_EX_CLIENTEDGE};
}

// Carries neither WS_TABSTOP nor WS_GROUP, so a run of radio buttons belongs to whatever group was
// opened before it. A label placed between two of them would split the run, since Text sets
// WS_GROUP.
ControlTemplate Radio(int id, std::string text, int x, int y, int cx, int cy) {
  return {id, ControlKind::RadioButton, std::move(text), x, y, cx, cy, 0, 0};
}

ControlTemplate CheckBox(int id, std::string text, int x, int y, int cx, int cy) {
  return {id, ControlKind::CheckBox, std::move(text), x, y, cx, cy, WS_TABSTOP, 0};
}

ControlTemplate Button(int id, std::string text, int x, int y, int cx, int cy,
                       std::uint32_t exStyle = 0) {
  return {id, ControlKind::PushButton, std::move(text), x, y, cx, cy, WS_TABSTOP, exStyle};
}

// The only button builder that also sets WS_GROUP, so the default button starts a group of its own
// wherever it stands in the list.
ControlTemplate DefButton(int id, std::string text, int x, int y, int cx, int cy) {
  return {id, ControlKind::DefPushButton, std::move(text), x, y, cx, cy, WS_TABSTOP | WS_GROUP, 0};
}

ControlTemplate Edit(int id, int x, int y, int cx, int cy) {
  return {id, ControlKind::EditBox, "", x, y, cx, cy, WS_BORDER | WS_TABSTOP, 0};
}

ControlTemplate Progress(int id, int x, int y, int cx, int cy) {
  return {id, ControlKind::ProgressBar, "Progress1", x, y, cx, cy, WS_BORDER, 0};
}

// The two zeros stand for style and extended style; they are spelled out because iconId is the
// last field and can only be reached by position.
ControlTemplate Icon(int iconId, int x, int y, int cx, int cy) {
  return {IDC_STATIC, ControlKind::Icon, "", x, y, cx, cy, 0, 0, iconId};
}

// Edge combinations for the exStyle parameters, not for style. This one adds up to 0x1 | 0x200 |
// 0x20000 = 0x20201.
constexpr std::uint32_t RAISED_BUTTON = WS_EX_DLGMODALFRAME | WS_EX_CLIENTEDGE | WS_EX_STATICEDGE;
constexpr std::uint32_t SUNKEN = WS_EX_CLIENTEDGE;
constexpr std::uint32_t FRAMED = WS_EX_DLGMODALFRAME | WS_EX_CLIENTEDGE;
constexpr std::uint32_t THIN = WS_EX_STATICEDGE;

// Coordinates are dialog units within 324 by 282: the Split frame covers x 6 to 157 and the Join
// frame 167 to 317. List order is independent of place on screen: the size edit box at y 107 comes
// before its check box at y 94, so tabbing reaches the edit box first, and the two path boxes near
// the top are listed last. Move an entry in the list only if the tab order should change too.
DialogTemplate MakeMainTemplate() {
  return {IDD_MAIN,
          "Kelvora 1.00",
          324,
          282,
          "MS Sans Serif",
          8,
          true,
          {
              GroupBox("Split", 6, 7, 151, 242),
              GroupBox("Join", 167, 7, 150, 242),
              Text("Filename ( Include path)", 13, 16, 93, 9),
              GroupBox("Size", 77, 40, 75, 86),
              Radio(IDC_PRESET_1_25MB, "1.25 MB", 80, 51, 40, 8),
              Radio(IDC_PRESET_1MB, "1.0 MB", 80, 61, 39, 8),
              Radio(IDC_PRESET_500KB, "500 KB", 80, 70, 38, 8),
              Radio(IDC_PRESET_100KB, "100 KB", 80, 81, 39, 8),
              Button(IDC_SPLIT_BROWSE, "Browse", 12, 44, 58, 15),
              Text("Original file Size ", 14, 62, 55, 8),
              Text("No of output files", 14, 92, 55, 8),
              Edit(IDC_SIZE_KB, 80, 107, 68, 13),
              CheckBox(IDC_CUSTOM_SIZE, "Specify (Kbytes)", 80, 94, 67, 8),
              Edit(IDC_SPLIT_OUTPUT, 12, 180, 140, 13),
              Text("Output filename ( Include path)", 14, 168, 104, 9),
              Button(IDC_SPLIT_GO, "Dalve it !!!!", 13, 202, 141, 17),
              Text("Filename ( Include path)", 172, 16, 93, 9),
              Button(IDC_JOIN_BROWSE, "Browse", 172, 46, 58, 15),
              Edit(IDC_JOIN_OUTPUT, 173, 180, 138, 13),
              Text("Output filename ( Include path)", 175, 169, 104, 9),
              Button(IDC_JOIN_GO, "Join it !!!!", 173, 202, 141, 17),
              Text("No of files", 177, 65, 38, 8),
              Progress(IDC_SPLIT_PROGRESS, 13, 228, 141, 9),
              Progress(IDC_JOIN_PROGRESS, 169, 228, 141, 9),
              ValueBox(IDC_SOURCE_SIZE, 11, 72, 55, 13),
              ValueBox(IDC_PART_COUNT, 12, 106, 55, 13),
              CentredValueBox(IDC_SPLIT_STATUS, 14, 143, 138, 16),
              Button(IDC_RECHECK, "Re Check File(s)", 249, 46, 61, 15),
              CentredValueBox(IDC_JOIN_STATUS, 172, 143, 138, 16),
              Text("Files found", 251, 66, 38, 8),
              Text("Original Filesize", 174, 98, 50, 8),
              Text("Splitted Filesize", 249, 97, 49, 8),
              ValueBox(IDC_SET_COUNT, 173, 78, 55, 13),
              ValueBox(IDC_FOUND_COUNT, 250, 78, 55, 13),
              CentredValueBox(IDC_ORIGINAL_SIZE, 173, 109, 55, 13),
              CentredValueBox(IDC_SET_PART_SIZE, 249, 108, 55, 13),
              Button(IDC_ABOUT_BUTTON, "About", 19, 255, 64, 20, RAISED_BUTTON),
              Button(IDC_EXIT_BUTTON, "Exit", 122, 257, 80, 18, WS_EX_CLIENTEDGE),
              Button(IDC_HELP_BUTTON, "Help", 237, 255, 64, 20, RAISED_BUTTON),
              ValueBox(IDC_SOURCE_PATH, 11, 26, 141, 12),
              ValueBox(IDC_SET_PATH, 171, 26, 141, 12),
          }};
}

// The version appears in this caption, in the first text below and in the main dialog's caption,
// so all three change together. Line breaks in a text are fixed by hand and the height must leave
// room for them: at 8 units a line, the four-line description needs 32 of its 38.
DialogTemplate MakeAboutTemplate() {
  return {IDD_ABOUT,
          "About Kelvora 1.00",
          234,
          154,
          "MS Sans Serif",
          8,
          false,
          {
              Icon(IDI_APP, 11, 17, 21, 20),
              CentredText("Kelvora Version 1.00", 53, 7, 119, 16, 0, FRAMED),
              CentredText("File splitter and joiner", 51, 29, 119, 8),
              DefButton(ID_OK, "OK", 102, 133, 32, 14),
              CentredText("Cuts a large file into numbered\nparts that fit on small media,\nand "
                          "puts the parts back together\ninto the original, byte for byte.",
                          35, 63, 163, 38, 0, SUNKEN),
              CentredText("Free software under the GNU GPL,\nversion 3 or later; no warranty.", 35,
                          104, 164, 22, 0, SUNKEN),
              CentredText("Parts from 4 KB upwards,\nat most 100 parts in a set.", 35, 40, 163, 20,
                          0, SUNKEN),
          }};
}

// Texts with line breaks pass 0 for the style, because in Win32 SS_CENTERIMAGE keeps static text
// to a single line. The steps quote captions of the main dialog's buttons, so renaming a button
// there means editing the text here. The close button is listed first and so leads the tab order,
// though it sits at the bottom.
DialogTemplate MakeHelpTemplate() {
  return {
      IDD_HELP,
      "Kelvora Help",
      383,
      153,
      "Georgia",
      8,
      false,
      {
          DefButton(ID_OK, "Close", 152, 129, 68, 14),
          GroupBox("SPLITTING", 7, 7, 177, 114, FRAMED),
          CentredText("HOW TO SPLIT A FILE ?", 13, 19, 162, 14, SS_CENTERIMAGE, SUNKEN),
          Text("Click on browse (left hand side) to Select a file.", 13, 39, 162, 11,
               SS_CENTERIMAGE, THIN),
          Text("Select the desired file size of each splitted file by\nselecting  the sizes from "
               "the presets or you can\nspecify your own size.",
               13, 53, 163, 26, 0, THIN),
          Text(" All the details are shown after selecting the size.", 13, 81, 163, 13,
               SS_CENTERIMAGE, THIN),
          Text("Click on \"Dalve it !!!!\" to dalve the file into parts.", 13, 99, 163, 13,
               SS_CENTERIMAGE, THIN),
          GroupBox("JOINING", 191, 7, 185, 114, FRAMED),
          CentredText("HOW TO BUILD ORIGINAL FILE FROM THE PARTS?", 197, 19, 174, 14,
                      SS_CENTERIMAGE, SUNKEN),
          Text("Copy all the parts of file in same directory.", 199, 39, 172, 11, SS_CENTERIMAGE,
               THIN),
          Text("Click on browse (right hand side) and select \".dlv\" file.", 199, 55, 171, 19, 0,
               THIN),
          Text("All the details are shown if the file is valid Kelvora file.", 199, 79, 172, 18, 0,
               THIN),
          Text("Click on \"join it !!!!\" to build the original file.", 198, 100, 172, 13,
               SS_CENTERIMAGE, THIN),
      }};
}

}  // namespace

// The first call builds all three templates, whichever number it asks for; later calls return the
// same addresses. The static objects own the data, so callers must not delete the pointer, and it
// stays valid until the program's statics are destroyed. A new dialog needs both a static here and
// a case below, or its number falls through to nullptr.
const DialogTemplate* LoadDialogTemplate(int id) {
  static const DialogTemplate mainTemplate = MakeMainTemplate();
  static const DialogTemplate aboutTemplate = MakeAboutTemplate();
  static const DialogTemplate helpTemplate = MakeHelpTemplate();
  switch (id) {
    case IDD_MAIN:
      return &mainTemplate;
    case IDD_ABOUT:
      return &aboutTemplate;
    case IDD_HELP:
      return &helpTemplate;
    default:
      return nullptr;
  }
}

}  // namespace kelvora
