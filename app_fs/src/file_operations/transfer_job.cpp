// The copy and move job: from the selected snapshot entries to the disk and
// back into every open snapshot.
#include "app_fs/file_operations/transfer_job.hpp"

#include <map>
#include <optional>

#include "fssnap/scanner.hpp"
#include "fssnap/snapshot_updates.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/changed_path.hpp"
#include "fsutils/path_key.hpp"
#include "fsutils/transfer_batch.hpp"
#include "snapshot_targets.hpp"

namespace qv {

namespace {

// One path to transfer, with a node key per request for it. The same path selected in two
// snapshots is transferred once but counts as two items.
struct SourceEntry {
  std::string selection_root;
  std::vector<NodeKey> keys;
};
using SourceMap = std::map<std::string, SourceEntry, PathOrder>;
using RetainedCopies = std::map<std::string, std::vector<ExportedNode>, PathOrder>;

// The range test comes first, since flags must not be read for an id outside the snapshot.
bool is_live(const Snapshot& s, NodeId id) {
  return id < s.node_count() && !(s.flags(id) & (flag::REMOVED | flag::INHERITED_EXCLUDED));
}

std::string last_component(std::string_view path) {
  auto parts = path_components(path);
  return parts.empty() ? std::string() : std::string(parts.back());
}

// Items and bytes below one source, from the snapshot alone.
void add_planned(const Snapshot& s, NodeId start, const std::atomic<bool>& cancel, std::optional<uint64_t>& items,
                 std::optional<uint64_t>& bytes) {
  // An entry with any of these bits makes both totals unknown, not merely too low.
  constexpr uint32_t kUncountable = flag::ERROR_BELOW | flag::HAS_ERROR | 0xFF000000u;
  // An explicit stack, so deep folders do not use up the call stack.
  std::vector<NodeId> stack{start};
  while (!stack.empty()) {
    if (cancel.load(std::memory_order_relaxed)) {
      items.reset();
      bytes.reset();
      return;
    }
    const NodeId id = stack.back();
    stack.pop_back();
    if (id >= s.node_count() || (s.flags(id) & kUncountable)) {
      items.reset();
      bytes.reset();
      return;
    }
    const uint32_t f = s.flags(id);
    if (f & flag::REMOVED) continue;
    // A link counts as an item without bytes; what it points to is not followed.
    if (f & flag::SYMLINK) {
      if (items) *items += 1;
      continue;
    }
    // Folders add nothing themselves, just what is below them. An expanded archive is one file on
    // disk, so it falls through and counts once with its own size.
    if ((f & flag::FOLDER) && !(f & flag::EXPANDED_ARCHIVE)) {
      const ChildList* kids = s.children_of(id);
      // Without a child list the stored count still serves: a count of 12 adds 12 items. Their
      // sizes are not summed here, so the byte total becomes unknown unless the count is 0.
      if (!kids) {
        if (items) *items += s.node(id).count;
        if (s.node(id).count != 0) bytes.reset();
        continue;
      }
      stack.insert(stack.end(), kids->begin(), kids->end());
      continue;
    }
    if (items) *items += 1;
    if (bytes) *bytes += s.node(id).size;
  }
}

// A copy is a new, unrelated entry: no hardlink group, no content evidence,
// no hashing rule. A move keeps them.
void prepare_retained(std::vector<ExportedNode>& nodes, std::string_view destination, bool move) {
  // The list must not be empty; its first node is the subtree's root, which takes the name it got
  // at the destination.
  nodes.front().name = last_component(destination);
  if (move) return;
  for (ExportedNode& e : nodes) {
    e.hardlink.reset();
    e.flags &= ~flag::HARDLINK;
    e.content.reset();
    e.hashing_rule = 0;
  }
}

// Carries out one copy or move. Requests are merged by path into sources_, their nodes exported
// into retained_, and the batch's events and results then applied to targets_ and sent on through
// buffer_. It keeps references to the progress, the open snapshots and the sink, which must
// outlive it.
class TransferJob {
 public:
  TransferJob(bool move, FileOperationProgress& progress, const OpenSnapshots& open, const ProgressSink& sink,
              ProgressBuffer::Clock clock)
      : move_(move), progress_(progress), open_(open), sink_(sink), buffer_(sink, std::move(clock)) {}

