/*
 * Translates GLFW key codes and modifier bits into the interface's own key and modifier types. A
 * key is tried first by the character its layout prints, then by its GLFW code, so letter
 * shortcuts follow the layout where it gives a plain ASCII name.
 */
#include "app/shell/glfw_input.hpp"

#include <GLFW/glfw3.h>

#include <cstring>

namespace qv {

using ui::Key;

// On a Cyrillic layout the name of a letter key takes two UTF-8 bytes, so the length test fails
// and GLFW_KEY_C still gives Key::C by position. A one-character name without a match, such as '&'
// on the 1 key of a French layout, falls through the same way. Returns nullopt when neither route
// knows the key.
std::optional<Key> key_from_glfw(int k, const char* name) {
  if (name != nullptr && std::strlen(name) == 1) {
    const char c = name[0];
    // Relies on Key::A to Key::Z being consecutive: 'c' - 'a' is 2, which gives the third letter.
    // The digits and function keys below need the same of their enumerators.
    if (c >= 'a' && c <= 'z') return static_cast<Key>(static_cast<int>(Key::A) + (c - 'a'));
    if (c >= 'A' && c <= 'Z') return static_cast<Key>(static_cast<int>(Key::A) + (c - 'A'));
    if (c >= '0' && c <= '9') return static_cast<Key>(static_cast<int>(Key::Num0) + (c - '0'));
    switch (c) {
      case '-': return Key::Minus;
      case '=': case '+': return Key::PlusEquals;
      case ',': return Key::Comma;
      case '.': return Key::Period;
      case ';': return Key::Semicolon;
      case '/': return Key::Slash;
      case '\\': return Key::Backslash;
      case '[': return Key::OpenBracket;
      case ']': return Key::CloseBracket;
      case '`': return Key::Backtick;
      case '\'': return Key::Quote;
      default: break;
    }
  }
  if (k >= GLFW_KEY_F1 && k <= GLFW_KEY_F20) return static_cast<Key>(static_cast<int>(Key::F1) + (k - GLFW_KEY_F1));
  if (k >= GLFW_KEY_KP_0 && k <= GLFW_KEY_KP_9) return static_cast<Key>(static_cast<int>(Key::Num0) + (k - GLFW_KEY_KP_0));
  switch (k) {
    case GLFW_KEY_DOWN: return Key::ArrowDown;
    case GLFW_KEY_LEFT: return Key::ArrowLeft;
    case GLFW_KEY_RIGHT: return Key::ArrowRight;
    case GLFW_KEY_UP: return Key::ArrowUp;
    case GLFW_KEY_ESCAPE: return Key::Escape;
    case GLFW_KEY_TAB: return Key::Tab;
    case GLFW_KEY_BACKSPACE: return Key::Backspace;
    case GLFW_KEY_ENTER: case GLFW_KEY_KP_ENTER: return Key::Enter;
    case GLFW_KEY_SPACE: return Key::Space;
    case GLFW_KEY_INSERT: return Key::Insert;
    case GLFW_KEY_DELETE: return Key::Delete;
    case GLFW_KEY_HOME: return Key::Home;
    case GLFW_KEY_END: return Key::End;
    case GLFW_KEY_PAGE_UP: return Key::PageUp;
    case GLFW_KEY_PAGE_DOWN: return Key::PageDown;
    case GLFW_KEY_KP_SUBTRACT: return Key::Minus;
    case GLFW_KEY_KP_ADD: return Key::PlusEquals;
    default: break;
  }
  if (k >= GLFW_KEY_A && k <= GLFW_KEY_Z) return static_cast<Key>(static_cast<int>(Key::A) + (k - GLFW_KEY_A));
  if (k >= GLFW_KEY_0 && k <= GLFW_KEY_9) return static_cast<Key>(static_cast<int>(Key::Num0) + (k - GLFW_KEY_0));
  return std::nullopt;
}

// The values are positional, so their order must match the fields of ui::Modifiers. The lock bits
// are dropped.
ui::Modifiers modifiers_from_glfw(int mods) {
  return ui::Modifiers{(mods & GLFW_MOD_ALT) != 0, (mods & GLFW_MOD_CONTROL) != 0, (mods & GLFW_MOD_SHIFT) != 0,
                       (mods & GLFW_MOD_SUPER) != 0};
}

}  // namespace qv
