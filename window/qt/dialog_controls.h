// The controls of a dialog window as the window's files share them: which kind of widget shows
// a control, and where a control sits among the others.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "window/dialog.h"

namespace kelvora {

// A text shown by a label: a fixed text or a value box.
[[nodiscard]] inline bool IsLabel(ControlKind kind) {
  return kind == ControlKind::Text || kind == ControlKind::CentredText ||
         kind == ControlKind::ValueBox || kind == ControlKind::CentredValueBox;
}

[[nodiscard]] inline bool IsButton(ControlKind kind) {
  return kind == ControlKind::PushButton || kind == ControlKind::DefPushButton ||
         kind == ControlKind::RadioButton || kind == ControlKind::CheckBox;
}

[[nodiscard]] inline bool IsValueBox(ControlKind kind) {
  return kind == ControlKind::ValueBox || kind == ControlKind::CentredValueBox;
}

// The smallest group box around control `index`, other than itself.
[[nodiscard]] std::optional<std::size_t> EnclosingGroup(const std::vector<CControl>& controls,
                                                        std::size_t index);

}  // namespace kelvora
