#pragma once
// Hover texts: a tooltip shown while the pointer rests on a widget, its
// lines wrapped at the style's tooltip width. Isolation marks are dropped.
// It sits below the widget (above it when there is no room below), inside
// the window, with the style's own padding whatever the widget pushed.
//
// Interface thread only; inside a frame.

#include <string_view>

#include "uiutils/imgui_ext/interact.hpp"

namespace qv::ui {

// Shows `text` as a tooltip while `response` is hovered; nothing for an
// empty text.
void hover_text(const Response& response, std::string_view text);

// The same for the last widget the toolkit laid out itself (a label, a
// progress bar), hovered also while disabled.
void hover_text_last_item(std::string_view text);

class UiContext;

// hover_text_last_item that also records the tooltip for accessibility
// (role Tooltip, the item's rectangle); answers whether it was shown.
bool hover_text_last_item(UiContext& ui, std::string_view text);

}  // namespace qv::ui
