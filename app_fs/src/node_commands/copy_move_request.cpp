/*
 * Turns chosen nodes into transfer sources and, once a folder is picked, queues the copy or move.
 * The sources are built from the snapshots shown; the second step compares the snapshots recorded
 * earlier with those loaded now, since source numbers alone don't prove that the nodes are the
 * same.
 */
#include "app_fs/node_commands/copy_move_request.hpp"

#include "app_fs/file_operations/file_operation_tasks.hpp"
#include "app_fs/node_commands/node_command_steps.hpp"
#include "fstree/snapshot.hpp"
#include "l10n/messages.hpp"

namespace qv {

std::vector<RequestedSource> copy_move_sources(const std::vector<NodeKey>& targets,
                                               const std::vector<NodeKey>& roots, const SourceNodeLookup& shown) {
  std::vector<RequestedSource> out;
  for (const NodeKey& target : targets) {
    const Snapshot* s = shown.snapshot_of(target.source);
    // Unusable targets are skipped without a message, so the result can be shorter than targets.
    if (target.is_empty() || !s || target.node >= s->node_count()) continue;
    NodeId root = target.node;
    NodeId at = target.node;
    while (true) {
      // The climb goes on to the top, so the outermost match wins: with roots 3 and 7 and the
      // chain 9, 7, 3, root becomes 7 and then 3.
      if (std::find(roots.begin(), roots.end(), NodeKey{at, target.source}) != roots.end()) root = at;
      if (at == kRootId) break;
      at = s->node(at).parent;
    }
    RequestedSource source{s->full_path(target.node), s->full_path(root), target};
    // Shown under a display name: its path leads elsewhere on disk, if anywhere.
    if (auto on_disk = s->disk_path(target.node); !on_disk) source.refused = on_disk.error().display();
    out.push_back(std::move(source));
  }
  return out;
}

bool copy_move_destination_chosen(RenderContext& context, std::vector<RequestedSource> sources,
                                  const OpenSnapshots& recorded, const std::string& folder, bool move) {
  if (scan_or_task_running(context) || file_operation_running(context)) {
    context.status_error = l10n::tr("common-busy");
    return false;
  }
  const OpenSnapshots now = loaded_snapshot_handles(context);
  for (const RequestedSource& s : sources) {
    auto was = recorded.find(s.key.source);
    auto is = now.find(s.key.source);
    // One changed source refuses the whole request before anything is queued.
    if (was == recorded.end() || is == now.end() || !was->second.same_as(is->second)) {
      context.status_error = l10n::tr("file-command-source-changed");
      return false;
    }
  }
  queue_file_operation(context, TransferInput{std::move(sources), folder, move});
  return true;
}

}  // namespace qv
