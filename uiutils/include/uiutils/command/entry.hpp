#pragma once
// CommandEntry: one row of a menu or of the command palette, a snapshot of
// everything the row needs, rebuilt every frame the menu is shown so that
// it always reflects the current state. MenuAction says what activating the
// row does; the menu itself never runs anything.
//
// Plain values; interface thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "uiutils/command.hpp"
#include "uiutils/icons.hpp"
#include "uiutils/shortcut.hpp"

namespace qv::ui {

class UiContext;

// What activating an entry does: run the application command or the node
// command with this id, or switch the interface language to this code.
struct MenuAction {
  enum class Kind : uint8_t { AppCommand, NodeCommand, Language };
  Kind kind = Kind::AppCommand;
  std::string id;  // command id, or language code

  static MenuAction app(std::string_view id) { return {Kind::AppCommand, std::string(id)}; }
  static MenuAction node(std::string_view id) { return {Kind::NodeCommand, std::string(id)}; }
  static MenuAction language(std::string_view code) { return {Kind::Language, std::string(code)}; }
  friend bool operator==(const MenuAction&, const MenuAction&) = default;
};

struct CommandEntry {
  std::string id;  // what the menu answers when the row is activated
  std::string label;
  std::string description;  // tooltip of an enabled row
  std::optional<Icon> icon;
  std::vector<Shortcut> shortcuts;  // effective ones, written at the right end
  bool is_exclusive = false;        // with `checked`: radio mark instead of tick box
  std::optional<bool> checked;      // absent: a plain action
  std::optional<std::string> disabled_reason;  // present: greyed, no click, the reason as tooltip
  std::vector<std::string> path;               // titles of the enclosing submenus, outermost first
  std::optional<uint64_t> separator_before;    // a separator precedes the row in the menu of this depth
  MenuAction action;

  // id, label, description, icon, effective shortcuts and the exclusive
  // flag from the command; the rest starts empty (enabled, not a toggle,
  // top level, no separator, no action yet).
  template <class Context>
  static CommandEntry from_command(const BasicCommand<Context>& command, UiContext& ui) {
    CommandEntry e;
    e.id = std::string(command.id());
    e.label = command.label();
    e.description = command.description();
    e.icon = command.icon();
    auto shortcuts = effective_shortcuts(ui, e.id, command.default_shortcuts());
    e.shortcuts.assign(shortcuts.list.begin(), shortcuts.list.end());
    e.is_exclusive = command.is_exclusive();
    return e;
  }
};

// The hover text of a command: the label (when asked for and not empty),
// the description (when not empty) and the shortcut text, one per line.
// May be empty.
std::string command_hover_text(std::string_view label, std::string_view description,
                               std::span<const Shortcut> shortcuts, bool include_label);

// The tooltip of a command drawn by a widget of its own: the disabled
// reason when the command is disabled, else its hover text over the
// effective shortcuts. A hidden command counts as enabled here.
template <class Context>
std::string command_tooltip_text(const Context& context, UiContext& ui, const BasicCommand<Context>& command,
                                 bool include_label) {
  if (auto reason = command.disabled_reason(context); reason && !reason->hidden) return reason->text;
  const auto shortcuts = effective_shortcuts(ui, command.id(), command.default_shortcuts());
  return command_hover_text(command.label(), command.description(), shortcuts.list, include_label);
}

}  // namespace qv::ui
