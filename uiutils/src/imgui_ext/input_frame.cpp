/*
 * Keeps lists of key and character events and lets callers claim them. A character added right
 * after a press is linked to it, so consuming the key takes the character too. Consumed events
 * stay in the lists, only flagged, and later searches skip them; the hook, when set, hears of each
 * one consumed.
 */
#include "uiutils/imgui_ext/input_frame.hpp"

namespace qv::ui {
namespace {

bool same_modifiers(const Modifiers& a, const Modifiers& b) {
  return a.alt == b.alt && a.ctrl == b.ctrl && a.shift == b.shift;
}

}  // namespace

bool InputFrame::key_pressed(Key key, Modifiers modifiers) const {
  for (const auto& e : keys_)
    if (e.pressed && !e.consumed && e.key == key && same_modifiers(e.modifiers, modifiers)) return true;
  return false;
}

bool InputFrame::consume_key(Key key, Modifiers modifiers) {
  // Claims all matching presses, not just the first, so a repeat in the list can't trigger
  // something else.
  return consume_presses([&](const KeyEvent& e) { return e.key == key && same_modifiers(e.modifiers, modifiers); }) > 0;
}

int InputFrame::consume_presses(const std::function<bool(const KeyEvent&)>& match) {
  int n = 0;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (!keys_[i].pressed || keys_[i].consumed || !match(keys_[i])) continue;
    consume_at(i);
    ++n;
  }
  return n;
}

void InputFrame::consume_at(std::size_t i) {
  KeyEvent& e = keys_[i];
  e.consumed = true;
  TextEvent* typed = nullptr;
  if (e.text_index >= 0 && static_cast<std::size_t>(e.text_index) < text_.size() &&
      !text_[e.text_index].consumed) {
    typed = &text_[e.text_index];
    typed->consumed = true;
  }
  if (hook_) hook_(&e, typed);
}

void InputFrame::consume_text(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= text_.size() || text_[index].consumed) return;
  text_[index].consumed = true;
  if (hook_) hook_(nullptr, &text_[index]);
}

void InputFrame::clear() {
  press_just_added_ = false;
  keys_.clear();
  text_.clear();
}

void InputFrame::add_key(KeyEvent event) {
  keys_.push_back(event);
  // A release turns the flag off, so a character added after it is not tied to the earlier press.
  press_just_added_ = event.pressed;
}

void InputFrame::add_text(char32_t ch) {
  text_.push_back(TextEvent{ch, false});
  // A character that directly follows a press was typed by it.
  if (press_just_added_) keys_.back().text_index = static_cast<int>(text_.size()) - 1;
  // A press links to one character at most: for a second one the flag is already off.
  press_just_added_ = false;
}

}  // namespace qv::ui
