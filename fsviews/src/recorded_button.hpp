#pragma once
// A plain toolkit button recorded for accessibility with its enabled
// state. Private to the library.

#include <string>

namespace qv::ui {
class UiContext;
}

namespace qv {

// True when clicked while enabled.
bool recorded_button(ui::UiContext& ui, const std::string& label, bool enabled);

}  // namespace qv
