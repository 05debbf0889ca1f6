#pragma once
// CellArea: where one cell of a table draws: the cell's rectangle inside
// its margins, and a cursor that places items one after the other from
// the left edge, or from the right edge in a right-aligned column, each
// centred vertically. Items never move the toolkit's own layout cursor.

#include <algorithm>

#include "uiutils/imgui_ext/viewport.hpp"

namespace qv::ui {

class CellArea {
 public:
  CellArea(Rect inner, bool right_to_left, float spacing)
      : rect_(inner), right_to_left_(right_to_left), spacing_(spacing),
        cursor_(right_to_left ? inner.x1 : inner.x0) {}

  const Rect& rect() const { return rect_; }
  bool right_to_left() const { return right_to_left_; }
  // The width left between the cursor and the far edge.
  float available() const { return std::max(0.0f, right_to_left_ ? cursor_ - rect_.x0 : rect_.x1 - cursor_); }
  // The rectangle of an item `width` × `height` at the cursor, centred
  // vertically; the cursor moves past it and the item spacing.
  Rect place(float width, float height) {
    const float top = (rect_.y0 + rect_.y1 - height) / 2;
    Rect r = right_to_left_ ? Rect{cursor_ - width, top, cursor_, top + height}
                            : Rect{cursor_, top, cursor_ + width, top + height};
    skip(width + spacing_);
    return r;
  }
  // Moves the cursor by `width` without placing anything.
  void skip(float width) { cursor_ += right_to_left_ ? -width : width; }
  float spacing() const { return spacing_; }
  // Where the next item starts (its left edge, or its right edge right to left).
  float cursor() const { return cursor_; }

 private:
  Rect rect_;
  bool right_to_left_;
  float spacing_;
  float cursor_;
};

}  // namespace qv::ui
