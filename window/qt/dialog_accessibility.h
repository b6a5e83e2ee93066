// What screen readers are told of a dialog window: the window is a dialog, each control has a
// name (the caption that labels it, with its group in front where two controls share one), a
// radio button is a radio button and a value box a text that holds its value.
#pragma once

#include <string>
#include <vector>

#include "window/dialog.h"

namespace kelvora {

// The property that marks the label of a value box, for its accessible interface.
inline constexpr char VALUE_BOX_PROPERTY[] = "kelvoraValueBox";

// Makes every CDialogWindow known to accessibility as a dialog. Safe to call more than once.
void InstallDialogAccessibility();

// The names a screen reader gives the controls, by template index: a control without a caption
// of its own is named by the caption that labels it; a name two controls of one role would
// share is qualified by the group each is in ("Split: Browse"). Empty: a text, named by what
// it says.
[[nodiscard]] std::vector<std::string> AccessibleNames(const std::vector<CControl>& controls);

}  // namespace kelvora
