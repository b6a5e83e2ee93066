// Dialog templates and strings as data: the layout of every dialog, in dialog units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvora {

// Style bits that the window layer gives meaning to.
inline constexpr std::uint32_t WS_TABSTOP = 0x00010000;
inline constexpr std::uint32_t WS_GROUP = 0x00020000;
inline constexpr std::uint32_t WS_BORDER = 0x00800000;
inline constexpr std::uint32_t SS_CENTERIMAGE = 0x00000200;
inline constexpr std::uint32_t WS_EX_DLGMODALFRAME = 0x00000001;
inline constexpr std::uint32_t WS_EX_CLIENTEDGE = 0x00000200;
inline constexpr std::uint32_t WS_EX_STATICEDGE = 0x00020000;

// The identifier of controls no handler addresses (labels, frames).
inline constexpr int IDC_STATIC = -1;

enum class ControlKind {
  GroupBox,
  Text,             // static text, left aligned
  CentredText,      // static text, centred
  ValueBox,         // static text with a sunken frame
  CentredValueBox,  // centred both ways, sunken frame
  RadioButton,      // auto radio button
  CheckBox,         // auto check box
  PushButton,
  DefPushButton,
  EditBox,  // single line, auto horizontal scroll
  ProgressBar,
  Icon,
};

struct ControlTemplate {
  int id;
  ControlKind kind;
  std::string text;           // caption or window text; for an icon, empty
  int x, y, cx, cy;           // dialog units
  std::uint32_t style = 0;    // WS_GROUP, WS_TABSTOP, WS_BORDER, SS_CENTERIMAGE as they apply
  std::uint32_t exStyle = 0;  // WS_EX_* edges
  int iconId = 0;             // for ControlKind::Icon
};

struct DialogTemplate {
  int id;
  std::string caption;
  int cx, cy;  // dialog units
  std::string fontName;
  int pointSize;
  bool minimizeBox;
  std::vector<ControlTemplate> controls;  // template order = tab order = Z order
};

// The template with that number; nullptr when there is none.
[[nodiscard]] const DialogTemplate* LoadDialogTemplate(int id);

// String table entry; empty when there is none.
[[nodiscard]] std::string LoadResourceString(int id);

// The 32x32 icon as 16-colour pixel indices and its palette (0xRRGGBB), row by row.
struct IconImage {
  int width;
  int height;
  std::vector<std::uint8_t> pixels;  // palette indices; index 255 is transparent
  std::vector<std::uint32_t> palette;
};
[[nodiscard]] const IconImage* LoadIconImage(int id);

}  // namespace kelvora
