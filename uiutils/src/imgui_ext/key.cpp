/*
 * Turns keys into names and names into keys through one table indexed by the enum value. Index 0
 * stands for no key: it has an empty name and is never returned by a lookup.
 */
#include "uiutils/imgui_ext/key.hpp"

#include <array>

namespace qv::ui {
namespace {

// The order must follow the Key enumerators, since position is the only link between a key and its
// name.
constexpr std::array<std::string_view, key_count> names = {
    "",          "ArrowDown", "ArrowLeft", "ArrowRight", "ArrowUp",      "Esc",          "Tab",      "Backspace",
    "Enter",     "Space",     "Insert",    "Delete",     "Home",         "End",          "PageUp",   "PageDown",
    "Minus",     "Plus",      "Comma",     "Period",     "Semicolon",    "Slash",        "Backslash", "OpenBracket",
    "CloseBracket", "Backtick", "Quote",   "Num0",       "Num1",         "Num2",         "Num3",     "Num4",
    "Num5",      "Num6",      "Num7",      "Num8",       "Num9",         "A",            "B",        "C",
    "D",         "E",         "F",         "G",          "H",            "I",            "J",        "K",
    "L",         "M",         "N",         "O",          "P",            "Q",            "R",        "S",
    "T",         "U",         "V",         "W",          "X",            "Y",            "Z",        "F1",
    "F2",        "F3",        "F4",        "F5",         "F6",           "F7",           "F8",       "F9",
    "F10",       "F11",       "F12",       "F13",        "F14",          "F15",          "F16",      "F17",
    "F18",       "F19",       "F20",
};
// These catch an entry added or lost ahead of the checked keys, such as A at index 37, but not two
// neighbours swapped between them.
static_assert(names[static_cast<int>(Key::A)] == "A");
static_assert(names[static_cast<int>(Key::Num0)] == "Num0");
static_assert(names[static_cast<int>(Key::F1)] == "F1");

}  // namespace

std::string_view key_name(Key key) {
  auto i = static_cast<int>(key);
  // Values outside the table give an empty name instead of reading past it.
  return i > 0 && i < key_count ? names[i] : std::string_view();
}

std::optional<Key> key_from_name(std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (int i = 1; i < key_count; ++i)
    if (names[i] == name) return static_cast<Key>(i);
  return std::nullopt;
}

}  // namespace qv::ui
