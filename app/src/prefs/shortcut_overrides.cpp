/*
 * Converts shortcut overrides between stored notation text, a record of command ids with shortcut
 * texts, and the ui::ShortcutOverrideMap built from that record. The record keeps shortcut texts
 * as written, so a misspelt one survives loading and saving and is dropped only when the map is
 * built. Separately, the effective shortcuts of the registered commands are compared, and chords
 * claimed more than once are logged and returned.
 */
#include "app/prefs/shortcut_overrides.hpp"

#include <array>
#include <map>

#include "app/prefs/notation_value.hpp"
#include "app/prefs/notation_writer.hpp"
#include "fsutils/log.hpp"
#include "fsutils/unicode.hpp"

namespace qv {
namespace {

constexpr std::string_view kLogTarget = "app::commands";

// Changes only the bytes A to Z, so the result doesn't depend on the locale and UTF-8 sequences
// stay intact.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Goes through the notation writer, so the log shows the text in the form it has in the stored
// record.
std::string quoted(std::string_view text) {
  NotationWriter w;
  w.text(text);
  return w.take();
}

}  // namespace

// Stops at the first mismatch and returns an error with its position in the text; no partly filled
// record gets out.
Result<ShortcutOverrides> ShortcutOverrides::deserialize(std::string_view text) {
  auto document = parse_notation(text);
  if (!document) return std::unexpected(document.error());
  const NotationValue& v = *document;
  auto at = [&](const NotationValue& where, std::string what) {
    return fail(what + " at " + notation_position(text, where.offset));
  };
  // An empty tuple counts as a record without fields, so it fails below for the missing field, not
  // for its kind.
  bool empty_tuple = v.kind == NotationValue::Kind::tuple && v.items.empty();
  if (v.kind != NotationValue::Kind::record && !empty_tuple) return at(v, "Expected a record ShortcutOverrides");
  // The record name is optional: only a different name is refused.
  if (!v.text.empty() && v.text != "ShortcutOverrides")
    return at(v, "Expected the record ShortcutOverrides, found " + v.text);
  const NotationValue* bindings = nullptr;
  for (size_t i = 0; i < v.names.size(); ++i) {
    // Fields with other names are skipped without an error.
    if (v.names[i] != "bindings") continue;
    if (bindings) return at(v.items[i], "Duplicate field `bindings`");
    bindings = &v.items[i];
  }
  if (!bindings) return at(v, "Missing field `bindings`");
  if (bindings->kind != NotationValue::Kind::map) return at(*bindings, "Expected a map");
  ShortcutOverrides out;
  // Keys and values alternate in items: entry 0 is items 0 and 1, entry 1 is items 2 and 3.
  for (size_t i = 0; i + 1 < bindings->items.size(); i += 2) {
    const NotationValue& key = bindings->items[i];
    const NotationValue& list = bindings->items[i + 1];
    if (key.kind != NotationValue::Kind::text) return at(key, "Expected a quoted text");
    if (list.kind != NotationValue::Kind::list) return at(list, "Expected a list");
    std::vector<std::string> texts;
    for (const NotationValue& t : list.items) {
      if (t.kind != NotationValue::Kind::text) return at(t, "Expected a quoted text");
      texts.push_back(t.text);
    }
    // A repeated command id is accepted, and its later list replaces the earlier one.
    out.bindings[key.text] = std::move(texts);
  }
  return out;
}

std::string ShortcutOverrides::serialize() const {
  NotationWriter w;
  w.begin_record();
  w.field("bindings");
  w.begin_map();
  for (const auto& [id, texts] : bindings) {
    w.entry_key();
    w.text(id);
    w.entry_value();
    w.begin_list();
    for (const std::string& t : texts) {
      w.element();
      w.text(t);
    }
    w.end_list();
  }
  w.end_map();
  w.end_record();
  return w.take();
}

std::optional<ui::Shortcut> parse_shortcut_override(std::string_view command_id, std::string_view text) {
  ui::Shortcut shortcut;
  std::optional<ui::Key> key;
  size_t start = 0;
  for (;;) {
    size_t plus = text.find('+', start);
    // After the last plus, npos - start is a huge count, which substr cuts off at the end of the
    // text.
    std::string_view part = unicode::trim_white_space(text.substr(start, plus - start));
    // The modifier words have 3 ("cmd", "alt") to 7 ("command", "control") letters; a part of any
    // other length skips the lowercase copy and goes straight to the key lookup.
    std::string word = part.size() >= 3 && part.size() <= 7 ? ascii_lower(part) : std::string();
    if (word == "cmd" || word == "command") {
      shortcut.command = 1;
    } else if (word == "ctrl" || word == "control") {
      shortcut.ctrl = 1;
    } else if (word == "alt" || word == "option") {
      shortcut.alt = 1;
    } else if (word == "shift") {
      shortcut.shift = 1;
    } else {
      // Each part that isn't a modifier overwrites the key, so the last one decides: in "A+B" the
      // result for B replaces that for A, even if it is empty.
      key = ui::key_from_name(part);
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!key) {
    log::warn(kLogTarget, "Ignoring unparsable shortcut override {} for '{}'", quoted(text), command_id);
    return std::nullopt;
  }
  shortcut.key = *key;
  return shortcut;
}

ui::ShortcutOverrideMap shortcut_overrides_map(const ShortcutOverrides* record) {
  ui::ShortcutOverrideMap map;
  if (!record) return map;
  for (const auto& [id, texts] : record->bindings) {
    // Creates the entry before any text is parsed, so a command whose texts all fail, or that has
    // none, is still in the map with an empty list.
    std::vector<ui::Shortcut>& list = map[id];
    for (const std::string& text : texts)
      if (auto s = parse_shortcut_override(id, text)) list.push_back(*s);
  }
  return map;
}

std::string shortcut_debug_text(const ui::Shortcut& s) {
  auto flag = [](uint8_t b) { return b ? "true" : "false"; };
  return fmt::format("Shortcut {{ alt: {}, ctrl: {}, shift: {}, mac_cmd: {}, command: {}, key: {} }}", flag(s.alt),
                     flag(s.ctrl), flag(s.shift), flag(s.mac_cmd), flag(s.command), ui::key_name(s.key));
}

// Commands are visited in registry order and the first to claim a chord stays its owner. A third
// claimant is therefore reported against the first, not the second.
std::vector<ShortcutConflict> check_shortcut_conflicts(ui::UiContext& ui, const ui::CommandRegistry& commands) {
  std::vector<ShortcutConflict> conflicts;
  std::map<ui::Shortcut, std::string_view> owners;
  for (const auto& command : commands.commands()) {
    ui::EffectiveShortcuts effective = ui::effective_shortcuts(ui, command->id(), command->default_shortcuts());
    for (ui::Shortcut s : effective.list) {
      // The comparison uses a changed copy, while the reported conflict keeps the shortcut as
      // registered.
      ui::Shortcut key = s;
      // One key on Linux: Command+S and Ctrl+S are the same chord.
      if (key.command) key.ctrl = 1;
      // With the flag cleared, Command+S becomes ctrl=1, command=0, the same map key as Ctrl+S.
      key.command = 0;
      auto [it, inserted] = owners.emplace(key, command->id());
      if (!inserted) conflicts.push_back({s, std::string(it->second), std::string(command->id())});
    }
  }
  for (const ShortcutConflict& c : conflicts)
    log::warn(kLogTarget, "Shortcut conflict: {} is registered by '{}' and '{}'; '{}' keeps precedence",
              shortcut_debug_text(c.shortcut), c.first, c.second, c.first);
  return conflicts;
}

}  // namespace qv
