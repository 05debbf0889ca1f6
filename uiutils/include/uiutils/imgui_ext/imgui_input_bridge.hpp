#pragma once
// The input bridge between the window shell (or the test harness) and the
// toolkit. Raw events are queued as they arrive; at the start of each frame
// the bridge moves the frame's share into the toolkit's input state and
// into the InputFrame.
//
// The toolkit reads key and button states, not events, so a press and a
// release within one frame would never reach it. The bridge therefore
// replays one state change per key and per mouse button per frame: an
// event that would change one a second time waits, together with every
// event after it, for the next frame (the caller asks for that frame).
// Pointer moves after a button change wait too, so that a press lands where
// it happened and a drag moves in the frames after it.
//
// Keys reach the toolkit only through this bridge, indexed by our Key
// values. Tab is never given to the toolkit: keyboard focus is ours. A key
// press consumed by a handler is hidden from the toolkit's widgets for the
// rest of the frame, with the character it typed.
//
// Interface thread only.

#include <cstdint>
#include <deque>

#include "uiutils/imgui_ext/input_frame.hpp"

struct ImGuiIO;

namespace qv::ui {

struct RawEvent {
  enum class Kind : uint8_t { Key, Text, MouseMove, MouseButton, Scroll, Focus };
  Kind kind = Kind::Key;
  Key key{};             // Key
  bool down = false;     // Key, MouseButton; Focus: gained
  bool repeat = false;   // Key
  Modifiers modifiers;   // Key, MouseButton
  char32_t ch = 0;       // Text
  float x = 0, y = 0;    // MouseMove: position; Scroll: notches
  int button = 0;        // MouseButton: 0 primary, 1 secondary, 2 middle

  static RawEvent key_event(Key key, bool down, Modifiers mods = {}, bool repeat = false) {
    RawEvent e;
    e.kind = Kind::Key;
    e.key = key;
    e.down = down;
    e.modifiers = mods;
    e.repeat = repeat;
    return e;
  }
  static RawEvent text(char32_t ch) {
    RawEvent e;
    e.kind = Kind::Text;
    e.ch = ch;
    return e;
  }
  static RawEvent mouse_move(float x, float y) {
    RawEvent e;
    e.kind = Kind::MouseMove;
    e.x = x;
    e.y = y;
    return e;
  }
  static RawEvent mouse_button(int button, bool down, Modifiers mods = {}) {
    RawEvent e;
    e.kind = Kind::MouseButton;
    e.button = button;
    e.down = down;
    e.modifiers = mods;
    return e;
  }
  static RawEvent scroll(float dx, float dy) {
    RawEvent e;
    e.kind = Kind::Scroll;
    e.x = dx;
    e.y = dy;
    return e;
  }
  static RawEvent focus(bool gained) {
    RawEvent e;
    e.kind = Kind::Focus;
    e.down = gained;
    return e;
  }
};

class ImGuiInputBridge {
 public:
  // Sets the toolkit's key map to our Key values (Tab left out).
  static void configure(ImGuiIO& io);

  void push(const RawEvent& event) { queue_.push_back(event); }
  bool pending() const { return !queue_.empty(); }

  // Before the toolkit's new frame: applies this frame's share of the queue
  // to `io` and fills `frame` (cleared first). True when events wait for
  // the next frame.
  bool begin_frame(ImGuiIO& io, InputFrame& frame);
  // After the toolkit's new frame: hides consumed presses from its widgets.
  void attach(InputFrame& frame, ImGuiIO& io);

  // Whether the primary button went down in this frame.
  bool primary_pressed() const { return primary_pressed_; }
  // Whether any event was applied in this frame.
  bool had_input() const { return had_input_; }

 private:
  std::deque<RawEvent> queue_;
  Modifiers modifiers_;
  bool primary_pressed_ = false;
  bool had_input_ = false;
};

}  // namespace qv::ui
