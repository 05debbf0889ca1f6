#pragma once
// Small pieces the view header and the tree view draw with: a one-line
// text that may react to clicks (a link look with the pointing hand), and
// a glyph that reacts to clicks. Both describe themselves for
// accessibility. Interface thread only; at the layout cursor.

#include <string_view>

#include "uiutils/icons.hpp"
#include "uiutils/imgui_ext/color.hpp"
#include "uiutils/imgui_ext/interact.hpp"

namespace qv::ui {
class UiContext;
}

namespace qv {

ui::Response view_text(ui::UiContext& ui, std::string_view text, uint32_t id, ui::Color color, bool clickable);
ui::Response view_glyph(ui::UiContext& ui, const ui::Icon& icon, float size, uint32_t id, ui::Color color,
                        std::string_view label);

}  // namespace qv
