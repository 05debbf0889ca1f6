#include "fsviews/snapshots_module.hpp"

#include "fsviews/auto_save_command.hpp"

namespace qv {

void SnapshotsModule::register_module(AppBuilder& builder) {
  for (auto& command : AutoSaveCommand::all()) builder.add_command(std::move(command));
}

}  // namespace qv
