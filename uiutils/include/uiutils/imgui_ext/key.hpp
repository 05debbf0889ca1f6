#pragma once
// The keys the application names: one enum for the shell's input, the
// toolkit bridge, shortcuts and their texts, and one table of names for
// parsing and formatting ("Enter", "Esc", "F10", "A", "Num0", "ArrowUp").
//
// Values are indices into the toolkit's key state: fewer than 256, so a
// Shortcut stores a key in one byte. They are not stored anywhere else.

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::ui {

enum class Key : uint8_t {
  // 0 is no key.
  ArrowDown = 1, ArrowLeft, ArrowRight, ArrowUp,
  Escape, Tab, Backspace, Enter, Space, Insert, Delete, Home, End, PageUp, PageDown,
  Minus, PlusEquals, Comma, Period, Semicolon, Slash, Backslash, OpenBracket, CloseBracket, Backtick, Quote,
  Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17, F18, F19, F20,
};

inline constexpr int key_count = static_cast<int>(Key::F20) + 1;

// The key's name in the table ("Esc" for Escape, "Plus" for PlusEquals).
std::string_view key_name(Key key);
// The key of a name, exactly as the table spells it (case-sensitive).
std::optional<Key> key_from_name(std::string_view name);

}  // namespace qv::ui
