// The dialog templates, the string table and the icon as the program loads them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "res/dialog_template.h"
#include "res/resource.h"
#include "res/version.h"
#include "ui/wnd.h"

namespace kelvora::test {
namespace {

// Returns the first match, so it suits identifiers that occur once and not IDC_STATIC. The pointer
// refers into the dialog's own control list and is null when nothing matches.
const ControlTemplate* Find(const DialogTemplate& dialog, int id) {
  for (const ControlTemplate& control : dialog.controls) {
    if (control.id == id) {
      return &control;
    }
  }
  return nullptr;
}

// The texts come out in template order, one per control and empty ones included, so positions in
// the result match positions in the control list.
std::vector<std::string> Texts(const DialogTemplate& dialog) {
  std::vector<std::string> texts;
  for (const ControlTemplate& control : dialog.controls) {
    texts.push_back(control.text);
  }
  return texts;
}

TEST(MainTemplate, FrameAndControlCount) {
  const DialogTemplate* main = LoadDialogTemplate(IDD_MAIN);
  // An assertion rather than an expectation: the lines below dereference the pointer, so the test
  // must stop here if the template is missing.
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->id, IDD_MAIN);
  EXPECT_EQ(main->caption, "Kelvora 1.00");
  EXPECT_EQ(main->cx, 324);
  EXPECT_EQ(main->cy, 282);
  EXPECT_EQ(main->fontName, "MS Sans Serif");
  EXPECT_EQ(main->pointSize, 8);
  EXPECT_TRUE(main->minimizeBox);
  // The row numbers in SpotChecksOfRows run up to this count, so adding or removing a control
  // means revisiting those rows too.
  EXPECT_EQ(main->controls.size(), 41u);
}

// Tab order follows the order of the controls in the template, not their place on the screen.
// IDC_SIZE_KB therefore comes before IDC_CUSTOM_SIZE, although the check box is drawn above the
// edit box (y 94 against 107).
TEST(MainTemplate, TabStopsInOrder) {
  const DialogTemplate* main = LoadDialogTemplate(IDD_MAIN);
  std::vector<int> stops;
  for (const ControlTemplate& control : main->controls) {
    // Radio buttons are missing from the expected list because they carry no WS_TABSTOP in this
    // template, as StyleBitsByKind also requires.
    if ((control.style & WS_TABSTOP) != 0) {
      stops.push_back(control.id);
    }
  }
  EXPECT_EQ(stops,
            (std::vector<int>{IDC_SPLIT_BROWSE, IDC_SIZE_KB, IDC_CUSTOM_SIZE, IDC_SPLIT_OUTPUT,
                              IDC_SPLIT_GO, IDC_JOIN_BROWSE, IDC_JOIN_OUTPUT, IDC_JOIN_GO,
                              IDC_RECHECK, IDC_ABOUT_BUTTON, IDC_EXIT_BUTTON, IDC_HELP_BUTTON}));
}

TEST(MainTemplate, SpotChecksOfRows) {
  const DialogTemplate* main = LoadDialogTemplate(IDD_MAIN);
  // A sample of the rows, picked by position because many labels share IDC_STATIC and could not be
  // found by identifier. Inserting a control in the template shifts the number of every row after
  // it.
  const struct {
    std::size_t row;  // 1-based, as in the layout table
    int id;
    ControlKind kind;
    const char* text;
    int x, y, cx, cy;
    std::uint32_t exStyle;
  } rows[] = {
      {1, IDC_STATIC, ControlKind::GroupBox, "Split", 6, 7, 151, 242, 0},
      {3, IDC_STATIC, ControlKind::Text, "Filename ( Include path)", 13, 16, 93, 9, 0},
      {5, IDC_PRESET_1_25MB, ControlKind::RadioButton, "1.25 MB", 80, 51, 40, 8, 0},
      {9, IDC_SPLIT_BROWSE, ControlKind::PushButton, "Browse", 12, 44, 58, 15, 0},
      {10, IDC_STATIC, ControlKind::Text, "Original file Size ", 14, 62, 55, 8, 0},
      {12, IDC_SIZE_KB, ControlKind::EditBox, "", 80, 107, 68, 13, 0},
      {13, IDC_CUSTOM_SIZE, ControlKind::CheckBox, "Specify (Kbytes)", 80, 94, 67, 8, 0},
      {16, IDC_SPLIT_GO, ControlKind::PushButton, "Dalve it !!!!", 13, 202, 141, 17, 0},
      {21, IDC_JOIN_GO, ControlKind::PushButton, "Join it !!!!", 173, 202, 141, 17, 0},
      {23, IDC_SPLIT_PROGRESS, ControlKind::ProgressBar, "Progress1", 13, 228, 141, 9, 0},
      {27, IDC_SPLIT_STATUS, ControlKind::CentredValueBox, "", 14, 143, 138, 16, WS_EX_CLIENTEDGE},
      {28, IDC_RECHECK, ControlKind::PushButton, "Re Check File(s)", 249, 46, 61, 15, 0},
      {32, IDC_STATIC, ControlKind::Text, "Splitted Filesize", 249, 97, 49, 8, 0},
      {33, IDC_SET_COUNT, ControlKind::ValueBox, "", 173, 78, 55, 13, WS_EX_CLIENTEDGE},
      {37, IDC_ABOUT_BUTTON, ControlKind::PushButton, "About", 19, 255, 64, 20,
       WS_EX_DLGMODALFRAME | WS_EX_CLIENTEDGE | WS_EX_STATICEDGE},
      {38, IDC_EXIT_BUTTON, ControlKind::PushButton, "Exit", 122, 257, 80, 18, WS_EX_CLIENTEDGE},
      {41, IDC_SET_PATH, ControlKind::ValueBox, "", 171, 26, 141, 12, WS_EX_CLIENTEDGE},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE("row " + std::to_string(r.row));
    // Row 1 is index 0 and row 41 is index 40, the last. at() throws on a template that is too
    // short, so the test fails instead of reading past the end.
    const ControlTemplate& c = main->controls.at(r.row - 1);
    EXPECT_EQ(c.id, r.id);
    EXPECT_EQ(c.kind, r.kind);
    EXPECT_EQ(c.text, r.text);
    // Comparing position and size as one vector makes a failure print all four numbers together.
    EXPECT_EQ((std::vector<int>{c.x, c.y, c.cx, c.cy}), (std::vector<int>{r.x, r.y, r.cx, r.cy}));
    // An exact match: row 37 must have its three edge styles and nothing else, and a row with 0
    // must have none.
    EXPECT_EQ(c.exStyle, r.exStyle);
  }
}

TEST(MainTemplate, StyleBitsByKind) {
  const DialogTemplate* main = LoadDialogTemplate(IDD_MAIN);
  std::set<int> ids;
  for (const ControlTemplate& c : main->controls) {
    SCOPED_TRACE("control " + std::to_string(c.id) + " \"" + c.text + "\"");
    // Labels and group boxes share IDC_STATIC, so they are kept out of the uniqueness check.
    // insert() reports false in second for an identifier already seen.
    if (c.id != IDC_STATIC) {
      EXPECT_TRUE(ids.insert(c.id).second) << "identifiers are unique";
    }
    // Reduces the style to the two bits that steer grouping and tab order; each case then states
    // exactly which of them its kind must have.
    const std::uint32_t groupAndStop = c.style & (WS_GROUP | WS_TABSTOP);
    switch (c.kind) {
      case ControlKind::RadioButton:
      case ControlKind::GroupBox:
      case ControlKind::ProgressBar:
        EXPECT_EQ(groupAndStop, 0u);
        break;
      case ControlKind::Text:
      case ControlKind::ValueBox:
        EXPECT_EQ(groupAndStop, WS_GROUP);
        break;
      case ControlKind::CentredValueBox:
        EXPECT_EQ(groupAndStop, WS_GROUP);
        // Vertical centring lies outside the masked pair, so it is read from the full style.
        EXPECT_NE(c.style & SS_CENTERIMAGE, 0u);
        break;
      case ControlKind::EditBox:
        // The only kind whose full style is fixed, so any further bit fails, not just a wrong
        // group or tab stop.
        EXPECT_EQ(c.style, WS_BORDER | WS_TABSTOP);
        break;
      case ControlKind::PushButton:
      case ControlKind::CheckBox:
        EXPECT_EQ(groupAndStop, WS_TABSTOP);
        break;
      // Icon and DefPushButton, which the About dialog uses, would land here: a new kind in the
      // main dialog needs a case of its own above.
      default:
        ADD_FAILURE() << "kind not in the main dialog";
    }
    if (c.kind == ControlKind::ProgressBar) {
      EXPECT_NE(c.style & WS_BORDER, 0u);
    }
  }
  // With 41 controls and 28 distinct identifiers, the other 13 controls are those that use
  // IDC_STATIC.
  EXPECT_EQ(ids.size(), 28u);
}

TEST(AboutTemplate, LayoutAndOneTabStop) {
  const DialogTemplate* about = LoadDialogTemplate(IDD_ABOUT);
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->caption, "About Kelvora 1.00");
  EXPECT_EQ(about->cx, 234);
  EXPECT_EQ(about->cy, 154);
  EXPECT_EQ(about->fontName, "MS Sans Serif");
  EXPECT_FALSE(about->minimizeBox);
  // Must hold before controls[0] and controls[1] are read below, so a wrong count stops the test.
  ASSERT_EQ(about->controls.size(), 7u);
  EXPECT_EQ(about->controls[0].kind, ControlKind::Icon);
  EXPECT_EQ(about->controls[0].iconId, IDI_APP);
  EXPECT_EQ(about->controls[1].text, "Kelvora Version 1.00");
  // Looked up by identifier, so the button may move within the template without breaking this
  // test.
  const ControlTemplate* ok = Find(*about, IDOK);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->kind, ControlKind::DefPushButton);
  EXPECT_EQ(ok->text, "OK");
  EXPECT_EQ((std::vector<int>{ok->x, ok->y, ok->cx, ok->cy}), (std::vector<int>{102, 133, 32, 14}));
  // Counts the tab stops over all the controls; a second one, on any control, would fail the test.
  int stops = 0;
  for (const ControlTemplate& c : about->controls) {
    stops += (c.style & WS_TABSTOP) != 0 ? 1 : 0;
  }
  EXPECT_EQ(stops, 1);
}

