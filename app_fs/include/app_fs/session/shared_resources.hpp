#pragma once
// StateMap resources that workers share: the FilesystemGate and the
// passwords typed for encrypted archives, each one instance for the life
// of the window, created on first use. Starters copy the shared handle out
// on the interface thread and hand it to their worker.

#include <memory>
#include <optional>

#include "app_fs/tasks/task_manager.hpp"
#include "fssnap/content/archive_secrets.hpp"

namespace qv {

class FilesystemGate;
class StateMap;

std::shared_ptr<FilesystemGate> filesystem_gate(StateMap& state);
std::shared_ptr<ArchiveSecrets> archive_secrets(StateMap& state);

// The card a queued node scan prepared (status "task-waiting-refresh"):
// the scan starter takes it out of the StateMap and restarts it instead of
// starting a new card.
struct NodeScanHandoff {
  std::optional<TaskHandle> task;
};

}  // namespace qv
