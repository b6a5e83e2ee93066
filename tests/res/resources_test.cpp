// The dialog templates, the string table and the icon as the program loads them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "res/dialog_template.h"
#include "res/resource.h"
#include "res/version.h"
#include "window/dialog.h"

namespace kelvora::test {
namespace {

// Keeps the controls' template order, so comparing the result checks the order and number of the
// texts as well as their wording.
std::vector<std::string> Texts(const DialogTemplate& dialog) {
  std::vector<std::string> texts;
  for (const ControlTemplate& control : dialog.controls) {
    texts.push_back(control.text);
  }
  return texts;
}

TEST(MainTemplate, StyleBitsByKind) {
  const DialogTemplate* main = LoadDialogTemplate(IDD_MAIN);
  std::set<int> ids;
  for (const ControlTemplate& c : main->controls) {
    SCOPED_TRACE("control " + std::to_string(c.id) + " \"" + c.text + "\"");
    // IDC_STATIC is left out because several labels may share it. For any other identifier,
    // insert() returns false in second when the set already holds it, which makes a repeat fail
    // here.
    if (c.id != IDC_STATIC) {
      EXPECT_TRUE(ids.insert(c.id).second) << "identifiers are unique";
    }
    // Masking leaves only the two bits that govern grouping and tab order, so a control may carry
    // other style bits without upsetting the comparisons below.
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
        // The mask above has dropped SS_CENTERIMAGE, so it has to be tested on the full style.
        EXPECT_NE(c.style & SS_CENTERIMAGE, 0u);
        break;
      case ControlKind::EditBox:
        // Compares the whole style rather than the masked pair: one extra bit on an edit box fails
        // the test.
        EXPECT_EQ(c.style, WS_BORDER | WS_TABSTOP);
        break;
      case ControlKind::PushButton:
      case ControlKind::CheckBox:
        EXPECT_EQ(groupAndStop, WS_TABSTOP);
        break;
      // Kinds that belong to other dialogs, such as the help dialog's DefPushButton, end up here
      // and fail.
      default:
        ADD_FAILURE() << "kind not in the main dialog";
    }
    if (c.kind == ControlKind::ProgressBar) {
      EXPECT_NE(c.style & WS_BORDER, 0u);
    }
  }
  // Counts distinct identifiers without IDC_STATIC, so a control that is added, dropped or given a
  // repeated identifier changes the number.
  EXPECT_EQ(ids.size(), 28u);
}

TEST(HelpTemplate, TextsExactlyAsWritten) {
  const DialogTemplate* help = LoadDialogTemplate(IDD_HELP);
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->caption, "Kelvora Help");
  EXPECT_EQ(help->cx, 383);
  EXPECT_EQ(help->cy, 153);
  EXPECT_EQ(help->fontName, "Georgia");
  // One comparison covers thirteen texts in template order. The two adjacent literals of the size
  // hint join into a single string, and the doubled space, the leading space and the spellings
  // must match to the character.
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
  // The first control is the one whose text is "Close"; it ends the dialog through the ordinary
  // IDOK identifier.
  EXPECT_EQ(help->controls[0].id, IDOK);
  EXPECT_EQ(help->controls[0].kind, ControlKind::DefPushButton);
}

TEST(Resources, NothingForOtherNumbers) {
  EXPECT_EQ(LoadDialogTemplate(101), nullptr);
  EXPECT_EQ(LoadDialogTemplate(0), nullptr);
  EXPECT_EQ(LoadResourceString(57344), "") << "no application-title string";
  // IDD_MAIN is a number that does load as a dialog template, which shows that the icon lookup
  // does not answer for a number of another resource kind.
  EXPECT_EQ(LoadIconImage(IDD_MAIN), nullptr);
}

TEST(Resources, IconIsThirtyTwoSquareInSixteenColours) {
  const IconImage* icon = LoadIconImage(IDI_APP);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->width, 32);
  EXPECT_EQ(icon->height, 32);
  ASSERT_EQ(icon->pixels.size(), 32u * 32u);
  EXPECT_EQ(icon->palette.size(), 16u);
  std::set<std::uint8_t> used;
  for (std::uint8_t index : icon->pixels) {
    // The palette has 16 entries, so 0 to 15 are valid indexes; 255 is the one value outside the
    // palette that a pixel may hold.
    EXPECT_TRUE(index < 16 || index == 255);
    used.insert(index);
  }
  EXPECT_GE(used.size(), 4u) << "a drawing, not a blank";
}

// The version resource and the build's version (which kelvora-cli --version prints) must agree.
TEST(VersionResource, AgreesWithTheBuildVersionInNumbersAndTexts) {
  const VersionInfo& info = LoadVersionInfo();
  EXPECT_EQ(DottedVersion(info.fileVersion), KELVORA_PROJECT_VERSION);
  EXPECT_EQ(info.productVersion, info.fileVersion);
  EXPECT_EQ(info.stringBlock, "040904b0");
  std::string commaVersion;
  for (int part : info.fileVersion) {
    // The separator goes before every part but the first, because the text is empty only then:
    // parts 1, 2, 3, 4 give "1, 2, 3, 4".
    commaVersion += (commaVersion.empty() ? "" : ", ") + std::to_string(part);
  }
  for (const char* name : {"FileVersion", "ProductVersion"}) {
    // Without this flag a missing name would pass, since the loop would simply compare nothing.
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
