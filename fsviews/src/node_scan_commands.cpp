#include "fsviews/node_scan_commands.hpp"

#include <algorithm>

#include "app_command.hpp"
#include "app_fs/interface_read.hpp"
#include "app_fs/node_scans.hpp"
#include "app_fs/scan_start.hpp"
#include "fstree/skipped_directory.hpp"
#include "fsutils/unicode.hpp"

namespace qv {
namespace {

using ui::DisabledReason;
using ui::Key;
using ui::Shortcut;

constexpr Shortcut rescan_folder_keys[] = {Shortcut::cmd(Key::R)};

std::optional<SnapshotHandle> snapshot_of(const RenderContext& app, NodeKey node) {
  if (node == empty_node_key || !app.session.snapshots) return std::nullopt;
  const SnapshotCollection::Entry* entry = app.session.snapshots->find(node.source);
  if (entry == nullptr) return std::nullopt;
  return entry->handle;
}

bool is_primary(const RenderContext& app, NodeKey node) { return app.session.current_source() == node.source; }

bool busy(const RenderContext& app) {
  return app.session.scan_running() || app.current_task || app.file_operation_marker != no_file_operation;
}

// The node's flags, read within the interface's read limit; none when the
// id is outside its snapshot or the snapshot stayed busy.
std::optional<uint32_t> flags_of(const SnapshotHandle& snapshot, NodeId node) {
  auto read = interface_read(snapshot);
  if (!read || node >= (*read)->node_count()) return std::nullopt;
  return (*read)->flags(node);
}

class RescanFolder final : public FixedNodeCommand {
 public:
  RescanFolder()
      : FixedNodeCommand("rescan_folder", "cmd-rescan-folder-label", "cmd-rescan-folder-desc", std::nullopt,
                         rescan_folder_keys) {}
  std::optional<DisabledReason> disabled_reason(const NodeCommandContext& c) const override {
    std::optional<SnapshotHandle> snapshot = snapshot_of(c.app, c.node);
    if (!snapshot) return because("common-only-folders-rescan");
    std::optional<uint32_t> flags = flags_of(*snapshot, c.node.node);
    if (!flags || !(*flags & flag::FOLDER)) return because("common-only-folders-rescan");
    if (!is_primary(c.app, c.node)) return because("common-only-primary-editable");
    return std::nullopt;
  }
  bool run(NodeCommandContext& c, ui::UiContext&) override {
    queue_scan_of(c, NodeScanKind::FolderRescan, rescan_folder_action);
    return true;
  }

