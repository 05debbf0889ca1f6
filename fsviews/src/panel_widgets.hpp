#pragma once
// Buttons and labels of the panels and windows, drawn with the toolkit's
// own widgets and recorded for accessibility (the UI probe and the tests
// find them by their text). Private to the library. Interface thread only;
// at the layout cursor.

#include <optional>
#include <string>
#include <string_view>

#include "uiutils/imgui_ext/color.hpp"

namespace qv::ui {
class UiContext;
}

namespace qv {

// A framed button; true when clicked while enabled. Disabled: drawn dimmed.
bool recorded_button(ui::UiContext& ui, const std::string& label, bool enabled = true);
// The same without frame padding; `accessible` names it when the shown
// text is a symbol ("×").
bool recorded_small_button(ui::UiContext& ui, const std::string& label, std::string_view accessible = {},
                           bool enabled = true);
// A one-line label in the given colour (the text colour when none).
void recorded_label(ui::UiContext& ui, std::string_view text, std::optional<ui::Color> color = std::nullopt);
// A checkbox; true when the click changed `value`.
bool recorded_checkbox(ui::UiContext& ui, const std::string& label, bool& value);

}  // namespace qv