  // The early returns happen on cancel, before the disk is touched. Nodes are exported before the
  // transfer starts, because a move takes its sources out of the snapshots as it goes. Targets
  // must exist before the touched keys are stored.
  void run(const std::vector<RequestedSource>& requested, const std::string& destination) {
    if (!resolve_sources(requested)) return;
    if (!move_ && !plan_totals()) return;
    if (!retain_copies()) return;
    std::vector<TransferSource> batch;
    batch.reserve(sources_.size());
    for (const auto& [path, entry] : sources_) batch.push_back({path, entry.selection_root});
    targets_ = snapshot_update_targets(open_);
    store_touched_keys(destination);
    transfer_batch(
        batch, destination, move_, &progress_.cancel, [this](const TransferEvent& e) { on_event(e); },
        [this](const TransferResult& r) { on_result(r); });
    // Sends what the interval still held back; nothing flushes after this.
    buffer_.flush(true);
  }

 private:
  bool cancelled() const { return progress_.cancel.load(std::memory_order_relaxed); }

  // Merges requests by path. A refused or vanished source is counted as processed but not done, so
  // it shows up in the outcome, and the others carry on. Returns false just on cancel.
  bool resolve_sources(const std::vector<RequestedSource>& requested) {
    for (const RequestedSource& r : requested) {
      if (cancelled()) return false;
      const std::expected<NodeKey, std::string> present =
          r.refused ? std::expected<NodeKey, std::string>(std::unexpect, *r.refused)
                    : source_still_present(r.key, r.source, open_);
      if (!present) {
        progress_.processed.fetch_add(1);
        if (sink_) sink_(ProgressUpdate{{}, {task_line(present.error())}});
        continue;
      }
      // For a path already present this keeps the first selection root and adds the key.
      auto [it, inserted] = sources_.try_emplace(r.source, SourceEntry{r.selection_root, {}});
      it->second.keys.push_back(*present);
    }
    return true;
  }

  // Sums the planned items and bytes over the sources. Once a total is unknown it stays so, since
  // add_planned adds just to a total that has a value.
  bool plan_totals() {
    std::optional<uint64_t> items = 0, bytes = 0;
    for (const auto& [path, entry] : sources_) {
      const NodeKey* key = nullptr;
      for (const NodeKey& k : entry.keys)
        if (open_.contains(k.source)) {
          key = &k;
          break;
        }
      if (!key) {
        items.reset();
        bytes.reset();
      } else if (auto guard = open_.at(key->source).read()) {
        add_planned(**guard, key->node, progress_.cancel, items, bytes);
      } else {
        items.reset();
        bytes.reset();
      }
      if (cancelled()) return false;
    }
    // The card reads the plan under this mutex, so both totals appear together.
    std::lock_guard lock(progress_.mutex);
    progress_.copy.planned_items = items;
    progress_.copy.planned_bytes = bytes;
    return true;
  }

  // Exports each source from the first of its snapshots that yields nodes. A source without any
  // still transfers; on_result then has nothing to graft.
  bool retain_copies() {
    for (const auto& [path, entry] : sources_) {
      if (cancelled()) return false;
      for (const NodeKey& k : entry.keys) {
        auto it = open_.find(k.source);
        if (it == open_.end()) continue;
        auto guard = it->second.read();
        if (!guard) continue;
        TransferableSubtree exported = (*guard)->export_subtree(k.node);
        if (exported.is_nothing()) continue;
        retained_.emplace(path, std::move(std::get<TransferableSubtree::WithNames>(exported.form).nodes));
        break;
      }
    }
    return true;
  }

  void store_touched_keys(const std::string& destination) {
    ParentFolderCache folders;
    std::vector<ChangedPath> changed;
    for (const auto& [path, entry] : sources_) {
      // Both ends count as changed, the source and its place in the destination. The list is made
      // from the requests before the transfer, so it can include paths that later fail.
      changed.push_back(mark_parent_for_refresh(folders, path));
      auto parts = path_components(path);
      if (!parts.empty() && parts.back() != "/" && parts.back() != "." && parts.back() != "..")
        changed.push_back(mark_parent_for_refresh(folders, destination + "/" + std::string(parts.back())));
    }
    progress_.set_touched(touched_path_keys(targets_, changed));
  }

