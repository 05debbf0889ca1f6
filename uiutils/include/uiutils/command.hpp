#pragma once
// Commands: every user action is a named command object that tells its
// stable id, label, icon, description and default shortcuts, whether it can
// run now, whether it is a toggle or one of exclusive choices, and runs.
// Menus, the palette, the toolbar and the keyboard dispatch all read the
// same objects. The CommandRegistry keeps the application commands in
// registration order (the precedence order of shortcuts) and refuses a
// repeated id.
//
// Item commands on nodes answer the same operations with a
// NodeCommandContext in place of the RenderContext; they live in their own
// list, apart from the registry.
//
// Interface thread only. Command objects hold no state but a small variant
// and live for the whole run.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "uiutils/icons.hpp"
#include "uiutils/shortcut.hpp"

namespace qv {
struct RenderContext;
struct NodeCommandContext;  // the node-command record: RenderContext, view state, node
}  // namespace qv

namespace qv::ui {

class UiContext;

// Why a command cannot run now: a localised sentence, or hidden (menus,
// the palette and command buttons leave the command out).
struct DisabledReason {
  std::string text;
  bool hidden = false;
};

template <class Context>
class BasicCommand {
 public:
  virtual ~BasicCommand() = default;
  // The stable id ("scan_folder"): the registry's key, the key of the
  // user's shortcut overrides and of menu entries.
  virtual std::string_view id() const = 0;
  // Looked up in the current language at each call.
  virtual std::string label() const = 0;
  virtual std::optional<Icon> icon() const { return std::nullopt; }
  virtual std::string description() const { return {}; }
  virtual std::span<const Shortcut> default_shortcuts() const { return {}; }
  // None: the command can run in this state.
  virtual std::optional<DisabledReason> disabled_reason(const Context&) const { return std::nullopt; }
  // None: a plain action; else whether the toggle or choice is on.
  virtual std::optional<bool> checked(const Context&) const { return std::nullopt; }
  // One of mutually exclusive choices (drawn with a radio mark).
  virtual bool is_exclusive() const { return false; }
  // Acts and answers true; a command that finds itself unavailable does
  // nothing and answers false. Never does long work itself.
  virtual bool run(Context& context, UiContext& ui) = 0;
};

using Command = BasicCommand<RenderContext>;
using NodeCommand = BasicCommand<NodeCommandContext>;

class CommandRegistry {
 public:
  // Appends the command under the id it answers; a repeated id stops the
  // program with "Duplicate command id: " and the id.
  void register_command(std::unique_ptr<Command> command);
  // In registration order.
  std::span<const std::unique_ptr<Command>> commands() const { return commands_; }
  // The command with this id, or null.
  Command* find(std::string_view id) const;
  std::size_t size() const { return commands_.size(); }

 private:
  std::vector<std::unique_ptr<Command>> commands_;
  std::unordered_map<std::string_view, std::size_t> index_;  // views into the commands' own ids
};

}  // namespace qv::ui
