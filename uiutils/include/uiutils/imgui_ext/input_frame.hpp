#pragma once
// InputFrame: this frame's key presses and releases and typed text, in
// order, with the modifiers held at each. A handler that acts on a key
// consumes it: later handlers of the frame no longer see it, and neither do
// the toolkit's own widgets (the bridge hides it through the consume hook).
//
// Filled by the input bridge before the frame's widgets run (tests fill it
// directly). Interface thread only.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "uiutils/imgui_ext/key.hpp"

namespace qv::ui {

struct Modifiers {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool super = false;
  // The platform's command key: Ctrl on Linux.
  bool command() const { return ctrl; }
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct KeyEvent {
  Key key{};
  bool pressed = true;  // false: released
  bool repeat = false;  // an automatic repeat of a held key (still a press)
  Modifiers modifiers;
  bool consumed = false;
  int text_index = -1;  // the text event this press typed, if any
};

struct TextEvent {
  char32_t ch = 0;
  bool consumed = false;
};

class InputFrame {
 public:
  std::span<const KeyEvent> keys() const { return keys_; }
  std::span<const TextEvent> text() const { return text_; }
  // The modifiers held at the end of the frame's input.
  Modifiers modifiers() const { return modifiers_; }

  // True when an unconsumed press of `key` with exactly these modifiers
  // (super ignored) is in the frame.
  bool key_pressed(Key key, Modifiers modifiers = {}) const;
  // Consumes every unconsumed press of `key` with exactly these modifiers
  // (super ignored); true when there was one.
  bool consume_key(Key key, Modifiers modifiers = {});
  // Consumes every unconsumed press for which `match` answers true; the
  // number consumed.
  int consume_presses(const std::function<bool(const KeyEvent&)>& match);
  // Consumes the text events not consumed yet (type-ahead takes them).
  void consume_text(int index);

  // Building the frame (bridge and tests).
  void clear();
  void add_key(KeyEvent event);
  void add_text(char32_t ch);
  void set_modifiers(Modifiers modifiers) { modifiers_ = modifiers; }
  // Called for each key press and text event as it is consumed.
  void set_consume_hook(std::function<void(const KeyEvent*, const TextEvent*)> hook) { hook_ = std::move(hook); }

 private:
  void consume_at(std::size_t i);

  std::vector<KeyEvent> keys_;
  std::vector<TextEvent> text_;
  Modifiers modifiers_;
  bool press_just_added_ = false;
  std::function<void(const KeyEvent*, const TextEvent*)> hook_;
};

}  // namespace qv::ui
