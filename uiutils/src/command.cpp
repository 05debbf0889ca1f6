/*
 * Keeps commands in registration order and maps each id to a position in that list. A lookup
 * returns a pointer the registry still owns, or null for an unknown id.
 */
#include "uiutils/command.hpp"

#include "fsutils/error.hpp"

namespace qv::ui {

void CommandRegistry::register_command(std::unique_ptr<Command> command) {
  const std::string_view id = command->id();
  if (index_.contains(id)) fatal("Duplicate command id: " + std::string(id));
  // The size before the push is the position the command is about to take.
  index_.emplace(id, commands_.size());
  commands_.push_back(std::move(command));
}

Command* CommandRegistry::find(std::string_view id) const {
  auto it = index_.find(id);
  return it == index_.end() ? nullptr : commands_[it->second].get();
}

}  // namespace qv::ui
