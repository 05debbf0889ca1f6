/*
 * Keeps keyboard focus across frames of an immediate-mode interface, where widgets exist only as
 * they are drawn. Tab and Escape are handled before anything registers, so they work on the order
 * of the previous frame; this frame's registrations become that order in end_frame. Each frame
 * runs begin_frame, the registrations, then end_frame.
 */
#include "uiutils/imgui_ext/focus.hpp"

#include <algorithm>

namespace qv::ui {

void FocusState::begin_frame(InputFrame& input) {
  order_.clear();
  passing_.clear();
  pointer_claimed_ = false;
  escaped_.reset();
  int forward = input.consume_presses([](const KeyEvent& e) { return e.key == Key::Tab && !e.modifiers.shift; });
  int backward = input.consume_presses([](const KeyEvent& e) { return e.key == Key::Tab && e.modifiers.shift; });
  int steps = forward - backward;
  if (steps != 0 && !last_order_.empty()) {
    const int n = static_cast<int>(last_order_.size());
    int at = -1;
    if (focused_) {
      auto it = std::find(last_order_.begin(), last_order_.end(), *focused_);
      if (it != last_order_.end()) at = static_cast<int>(it - last_order_.begin());
    }
    int next;
    if (at < 0) {
      next = steps > 0 ? steps - 1 : n + steps;
    } else {
      next = at + steps;
    }
    // Wraps both ways; the second modulo mends the negative remainder of C++: with n = 3, one step
    // back from 0 gives -1, then -1 + 3 = 2.
    next = ((next % n) + n) % n;
    focused_ = last_order_[next];
  }
  if (focused_ && input.key_pressed(Key::Escape)) {
    const bool passes = std::find(last_passing_.begin(), last_passing_.end(), *focused_) != last_passing_.end();
    if (!passes) input.consume_key(Key::Escape);
    escaped_ = focused_;
    focused_.reset();
  }
}

void FocusState::register_focusable(Id id, bool escape_passes) {
  order_.push_back(id);
  if (escape_passes) passing_.push_back(id);
}

void FocusState::end_frame(bool pointer_pressed) {
  if (pointer_pressed && !pointer_claimed_) focused_.reset();
  // An id in neither list keeps the focus, so focus given to a widget before it is first drawn
  // survives.
  if (focused_ && std::find(order_.begin(), order_.end(), *focused_) == order_.end() &&
      std::find(last_order_.begin(), last_order_.end(), *focused_) != last_order_.end()) {
    // Drawn last frame, gone now: the widget vanished.
    focused_.reset();
  }
  last_order_.swap(order_);
  last_passing_.swap(passing_);
}

}  // namespace qv::ui
