/*
 * Holds the commands for a single node of the view: rescan a folder, scan an archive, ignore a
 * folder and stop ignoring it. Their checks find the node's snapshot with snapshot_of and accept
 * only nodes of the primary source. The ignore commands share app.ignored_paths_by_root, a list of
 * relative paths for each root. Adding, looking up and removing all build their entry with
 * ignore_entry_of_node, since the texts are compared for equality.
 */
#include "fsviews/node_scan_commands.hpp"

#include <algorithm>

#include "app_command.hpp"
#include "app_fs/jobs/node_scans.hpp"
#include "app_fs/jobs/scan_start.hpp"
#include "fstree/skipped_directory.hpp"
#include "fsutils/unicode.hpp"

namespace qv {
namespace {

using ui::DisabledReason;
using ui::Key;
using ui::Shortcut;

constexpr Shortcut rescan_folder_keys[] = {Shortcut::cmd(Key::R)};

// The node's snapshot: the shown snapshot of its source number (the
// view's primary one for the primary source); none for the empty key, a
// source the view does not show, or an id beyond the snapshot's table.
const Snapshot* snapshot_of(const ViewFrame& view, NodeKey node) {
  if (node.is_empty()) return nullptr;
  const Snapshot* snapshot = view.snapshot(node.source);
  return snapshot != nullptr && snapshot->contains(node.node) ? snapshot : nullptr;
}

// Only the primary snapshot is edited. A view that shows several open
// snapshots side by side edits the Session's current one (when set); a
// view of one snapshot edits that one.
uint16_t primary_source(const NodeCommandContext& c) {
  // With sources 1 and 2 shown and 2 current in the session, only nodes of source 2 can be edited;
  // with no current source the view's primary slot decides.
  if (c.view.sources.size() > 1)
    if (std::optional<uint16_t> current = c.app.session.current_source()) return *current;
  return c.view.primary_slot;
}

bool is_primary(const NodeCommandContext& c) { return primary_source(c) == c.node.source; }

// True while a scan, a task or a file operation is under way. The two ignore commands refuse to
// run then; the two scan commands do not ask.
bool busy(const RenderContext& app) {
  return app.session.scan_running() || app.current_task || app.file_operation_marker != no_file_operation;
}

// The shared handle of a source the view shows (empty when it has none).
SnapshotHandle handle_of(const ViewFrame& view, uint16_t source) {
  // The two lists run in parallel, so the search stops at the end of the shorter one.
  for (size_t i = 0; i < view.sources.size() && i < view.handles.size(); ++i)
    if (view.sources[i].source == source) return view.handles[i];
  return {};
}

// Rescans one folder of the primary snapshot. run does not repeat the checks: it answers true even
// where queue_scan_of finds no snapshot and queues nothing.
class RescanFolder final : public FixedNodeCommand {
 public:
  RescanFolder()
      : FixedNodeCommand("rescan_folder", "cmd-rescan-folder-label", "cmd-rescan-folder-desc", std::nullopt,
                         rescan_folder_keys) {}
  std::optional<DisabledReason> disabled_reason(const NodeCommandContext& c) const override {
    const Snapshot* snapshot = snapshot_of(c.view, c.node);
    if (snapshot == nullptr || !(snapshot->flags(c.node.node) & flag::FOLDER))
      return because("common-only-folders-rescan");
    if (!is_primary(c)) return because("common-only-primary-editable");
    return std::nullopt;
  }
  bool run(NodeCommandContext& c, ui::UiContext&) override {
    queue_scan_of(c, NodeScanKind::FolderRescan, rescan_folder_action);
    return true;
  }