TEST(HelpTemplate, TextsExactlyAsWritten) {
  const DialogTemplate* help = LoadDialogTemplate(IDD_HELP);
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->caption, "Kelvora Help");
  EXPECT_EQ(help->cx, 383);
  EXPECT_EQ(help->cy, 153);
  EXPECT_EQ(help->fontName, "Georgia");
  // The thirteen texts are compared character by character, spacing and spelling included, so
  // tidying the wording in the template fails here. The size hint is one string with two line
  // breaks, written as two adjacent literals.
  EXPECT_EQ(Texts(*help),
            (std::vector<std::string>{
                "Close",
                "SPLITTING",
                "HOW TO SPLIT A FILE ?",
                "Click on browse (left hand side) to Select a file.",
                "Select the desired file size of each splitted file by\nselecting  the sizes "
                "from the presets or you can\nspecify your own size.",
                " All the details are shown after selecting the size.",
                "Click on \"Dalve it !!!!\" to dalve the file into parts.",
                "JOINING",
                "HOW TO BUILD ORIGINAL FILE FROM THE PARTS?",
                "Copy all the parts of file in same directory.",
                "Click on browse (right hand side) and select \".dlv\" file.",
                "All the details are shown if the file is valid Kelvora file.",
                "Click on \"join it !!!!\" to build the original file.",
            }));
  // The list above starts with "Close", so this is the closing button: it answers with IDOK and is
  // the default button.
  EXPECT_EQ(help->controls[0].id, IDOK);
  EXPECT_EQ(help->controls[0].kind, ControlKind::DefPushButton);
}

