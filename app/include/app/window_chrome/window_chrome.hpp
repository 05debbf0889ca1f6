#pragma once
// The window chrome: the application draws its own window frame (rounded,
// outlined unless maximized or fullscreen), a title bar that doubles as the
// toolbar row with the window menu behind the application icon and the
// three caption buttons, the registered panels laid out in slot order, and
// invisible resize zones along the edges.
//
// Interface thread only; inside the UI pass.

#include <functional>
#include <string_view>

#include "app/window_chrome/panel_layout.hpp"
#include "uiutils/imgui_ext/viewport.hpp"

namespace qv::ui {
class UiContext;
}

namespace qv {

class Application;

// The frame, with every registered panel inside it.
void draw_window_frame(Application& app, ui::UiContext& ui);
// The eight resize zones (only when neither maximized nor fullscreen).
void draw_resize_zones(ui::UiContext& ui);

// For slot hooks: takes a strip from the bottom of the area not laid out
// yet and draws `body` in it as a panel (child area) with the central
// panels' fill. Only while the layout runs.
void bottom_panel(ui::UiContext& ui, std::string_view id, float height, const std::function<void()>& body);

}  // namespace qv