  // Shared with ScanArchive, which differs in the kind and the callback. The node is passed on by
  // its paths, not by its id.
  static void queue_scan_of(NodeCommandContext& c, NodeScanKind kind, NodeScanCallback callback) {
    const Snapshot* snapshot = snapshot_of(c.view, c.node);
    if (snapshot == nullptr) return;
    queue_node_scan(c.app, snapshot->relative_path(c.node.node),
                    unicode::to_lossy(snapshot->full_path(c.node.node)), kind, callback);
  }
};

class ScanArchive final : public FixedNodeCommand {
 public:
  ScanArchive() : FixedNodeCommand("scan_archive", "cmd-scan-archive-label", "cmd-scan-archive-desc", std::nullopt) {}
  std::optional<DisabledReason> disabled_reason(const NodeCommandContext& c) const override {
    const Snapshot* snapshot = snapshot_of(c.view, c.node);
    // Tested before the archive flag, so a folder gets the message about files and a plain file
    // the one about archives.
    if (snapshot == nullptr || (snapshot->flags(c.node.node) & flag::FOLDER))
      return because("common-only-files-archive");
    if (!(snapshot->flags(c.node.node) & flag::EXPANDED_ARCHIVE)) return because("common-not-an-archive");
    if (!is_primary(c)) return because("common-only-primary-editable");
    return std::nullopt;
  }
  bool run(NodeCommandContext& c, ui::UiContext&) override {
    RescanFolder::queue_scan_of(c, NodeScanKind::ArchiveScan, start_scan_task);
    return true;
  }
};

// Puts a folder on its root's ignore list and leaves a PendingIgnore for the rest of the work. It
// is hidden once the folder is ignored, which is when RemoveIgnore can appear.
class RemoveAndIgnore final : public FixedNodeCommand {
 public:
  RemoveAndIgnore() : FixedNodeCommand("remove_and_ignore", "cmd-ignore-label", "cmd-ignore-desc", std::nullopt) {}
  std::optional<DisabledReason> disabled_reason(const NodeCommandContext& c) const override {
    // The order of the tests decides the message: an empty key gets the folder text, while the
    // root gets its own text even when its snapshot is not found.
    if (c.node.is_empty()) return because("common-only-folders-ignore");
    const Snapshot* snapshot = snapshot_of(c.view, c.node);
    if (snapshot == nullptr)
      return because(c.node.node == kRootId ? "common-cannot-ignore-root" : "common-only-folders-ignore");
    if (c.node.node == kRootId) return because("common-cannot-ignore-root");
    if (!(snapshot->flags(c.node.node) & flag::FOLDER)) return because("common-only-folders-ignore");
    if (!is_primary(c)) return because("common-only-primary-editable");
    if (is_node_ignored(c.view, c.node, c.app.ignored_paths_by_root) == IgnoreAnswer::ignored) return hidden();
    if (busy(c.app)) return because("common-busy");
    return std::nullopt;
  }
  bool run(NodeCommandContext& c, ui::UiContext&) override {
    // Also guards the next line: a node that passes disabled_reason has a snapshot, so the pointer
    // can be dereferenced.
    if (disabled_reason(c)) return false;
    const Snapshot& snapshot = *snapshot_of(c.view, c.node);
    auto [key, relative] = ignore_entry_of_node(snapshot, c.node.node);
    // Creates the root's list when this is its first ignored path.
    std::vector<std::string>& list = c.app.ignored_paths_by_root[key];
    // A path already listed is not added again.
    if (std::find(list.begin(), list.end(), relative) == list.end()) list.push_back(std::move(relative));
    c.app.pending_ignore = PendingIgnore{handle_of(c.view, c.node.source).downgrade(), snapshot.epoch(), c.node.node};
    c.app.rows_dirty = true;
    return true;
  }
};

class RemoveIgnore final : public FixedNodeCommand {
 public:
  RemoveIgnore()
      : FixedNodeCommand("remove_ignore", "cmd-stop-ignoring-label", "cmd-stop-ignoring-desc", std::nullopt) {}
  // Hidden, not greyed out, for whatever is not an ignored folder; a node that is not found counts
  // as not ignored here.
  std::optional<DisabledReason> disabled_reason(const NodeCommandContext& c) const override {
    if (is_node_ignored(c.view, c.node, c.app.ignored_paths_by_root) != IgnoreAnswer::ignored) return hidden();
    const Snapshot* snapshot = snapshot_of(c.view, c.node);
    if (snapshot == nullptr || !(snapshot->flags(c.node.node) & flag::FOLDER)) return hidden();
    if (!is_primary(c)) return because("common-only-primary-editable");
    if (busy(c.app)) return because("common-busy");
    return std::nullopt;
  }
  bool run(NodeCommandContext& c, ui::UiContext&) override {
    if (disabled_reason(c)) return false;
    const Snapshot* snapshot = snapshot_of(c.view, c.node);
    if (snapshot == nullptr) return true;
    const std::pair<std::string, std::string> entry = ignore_entry_of_node(*snapshot, c.node.node);
    auto& map = c.app.ignored_paths_by_root;
    if (auto it = map.find(entry.first); it != map.end()) {
      // Removes each equal entry. A folder that is ignored only through its error text has none;
      // it is rescanned all the same.
      std::erase(it->second, entry.second);
      // A root without ignored paths is dropped, so this command leaves no empty list behind.
      if (it->second.empty()) map.erase(it);
    }
    // The view holds the snapshot's read lock: the rescan reads through it.
    rescan_folder_action(c.app, c.node.node, handle_of(c.view, c.node.source), *snapshot);
    return true;
  }
};

}  // namespace

// Gives the root's path as the key and the node's path below it as the entry.
std::pair<std::string, std::string> ignore_entry_of_node(const Snapshot& snapshot, NodeId node) {
  return {unicode::to_lossy(snapshot.root_path()), unicode::to_lossy(snapshot.relative_path(node))};
}

// A node counts as ignored through its own error text or through the list of its root. The list is
// matched by the exact path: with "a" listed, "a/b" is not found by it.
IgnoreAnswer is_node_ignored(const ViewFrame& view, NodeKey node, const std::map<std::string, std::vector<std::string>>& ignored) {
  const Snapshot* snapshot = snapshot_of(view, node);
  if (snapshot == nullptr) return IgnoreAnswer::no_node;
  if (const std::string* error = snapshot->error_text(node.node); error && *error == kUserIgnored)
    return IgnoreAnswer::ignored;
  auto [key, relative] = ignore_entry_of_node(*snapshot, node.node);
  auto it = ignored.find(key);
  if (it != ignored.end() &&
      std::find(it->second.begin(), it->second.end(), relative) != it->second.end())
    return IgnoreAnswer::ignored;
  return IgnoreAnswer::not_ignored;
}

// The archive scan is not in this list; scan_archive_command hands it out separately.
std::vector<std::unique_ptr<ui::NodeCommand>> snapshot_node_commands() {
  std::vector<std::unique_ptr<ui::NodeCommand>> out;
  out.push_back(std::make_unique<RescanFolder>());
  out.push_back(std::make_unique<RemoveAndIgnore>());
  out.push_back(std::make_unique<RemoveIgnore>());
  return out;
}

std::unique_ptr<ui::NodeCommand> scan_archive_command() { return std::make_unique<ScanArchive>(); }

}  // namespace qv