TEST(Resources, NoTemplateForOtherNumbers) {
  // Numbers without a template give a null pointer, which callers can test for.
  EXPECT_EQ(LoadDialogTemplate(101), nullptr);
  EXPECT_EQ(LoadDialogTemplate(0), nullptr);
}

TEST(Resources, StringTable) {
  // The ampersand belongs to the stored string; in a Windows menu it marks the letter after it as
  // the access key.
  EXPECT_EQ(LoadResourceString(IDS_ABOUT_MENU), "&About Kelvora");
  EXPECT_EQ(LoadResourceString(57344), "") << "no application-title string";
}

TEST(Resources, IconIsThirtyTwoSquareInSixteenColours) {
  const IconImage* icon = LoadIconImage(IDI_APP);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->width, 32);
  EXPECT_EQ(icon->height, 32);
  // One byte per pixel, so 32 by 32 gives 1024 entries.
  ASSERT_EQ(icon->pixels.size(), 32u * 32u);
  EXPECT_EQ(icon->palette.size(), 16u);
  std::set<std::uint8_t> used;
  for (std::uint8_t index : icon->pixels) {
    // Indexes 0 to 15 select a palette entry, and 255 is the only other value allowed. Anything
    // from 16 to 254 would point past the palette.
    EXPECT_TRUE(index < 16 || index == 255);
    used.insert(index);
  }
  // Counts distinct values, 255 included if it occurs, so an icon filled with one or two values
  // does not pass.
  EXPECT_GE(used.size(), 4u) << "a drawing, not a blank";
  // A dialog's number finds no icon, even though the same number loads a template.
  EXPECT_EQ(LoadIconImage(IDD_MAIN), nullptr);
}

// The version resource and the build's version (which kelvora-cli --version prints) must agree.
TEST(VersionResource, AgreesWithTheBuildVersionInNumbersAndTexts) {
  const VersionInfo& info = LoadVersionInfo();
  EXPECT_EQ(DottedVersion(info.fileVersion), KELVORA_PROJECT_VERSION);
  EXPECT_EQ(info.productVersion, info.fileVersion);
  EXPECT_EQ(info.stringBlock, "040904b0");
  // Rebuilds the text form from the numbers, so the strings are checked against the numeric
  // version and not against a second constant. Parts 1, 0, 2, 0 would give "1, 0, 2, 0".
  std::string commaVersion;
  for (int part : info.fileVersion) {
    commaVersion += (commaVersion.empty() ? "" : ", ") + std::to_string(part);
  }
  for (const char* name : {"FileVersion", "ProductVersion"}) {
    // Needed because the comparison below runs only on a match; an absent name would otherwise go
    // unnoticed.
    bool found = false;
    for (const auto& [key, value] : info.strings) {
      if (key == name) {
        found = true;
        EXPECT_EQ(value, commaVersion) << name;
      }
    }
    EXPECT_TRUE(found) << name;
  }
}

}  // namespace
}  // namespace kelvora::test
