/*
 * Replays queued raw events into both ImGui's IO state and the InputFrame, so that readers of
 * either see the same input. begin_frame runs before ImGui::NewFrame and stops at an event that
 * would hide an earlier change; attach runs after NewFrame and carries keys and text consumed from
 * the InputFrame back to ImGui.
 */
#include "uiutils/imgui_ext/imgui_input_bridge.hpp"

#include <imgui.h>

#include <algorithm>
#include <bitset>

namespace qv::ui {

// The values are indices into io.KeysDown, which begin_frame fills by the same Key numbers; the
// two must agree.
void ImGuiInputBridge::configure(ImGuiIO& io) {
  auto k = [](Key key) { return static_cast<int>(key); };
  io.KeyMap[ImGuiKey_Tab] = -1;  // focus moves are ours
  io.KeyMap[ImGuiKey_LeftArrow] = k(Key::ArrowLeft);
  io.KeyMap[ImGuiKey_RightArrow] = k(Key::ArrowRight);
  io.KeyMap[ImGuiKey_UpArrow] = k(Key::ArrowUp);
  io.KeyMap[ImGuiKey_DownArrow] = k(Key::ArrowDown);
  io.KeyMap[ImGuiKey_PageUp] = k(Key::PageUp);
  io.KeyMap[ImGuiKey_PageDown] = k(Key::PageDown);
  io.KeyMap[ImGuiKey_Home] = k(Key::Home);
  io.KeyMap[ImGuiKey_End] = k(Key::End);
  io.KeyMap[ImGuiKey_Insert] = k(Key::Insert);
  io.KeyMap[ImGuiKey_Delete] = k(Key::Delete);
  io.KeyMap[ImGuiKey_Backspace] = k(Key::Backspace);
  io.KeyMap[ImGuiKey_Space] = k(Key::Space);
  io.KeyMap[ImGuiKey_Enter] = k(Key::Enter);
  io.KeyMap[ImGuiKey_Escape] = k(Key::Escape);
  io.KeyMap[ImGuiKey_KeyPadEnter] = k(Key::Enter);
  io.KeyMap[ImGuiKey_A] = k(Key::A);
  io.KeyMap[ImGuiKey_C] = k(Key::C);
  io.KeyMap[ImGuiKey_V] = k(Key::V);
  io.KeyMap[ImGuiKey_X] = k(Key::X);
  io.KeyMap[ImGuiKey_Y] = k(Key::Y);
  io.KeyMap[ImGuiKey_Z] = k(Key::Z);
}

// Each key and button may change once per frame. A press and release queued together would cancel
// out in KeysDown, so the release stays at the front of the queue and true asks for another frame:
// the first sees the key down, the second sees it up.
bool ImGuiInputBridge::begin_frame(ImGuiIO& io, InputFrame& frame) {
  frame.clear();
  primary_pressed_ = false;
  had_input_ = false;
  std::bitset<key_count> keys_changed;
  std::bitset<5> buttons_changed;
  while (!queue_.empty()) {
    const RawEvent& e = queue_.front();
    switch (e.kind) {
      case RawEvent::Kind::Key: {
        const int k = static_cast<int>(e.key);
        modifiers_ = e.modifiers;  // also a bare modifier change (no key)
        // Leaves the switch, not the loop, so the event still counts as input and is removed from
        // the queue.
        if (k <= 0 || k >= key_count) break;
        if (!e.repeat) {
          if (keys_changed.test(k)) return true;  // this key changed already: next frame
          keys_changed.set(k);
          io.KeysDown[k] = e.down;
        }
        frame.add_key(KeyEvent{e.key, e.down, e.repeat, e.modifiers});
        break;
      }
      case RawEvent::Kind::Text:
        frame.add_text(e.ch);
        io.AddInputCharacter(static_cast<unsigned int>(e.ch));
        break;
      case RawEvent::Kind::MouseMove:
        // A move after a button change waits: the change happened where
        // the pointer was, and a drag needs the movement in later frames.
        if (buttons_changed.any()) return true;
        io.MousePos = ImVec2(e.x, e.y);
        break;
      case RawEvent::Kind::MouseButton: {
        if (e.button < 0 || e.button >= 5) break;
        if (buttons_changed.test(e.button)) return true;
        buttons_changed.set(e.button);
        io.MouseDown[e.button] = e.down;
        modifiers_ = e.modifiers;
        if (e.button == 0 && e.down) primary_pressed_ = true;
        break;
      }
      case RawEvent::Kind::Scroll:
        io.MouseWheelH += e.x;
        io.MouseWheel += e.y;
        break;
      case RawEvent::Kind::Focus:
        io.AddFocusEvent(e.down);
        // Releases made while another window has the focus may not arrive, so the modifiers must
        // not stay held.
        if (!e.down) modifiers_ = {};
        break;
    }
    had_input_ = true;
    queue_.pop_front();
  }
  io.KeyCtrl = modifiers_.ctrl;
  io.KeyShift = modifiers_.shift;
  io.KeyAlt = modifiers_.alt;
  io.KeySuper = modifiers_.super;
  frame.set_modifiers(modifiers_);
  return false;
}

// The hook keeps a pointer to io, which must outlive it. It relies on the durations NewFrame
// computes, where 0 marks a key pressed in this frame.
void ImGuiInputBridge::attach(InputFrame& frame, ImGuiIO& io) {
  ImGuiIO* target = &io;
  frame.set_consume_hook([target](const KeyEvent* key, const TextEvent* text) {
    if (key != nullptr) {
      const int k = static_cast<int>(key->key);
      // A duration that is not 0 is no new press for any later widget, and
      // does not turn into one next frame.
      if (k > 0 && k < key_count && target->KeysDown[k] && target->KeysDownDuration[k] == 0.0f)
        target->KeysDownDuration[k] = 1e-6f;
    }
    if (text != nullptr) {
      auto& q = target->InputQueueCharacters;
      for (int i = 0; i < q.Size; ++i) {
        if (q[i] == static_cast<ImWchar>(text->ch)) {
          // One character goes per consumed event; the break also ends the loop before i is used
          // on the shifted queue.
          q.erase(q.Data + i);
          break;
        }
      }
    }
  });
}

}  // namespace qv::ui