  void refresh_copy(const std::string& destination) {
    refresh_completed_copy(destination, targets_, folders_, report_);
    // What a refresh could not show waits for the source's end: its
    // retained copy, grafted then, shows it after all.
    for (std::string& m : report_.messages) held_refresh_messages_.push_back(std::move(m));
    report_.messages.clear();
    buffer_.take(report_);
    // The first refreshed copy is shown at once; later ones follow the buffer's interval.
    if (!first_refresh_flushed_) {
      buffer_.flush(true);
      first_refresh_flushed_ = true;
    }
  }

  void on_event(const TransferEvent& e) {
    switch (e.kind) {
      case TransferEventKind::Tick:
        // Does nothing itself but reaches the flush below, so held entries go out during a long
        // file.
        break;
      case TransferEventKind::BytesCopied:
        progress_.copied_bytes.fetch_add(e.bytes);
        break;
      case TransferEventKind::Copied: {
        {
          std::lock_guard lock(progress_.mutex);
          progress_.copy.completed_items += 1;
        }
        refresh_copy(e.destination);
        break;
      }
      case TransferEventKind::FolderCopied:
        // A folder with contents needs no refresh here, as its copied files bring their own; an
        // empty one has no such events.
        if (e.empty) refresh_copy(e.destination);
        break;
      case TransferEventKind::Removed:
        remove_path_from_snapshots(targets_, mark_parent_for_refresh(folders_, e.destination), report_);
        buffer_.take(report_);
        break;
      case TransferEventKind::RolledBack: {
        // Limited to what was counted, as the unsigned counter would wrap: rolling back 500 with
        // 300 counted subtracts 300 and leaves 0. The item count below is limited the same way.
        progress_.copied_bytes.fetch_sub(std::min(e.bytes, progress_.copied_bytes.load()));
        std::lock_guard lock(progress_.mutex);
        progress_.copy.completed_items -= std::min(e.items, progress_.copy.completed_items);
        break;
      }
    }
    buffer_.flush(false);
  }

  // Closes one source: grafts its retained nodes at the new path, drops the old path after a move,
  // and raises the counters.
  void on_result(const TransferResult& r) {
    std::optional<std::vector<ExportedNode>> retained;
    if (auto it = retained_.find(r.source); it != retained_.end()) {
      retained = std::move(it->second);
      retained_.erase(it);
    }
    // These messages belong to the source just ended; the list is emptied so they cannot be
    // attached to the next one.
    std::vector<std::string> held = std::move(held_refresh_messages_);
    held_refresh_messages_.clear();
    // Returns before the counters rise, so the source stays unprocessed. With the cancel flag set,
    // 2 of 5 processed then yields cancelled.
    if (r.partial_destination) return refresh_partial(*r.partial_destination);
    // A failed source's copies are gone again or come with its message.
    if (r.outcome && !retained)
      for (std::string& m : held) buffer_.add_message(std::move(m));
    auto entry = sources_.find(r.source);
    if (entry == sources_.end()) fatal("transfer result for a source that was not requested");
    // Counted per request, to match a total that was taken from the number of requests: a path
    // requested twice adds 2.
    const uint64_t n = entry->second.keys.size();
    if (!r.outcome) {
      buffer_.add_message(r.outcome.error());
    } else {
      progress_.done.fetch_add(n);
      const ChangedPath at = mark_parent_for_refresh(folders_, *r.outcome);
      if (retained) {
        // Must come before the graft, which would otherwise show the old name and, for a copy, the
        // source's hardlink and content data.
        prepare_retained(*retained, *r.outcome, move_);
        graft_transferred_nodes(*retained, at, targets_, report_);
      }
      if (move_) remove_path_from_snapshots(targets_, mark_parent_for_refresh(folders_, r.source), report_);
      buffer_.take(report_);
    }
    progress_.processed.fetch_add(n);
    buffer_.flush(false);
  }

