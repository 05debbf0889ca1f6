#pragma once
// The user's replacements of command shortcuts: per command id, the list of
// shortcut texts ("ctrl+shift+P") the command answers to instead of its
// defaults. Stored under "keybinding_overrides" in the settings notation as
// (bindings:{"quit":["ctrl+Q"]}); the application offers no editor, so what
// is stored is what a user or a tool wrote.
//
// At start-up the texts are parsed into the shortcut override map that
// effective_shortcuts consults, and shortcuts shared by two commands are
// reported. Interface thread only.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fsutils/error.hpp"
#include "uiutils/command.hpp"
#include "uiutils/shortcut.hpp"

namespace qv {

struct ShortcutOverrides {
  std::map<std::string, std::vector<std::string>> bindings;

  // The record name ShortcutOverrides may stand before the fields; bindings
  // is required; unknown fields are skipped. Pure.
  static Result<ShortcutOverrides> deserialize(std::string_view text);
  // The compact one-line text.
  std::string serialize() const;

  bool operator==(const ShortcutOverrides&) const = default;
};

// One shortcut text: parts split at "+", trimmed of Unicode white space;
// "cmd"/"command", "ctrl"/"control", "alt"/"option" and "shift" in any case
// set modifiers; any other part is looked up as written in the key-name
// table and the last one decides the key. No key: none, with the warning
// "Ignoring unparsable shortcut override \"text\" for 'command_id'" under
// app::commands.
std::optional<ui::Shortcut> parse_shortcut_override(std::string_view command_id, std::string_view text);

// The map published for effective_shortcuts: every command id the record
// names, with the shortcuts that parsed, in order (possibly none). Empty
// without a record.
ui::ShortcutOverrideMap shortcut_overrides_map(const ShortcutOverrides* record);

struct ShortcutConflict {
  ui::Shortcut shortcut;
  std::string first;   // keeps precedence
  std::string second;  // registered later (or the same command, listing it twice)
};

// Shortcuts that two effective lists share, walking the registry in
// registration order; Command and Ctrl count as one key. Each conflict is
// logged as a warning under app::commands: "Shortcut conflict: <shortcut> is
// registered by '<first>' and '<second>'; '<first>' keeps precedence".
std::vector<ShortcutConflict> check_shortcut_conflicts(ui::UiContext& ui, const ui::CommandRegistry& commands);

// The structured description used in the warnings:
// "Shortcut { alt: false, ctrl: true, shift: false, mac_cmd: false, command: false, key: S }".
std::string shortcut_debug_text(const ui::Shortcut& shortcut);

}  // namespace qv
