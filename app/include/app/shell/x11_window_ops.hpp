#pragma once
// Window moves and resizes started from our own title bar and edges. With a
// window manager that supports it, the request goes to the manager
// (_NET_WM_MOVERESIZE), which then follows the pointer. Without one (a bare
// X server, Xvfb) the shell emulates it: it moves or resizes the window from
// the pointer's movement while the primary button stays down.

#include <optional>
#include <string>

#include "uiutils/imgui_ext/viewport.hpp"

struct GLFWwindow;

namespace qv {

// _NET_WM_MOVERESIZE direction codes: 0–7 resize, 8 move.
int moveresize_direction(std::optional<ui::ResizeDirection> resize);

// The window as the desktop portal names a parent: "x11:<hex id>".
std::string x11_parent_text(GLFWwindow* window);

// Asks the window manager to take over; false when none supports it (the
// caller emulates).
bool start_wm_moveresize(GLFWwindow* window, int direction);

// The emulated drag: the window's rectangle (screen points) after the
// pointer moved by (dx, dy) from where the drag started, for a move (no
// direction) or a resize; the size never drops below the minimum.
ui::Rect dragged_window_rect(const ui::Rect& start, std::optional<ui::ResizeDirection> resize, float dx, float dy,
                             float min_width, float min_height);

}  // namespace qv
