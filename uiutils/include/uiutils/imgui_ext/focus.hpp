#pragma once
// FocusState: which widget has keyboard focus. The toolkit's own keyboard
// navigation is off; focus is ours.
//
// Widgets register themselves as focusable while they are drawn, in draw
// order. Tab and Shift+Tab move focus along the previous frame's order (the
// key is consumed); Escape releases focus (consumed, unless the widget has
// no use for it, such as a table: then it goes on to the window's
// shortcuts as well); a pointer press that no focusable widget takes
// releases it; a focused widget that was not drawn in a frame loses it.
// Arrow keys never move focus.
//
// Interface thread only.

#include <cstdint>
#include <optional>
#include <vector>

#include "uiutils/imgui_ext/input_frame.hpp"

namespace qv::ui {

class FocusState {
 public:
  using Id = uint32_t;

  // Before any widget of the frame: handles Tab, Shift+Tab and Escape.
  void begin_frame(InputFrame& input);
  // A focusable widget drawn this frame, in draw order. With
  // `escape_passes` an Escape that releases its focus stays in the input.
  void register_focusable(Id id, bool escape_passes = false);
  bool has_focus(Id id) const { return focused_ == id; }
  std::optional<Id> focused() const { return focused_; }
  // Gives focus to `id` (it must be drawn this or the next frame to keep it).
  void request_focus(Id id) { focused_ = id; }
  // Gives up focus if `id` has it.
  void surrender(Id id) {
    if (focused_ == id) focused_.reset();
  }
  void clear() { focused_.reset(); }
  // The widget whose focus Escape released in this frame.
  std::optional<Id> escaped() const { return escaped_; }
  // A pointer press landed on a focusable widget this frame.
  void note_pointer_claim() { pointer_claimed_ = true; }
  // After every widget: `pointer_pressed` tells whether a primary press
  // happened this frame.
  void end_frame(bool pointer_pressed);

 private:
  std::optional<Id> focused_;
  std::vector<Id> order_;       // this frame's focusable widgets
  std::vector<Id> last_order_;  // the previous frame's
  std::vector<Id> passing_;     // this frame's widgets that leave Escape in the input
  std::vector<Id> last_passing_;
  bool pointer_claimed_ = false;
  std::optional<Id> escaped_;
};

}  // namespace qv::ui
