/*
 * Works out which shortcuts belong to an id, tests key presses against them and spells them as
 * text. Overrides published to the UI's temporary storage replace the caller's defaults id by id,
 * and the resulting list feeds both matching and display.
 */
#include "uiutils/shortcut.hpp"

#include "uiutils/imgui_ext/ui_context.hpp"

namespace qv::ui {

EffectiveShortcuts effective_shortcuts(UiContext& ui, std::string_view id, std::span<const Shortcut> defaults) {
  auto map = ui.temp().get<const ShortcutOverrideMap>(shortcut_overrides_key);
  if (map && !map->empty()) {
    // An id present with an empty list gets no shortcuts; the defaults serve ids missing from the
    // map.
    auto it = map->find(id);
    if (it != map->end()) return EffectiveShortcuts{map, it->second};
  }
  return EffectiveShortcuts{nullptr, defaults};
}

void publish_shortcut_overrides(UiContext& ui, std::shared_ptr<const ShortcutOverrideMap> map) {
  ui.temp().set<const ShortcutOverrideMap>(shortcut_overrides_key, std::move(map));
}

// Extra Alt or Shift is tolerated but Ctrl must agree exactly: Ctrl+S also matches Ctrl+Shift+S,
// while plain S does not match Ctrl+S.
bool shortcut_matches(const Shortcut& s, Key key, bool alt, bool ctrl, bool shift) {
  if (s.key != key) return false;
  if (s.alt && !alt) return false;
  if (s.shift && !shift) return false;
  if (s.mac_cmd) return false;  // the macOS Command key does not exist here
  const bool wants_ctrl = s.ctrl || s.command;
  return wants_ctrl == ctrl;
}

bool consume_shortcuts(UiContext& ui, std::span<const Shortcut> shortcuts) {
  for (const Shortcut& s : shortcuts) {
    int n = ui.input().consume_presses([&](const KeyEvent& e) {
      return shortcut_matches(s, e.key, e.modifiers.alt, e.modifiers.ctrl, e.modifiers.shift);
    });
    // Stops at the first hit, so an earlier entry wins when two match one press.
    if (n > 0) return true;
  }
  return false;
}

std::string shortcut_text(const Shortcut& s) {
  std::string out;
  if (s.ctrl || s.command) out += "Ctrl+";
  if (s.alt) out += "Alt+";
  if (s.shift) out += "Shift+";
  out += key_name(s.key);
  return out;
}

std::string format_shortcuts(std::span<const Shortcut> shortcuts) {
  std::string out;
  for (std::size_t i = 0; i < shortcuts.size(); ++i) {
    if (i > 0) out += " / ";
    out += shortcut_text(shortcuts[i]);
  }
  return out;
}

}  // namespace qv::ui
