// Icon 128: a page cut into three parts along dashed lines, 32x32 in the 16 standard colours.
#include <array>
#include <cstdint>
#include <string_view>

#include "res/dialog_template.h"
#include "res/resource.h"

namespace kelvora {

namespace {

// One character per pixel: a hexadecimal palette index, or '.' for transparent.
constexpr std::array<std::string_view, 32> APP_ICON_ROWS = {
    "................................", ".....000000000000...............",
    ".....0FFFFFFFFFF00..............", ".....0FFCCCCCCCC070.............",
    ".....0FFFFFFFFFF0770............", ".....0FFCCCCCCCC00000...........",
    ".....0FFFFFFFFFFFFFF0...........", ".....0FFCCCCCCCCCCFF0...........",
    ".....0FFFFFFFFFFFFFF0...........", ".....0F0F0F0F0F0F0F00...........",
    "....99..99..99..99..99..99..99..", "................................",
    "........0F0F0F0F0F0F0F00........", "........0FFFFFFFFFFFFFF0........",
    "........0FF4444444444FF0........", "........0FFFFFFFFFFFFFF0........",
    "........0FF4444444444FF0........", "........0FFFFFFFFFFFFFF0........",
    "........0FFFFFFFFFFFFFF0........", "........00F0F0F0F0F0F0F0........",
    "....99..99..99..99..99..99..99..", "................................",
    "...........00F0F0F0F0F0F0F0.....", "...........0FFFFFFFFFFFFFF0.....",
    "...........0FFCCCCCCCCCCFF0.....", "...........0FFFFFFFFFFFFFF0.....",
    "...........0FFCCCCCCCCCCFF0.....", "...........0FFFFFFFFFFFFFF0.....",
    "...........0FFCCCCCCCCCCFF0.....", "...........0FFFFFFFFFFFFFF0.....",
    "...........0000000000000000.....", "................................",
};

// Decodes the rows from top to bottom and left to right into one byte per pixel, so column x of
// row y ends up at pixels[y * 32 + x]. A row of another length than 32 would shift the pixels
// after it.
IconImage MakeAppIcon() {
  IconImage icon{32, 32, {}, {}};
  // The order matters: a digit in the rows is a position in this list, so 'C' picks entry 12,
  // 0x0000FF.
  icon.palette = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                  0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  icon.pixels.reserve(32 * 32);
  for (std::string_view row : APP_ICON_ROWS) {
    for (char c : row) {
      if (c >= '0' && c <= '9') {
        icon.pixels.push_back(static_cast<std::uint8_t>(c - '0'));
      } else if (c >= 'A' && c <= 'F') {
        // 'A' becomes 10 and 'F' 15. Lower-case digits match neither test and would turn
        // transparent.
        icon.pixels.push_back(static_cast<std::uint8_t>(c - 'A' + 10));
      } else {
        // 255 lies outside the palette's 0 to 15, so test for it before using a pixel as an index.
        icon.pixels.push_back(255);
      }
    }
  }
  return icon;
}

}  // namespace

// Returns null for an id other than IDI_APP. The image belongs to this function and lives until
// the program ends, so callers must not delete it.
const IconImage* LoadIconImage(int id) {
  static const IconImage appIcon = MakeAppIcon();
  return id == IDI_APP ? &appIcon : nullptr;
}

}  // namespace kelvora
