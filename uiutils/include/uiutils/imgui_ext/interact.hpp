#pragma once
// interact: the one response record every design widget is built on. It
// registers a rectangle with the toolkit under an id and reports what the
// pointer and the keyboard did to it this frame.
//
// Interface thread only; inside a toolkit window.

#include <cstdint>
#include <string_view>

#include "uiutils/imgui_ext/viewport.hpp"

namespace qv::ui {

class UiContext;

enum Sense : uint8_t {
  SenseHover = 0,       // hover only: never takes the pointer from a clickable widget beneath
  SenseClick = 1,
  SenseDrag = 2,
  SenseFocus = 4,       // takes keyboard focus (Tab; a click gives it)
  SenseBackground = 8,  // lies under later widgets, which keep their own hover and clicks
};

struct Response {
  uint32_t id = 0;
  Rect rect;
  bool hovered = false;
  bool held = false;               // the primary button went down here and is still down
  bool clicked = false;            // primary click (press and release here), or activated from the keyboard
  bool double_clicked = false;
  bool secondary_clicked = false;
  bool drag_started = false;       // the pointer started dragging from here this frame
  bool dragging = false;
  float drag_dx = 0, drag_dy = 0;  // movement since the last frame while dragging
  bool has_focus = false;
  bool activated = false;          // Enter or Space while focused
};

// The toolkit id of a text in the current id scope.
uint32_t widget_id(std::string_view text);

Response interact(UiContext& ui, Rect rect, uint32_t id, uint8_t sense);

// Reserves `width` × `height` at the layout cursor and interacts with it.
Response allocate(UiContext& ui, float width, float height, uint32_t id, uint8_t sense);

}  // namespace qv::ui