  static void queue_scan_of(NodeCommandContext& c, NodeScanKind kind, NodeScanCallback callback) {
    std::optional<SnapshotHandle> snapshot = snapshot_of(c.app, c.node);
    if (!snapshot) return;
    std::string relative, label;
    {
      auto read = interface_read(*snapshot);
      if (!read || c.node.node >= (*read)->node_count()) return;
      relative = (*read)->relative_path(c.node.node);
      label = unicode::to_lossy((*read)->full_path(c.node.node));
    }
    queue_node_scan(c.app, std::move(relative), std::move(label), kind, callback);
  }
};

class ScanArchive final : public FixedNodeCommand {
 public:
  ScanArchive() : FixedNodeCommand("scan_archive", "cmd-scan-archive-label", "cmd-scan-archive-desc", std::nullopt) {}
  std::optional<DisabledReason> disabled_reason(const NodeCommandContext& c) const override {
    std::optional<SnapshotHandle> snapshot = snapshot_of(c.app, c.node);
    if (!snapshot) return because("common-only-files-archive");
    std::optional<uint32_t> flags = flags_of(*snapshot, c.node.node);
    if (!flags || (*flags & flag::FOLDER)) return because("common-only-files-archive");
    if (!(*flags & flag::EXPANDED_ARCHIVE)) return because("common-not-an-archive");
    if (!is_primary(c.app, c.node)) return because("common-only-primary-editable");
    return std::nullopt;
  }
  bool run(NodeCommandContext& c, ui::UiContext&) override {
    RescanFolder::queue_scan_of(c, NodeScanKind::ArchiveScan, start_scan_task);
    return true;
  }
};

class RemoveAndIgnore final : public FixedNodeCommand {
 public:
  RemoveAndIgnore() : FixedNodeCommand("remove_and_ignore", "cmd-ignore-label", "cmd-ignore-desc", std::nullopt) {}
  std::optional<DisabledReason> disabled_reason(const NodeCommandContext& c) const override {
    if (c.node == empty_node_key) return because("common-only-folders-ignore");
    std::optional<SnapshotHandle> snapshot = snapshot_of(c.app, c.node);
    if (!snapshot) return because(c.node.node == kRootId ? "common-cannot-ignore-root" : "common-only-folders-ignore");
    if (c.node.node == kRootId) return because("common-cannot-ignore-root");
    std::optional<uint32_t> flags = flags_of(*snapshot, c.node.node);
    if (!flags || !(*flags & flag::FOLDER)) return because("common-only-folders-ignore");
    if (!is_primary(c.app, c.node)) return because("common-only-primary-editable");
    if (is_node_ignored(c.app, c.node) == IgnoreAnswer::ignored) return hidden();
    if (busy(c.app)) return because("common-busy");
    return std::nullopt;
  }
  bool run(NodeCommandContext& c, ui::UiContext&) override {
    if (disabled_reason(c)) return false;
    SnapshotHandle snapshot = *snapshot_of(c.app, c.node);
    auto read = interface_read(snapshot);
    if (!read) return false;
    auto [key, relative] = ignore_entry_of_node(**read, c.node.node);
    std::vector<std::string>& list = c.app.ignored_paths_by_root[key];
    if (std::find(list.begin(), list.end(), relative) == list.end()) list.push_back(std::move(relative));
    c.app.pending_ignore = PendingIgnore{snapshot.downgrade(), (*read)->epoch(), c.node.node};
    c.app.rows_dirty = true;
    return true;
  }
};

class RemoveIgnore final : public FixedNodeCommand {
 public:
  RemoveIgnore()
      : FixedNodeCommand("remove_ignore", "cmd-stop-ignoring-label", "cmd-stop-ignoring-desc", std::nullopt) {}
  std::optional<DisabledReason> disabled_reason(const NodeCommandContext& c) const override {
    if (is_node_ignored(c.app, c.node) != IgnoreAnswer::ignored) return hidden();
    std::optional<SnapshotHandle> snapshot = snapshot_of(c.app, c.node);
    if (!snapshot) return hidden();
    std::optional<uint32_t> flags = flags_of(*snapshot, c.node.node);
    if (!flags || !(*flags & flag::FOLDER)) return hidden();
    if (!is_primary(c.app, c.node)) return because("common-only-primary-editable");
    if (busy(c.app)) return because("common-busy");
    return std::nullopt;
  }
  bool run(NodeCommandContext& c, ui::UiContext&) override {
    if (disabled_reason(c)) return false;
    std::optional<SnapshotHandle> snapshot = snapshot_of(c.app, c.node);
    if (!snapshot) return true;
    std::pair<std::string, std::string> entry;
    {
      auto read = interface_read(*snapshot);
      if (!read) return false;
      entry = ignore_entry_of_node(**read, c.node.node);
    }
    auto& map = c.app.ignored_paths_by_root;
    if (auto it = map.find(entry.first); it != map.end()) {
      std::erase(it->second, entry.second);
      if (it->second.empty()) map.erase(it);
    }
    rescan_folder_action(c.app, c.node.node);
    return true;
  }
};

}  // namespace

std::pair<std::string, std::string> ignore_entry_of_node(const Snapshot& snapshot, NodeId node) {
  return {unicode::to_lossy(snapshot.root_path()), unicode::to_lossy(snapshot.relative_path(node))};
}

IgnoreAnswer is_node_ignored(const RenderContext& app, NodeKey node) {
  std::optional<SnapshotHandle> snapshot = snapshot_of(app, node);
  if (!snapshot) return IgnoreAnswer::no_node;
  auto read = interface_read(*snapshot);
  if (!read || node.node >= (*read)->node_count()) return IgnoreAnswer::no_node;
  if (const std::string* error = (*read)->error_text(node.node); error && *error == kUserIgnored)
    return IgnoreAnswer::ignored;
  auto [key, relative] = ignore_entry_of_node(**read, node.node);
  auto it = app.ignored_paths_by_root.find(key);
  if (it != app.ignored_paths_by_root.end() &&
      std::find(it->second.begin(), it->second.end(), relative) != it->second.end())
    return IgnoreAnswer::ignored;
  return IgnoreAnswer::not_ignored;
}

std::vector<std::unique_ptr<ui::NodeCommand>> snapshot_node_commands() {
  std::vector<std::unique_ptr<ui::NodeCommand>> out;
  out.push_back(std::make_unique<RescanFolder>());
  out.push_back(std::make_unique<RemoveAndIgnore>());
  out.push_back(std::make_unique<RemoveIgnore>());
  return out;
}

std::unique_ptr<ui::NodeCommand> scan_archive_command() { return std::make_unique<ScanArchive>(); }

}  // namespace qv
