#pragma once
// Menus and tooltips drawn with the application's own style, inside the
// window.
//
// The toolkit gives a popup or tooltip the style in force where it
// begins: one opened from inside a widget that changed padding or spacing
// for its own layout (the title bar has no padding, the toolbar wide
// buttons, the sidebar no row spacing) would take that change along, and
// its rows would lose their margins or be cut at the bottom edge.
//
// Interface thread only; inside a frame.

#include <string_view>

#include "uiutils/imgui_ext/interact.hpp"

namespace qv::ui {

// While alive: the padding, spacing and rounding the style had before any
// widget changed them. Begin the popup or tooltip inside it.
class BaseStyleScope {
 public:
  BaseStyleScope();
  ~BaseStyleScope();
  BaseStyleScope(const BaseStyleScope&) = delete;
  BaseStyleScope& operator=(const BaseStyleScope&) = delete;

 private:
  int pushed_ = 0;
};

// Opens the popup `name` (an id of the current scope) when `opener` was
// clicked and closes it on the next click. A press on the opener while the
// popup is open only closes it: its release does not open it again. The
// first click opens it also while another popup is open (which that press
// closes): the toolkit would keep the press from the opener.
// Call right after the opener, every frame.
void toggle_popup(const Response& opener, std::string_view name);

// Asks for the popup `name` (an id of the current scope) at (x, y), moved
// left and up just as far as its size when last shown needs to stay inside
// the window, and never past the window's left or top edge. Before the
// next BeginPopup of it.
void place_popup_inside_window(std::string_view name, float x, float y);

}  // namespace qv::ui
