#pragma once
// Turns the window system's key codes into our Key values. Printable keys
// are named by the keyboard layout (so letters follow it); the rest by
// their fixed codes.

#include <optional>

#include "uiutils/imgui_ext/input_frame.hpp"

namespace qv {

// `layout_name` is the layout's name of a printable key ("a", "-"), null
// for others.
std::optional<ui::Key> key_from_glfw(int glfw_key, const char* layout_name);
ui::Modifiers modifiers_from_glfw(int mods);

}  // namespace qv
