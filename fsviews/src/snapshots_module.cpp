/*
 * Registers the snapshot, auto-save and node commands with the application builder, moving each
 * command of the first two sets into it.
 */
#include "fsviews/snapshots_module.hpp"

#include "fsviews/auto_save_command.hpp"
#include "fsviews/node_scan_commands.hpp"
#include "fsviews/snapshot_commands.hpp"

namespace qv {

void SnapshotsModule::register_module(AppBuilder& builder) {
  for (auto& command : snapshot_commands()) builder.add_command(std::move(command));
  for (auto& command : AutoSaveCommand::all()) builder.add_command(std::move(command));
  builder.add_node_commands(snapshot_node_commands());
}

}  // namespace qv
