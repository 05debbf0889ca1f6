#pragma once
// Shortcut: one key chord of a command, and the operations everything else
// uses for keys: the shortcuts in force for a command (the user's override
// list or the defaults) and taking a pressed shortcut out of the frame's
// input.
//
// Interface thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "uiutils/imgui_ext/key.hpp"

namespace qv::ui {

class UiContext;

// Six one-byte fields; two shortcuts are equal when all six are.
struct Shortcut {
  uint8_t alt = 0;
  uint8_t ctrl = 0;
  uint8_t shift = 0;
  uint8_t mac_cmd = 0;
  uint8_t command = 0;  // the platform's command key: Ctrl on Linux
  Key key{};
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
  friend auto operator<=>(const Shortcut&, const Shortcut&) = default;

  // Command+key.
  static constexpr Shortcut cmd(Key k) { return Shortcut{0, 0, 0, 0, 1, k}; }
};

// The user's replacement lists by command id (an empty list takes every
// shortcut away). Built once at start-up and shared read-only.
using ShortcutOverrideMap = std::map<std::string, std::vector<Shortcut>, std::less<>>;

// The TempData key of the shared ShortcutOverrideMap.
inline constexpr uint64_t shortcut_overrides_key = 0x71760000'0000000Bull;

// The shortcuts in force: the override list of `id` when one is published,
// else the defaults (not copied). The span stays valid while the result
// lives.
struct EffectiveShortcuts {
  std::shared_ptr<const ShortcutOverrideMap> keep;
  std::span<const Shortcut> list;
};
EffectiveShortcuts effective_shortcuts(UiContext& ui, std::string_view id, std::span<const Shortcut> defaults);

// Publishes the override map for effective_shortcuts (replacing any).
void publish_shortcut_overrides(UiContext& ui, std::shared_ptr<const ShortcutOverrideMap> map);

// Whether a key press satisfies a shortcut (Linux rules: Alt and Shift
// asked for must be held, others do not matter; Ctrl must be held exactly
// when Ctrl or Command is asked for).
bool shortcut_matches(const Shortcut& shortcut, Key key, bool alt, bool ctrl, bool shift);

// True when a press of one of the shortcuts is in this frame's input; the
// matching presses of the first shortcut that matched are consumed. An
// empty list answers false.
bool consume_shortcuts(UiContext& ui, std::span<const Shortcut> shortcuts);

// How a chord is written for the user: "Ctrl" (for ctrl or command), "Alt"
// and "Shift", in that order, each followed by "+", then the key's name
// from the key-name table ("Ctrl+Shift+P", "Esc").
std::string shortcut_text(const Shortcut& shortcut);
// The chords joined by " / " ("Ctrl+Q / Alt+F4"); the empty list gives the
// empty text.
std::string format_shortcuts(std::span<const Shortcut> shortcuts);

}  // namespace qv::ui
