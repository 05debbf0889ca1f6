#pragma once
// The toolkit's tick box in the theme's widget states. The toolkit fills
// the box with the text fields' background, which is the colour of the
// panels and lists it stands on, so an unticked box would not show at all;
// here the box takes the fill of its state (inactive, hovered, pressed).
//
// Interface thread only; inside a frame.

#include "uiutils/imgui_ext/ui_context.hpp"

namespace qv::ui {

// ImGui::Checkbox(label, &value) with the state fills; whether it changed.
bool check_box(const UiContext& ui, const char* label, bool& value);

}  // namespace qv::ui