  // What an interrupted folder copy left on disk, read back and grafted.
  void refresh_partial(const std::string& folder) {
    const ChangedPath at = mark_parent_for_refresh(folders_, folder);
    bool related = false;
    // With no open snapshot related to the folder there is nothing to update, so the scan is
    // spared.
    for (const auto& [slot, target] : targets_) related = related || operation_path_for_root(target, at).has_value();
    if (!related) return;
    SnapshotHandle scanned = SnapshotHandle::make(folder);
    // Gets a cancel flag of its own that stays false: the operation's flag may already be set, and
    // the scan would then stop before reading what was left.
    Status st = scan_path(folder, scanned, std::make_shared<std::atomic<bool>>(false), nullptr);
    std::optional<std::vector<ExportedNode>> nodes;
    if (st) {
      if (auto guard = scanned.read()) {
        TransferableSubtree exported = (*guard)->export_subtree(kRootId);
        if (exported.is_nothing()) return;
        nodes = std::move(std::get<TransferableSubtree::WithNames>(exported.form).nodes);
      } else {
        st = fail(std::move(guard.error()));
      }
    }
    if (!st) {
      buffer_.add_message("Could not refresh retained copies at " + folder + ": " + st.error().display());
      return;
    }
    // The scanned root takes the folder's own name, as its place in the targets is below a parent.
    nodes->front().name = last_component(folder);
    graft_transferred_nodes(*nodes, at, targets_, report_);
    buffer_.take(report_);
  }

  const bool move_;
  FileOperationProgress& progress_;
  const OpenSnapshots& open_;
  const ProgressSink& sink_;
  ProgressBuffer buffer_;
  SourceMap sources_;
  RetainedCopies retained_;
  SnapshotUpdateTargets targets_;
  ParentFolderCache folders_;
  // Reused between events; buffer_.take empties it each time it is handed over.
  SnapshotUpdateReport report_;
  std::vector<std::string> held_refresh_messages_;  // of the current source
  bool first_refresh_flushed_ = false;
};

}  // namespace

// Finds the node to transfer, or says why it cannot be. The requested id is tried first, then a
// lookup by path, which finds the entry again if its id has changed.
std::expected<NodeKey, std::string> source_still_present(const NodeKey& key, const std::string& path,
                                                         const OpenSnapshots& open) {
  auto missing = std::unexpected("Source is no longer present in the selected snapshot: " + path);
  auto it = open.find(key.source);
  if (it == open.end()) return missing;
  auto guard = it->second.read();
  if (!guard) return missing;
  const Snapshot& s = **guard;
  // A node shown under a display name is not at its path on disk, and what
  // is there may be another entry (one literally named with U+FFFD).
  auto reachable = [&](NodeId id) -> std::expected<NodeKey, std::string> {
    auto on_disk = s.disk_path(id);
    if (!on_disk) return std::unexpected(on_disk.error().display());
    return NodeKey{id, key.source};
  };
  // A live id alone is not enough: it may now stand for another entry, so its path must match the
  // requested one.
  if (is_live(s, key.node) && same_path(s.full_path(key.node), path)) return reachable(key.node);
  if (auto id = s.node_for_full_path(path); id && is_live(s, *id) && same_path(s.full_path(*id), path))
    return reachable(*id);
  return missing;
}

// Paths with the same key fall together, so the set can be smaller than the list.
std::set<std::string> collect_source_keys(const std::vector<std::string>& paths) {
  std::set<std::string> out;
  for (const std::string& p : paths) out.insert(path_key(p));
  return out;
}

void run_transfer_job(const std::vector<RequestedSource>& sources, const std::string& destination, bool move,
                      FileOperationProgress& progress, const OpenSnapshots& open, const ProgressSink& sink,
                      ProgressBuffer::Clock clock) {
  // The job is a temporary that lives until run returns, so the references it keeps stay valid
  // throughout.
  TransferJob(move, progress, open, sink, std::move(clock)).run(sources, destination);
}

}  // namespace qv
