#pragma once
// Painting helpers over the toolkit's draw lists: rotated glyphs, the
// spinner, strokes drawn inside a rectangle's edge, and the fade (opacity)
// of the current area applied to raw colours.
//
// Interface thread only; inside a toolkit window.

#include <cstdint>
#include <string_view>

#include "uiutils/imgui_ext/color.hpp"
#include "uiutils/imgui_ext/font_set.hpp"
#include "uiutils/imgui_ext/viewport.hpp"

struct ImDrawList;

namespace qv::ui {

class UiContext;

// The colour with the current area's opacity applied (packed, straight).
uint32_t faded(Color color);

// Paints `text` (isolation marks dropped) at `size` points with its top-left
// at (x, y), rotated by `angle` radians about (cx, cy). An angle of
// |a| <= f32 epsilon paints plain text.
void paint_rotated(ImDrawList* list, UiContext& ui, FontId font, float size, float x, float y, uint32_t color,
                   std::string_view text, float angle, float cx, float cy);

// A turning arc of `size` points at the layout cursor; asks for the next frame.
void spinner(UiContext& ui, float size = 0);
// The same arc painted into `rect` (a square) without taking layout room.
void paint_spinner(UiContext& ui, ImDrawList* list, Rect rect);

// A rectangle outline of `width` drawn inside `rect` (the toolkit centres
// strokes on the edge).
void stroke_inside(ImDrawList* list, Rect rect, uint32_t color, float width, float rounding);

}  // namespace qv::ui
