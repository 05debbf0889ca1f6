/*
 * Keeps one name index per folder of a snapshot and removes subtrees from that snapshot without
 * letting totals, classification or indexes fall out of step. An index is built at the first
 * request for its folder and stays until recorded mutations, a removal or lost history drop it. A
 * removal first takes the node's totals out of its ancestors and marks the node, then marks what
 * lies below in slices, each under its own write lock. Nodes whose rules may be affected gather in
 * pending_ and get their derived state recomputed last.
 */
#include "fstree/child_index_cache.hpp"

#include <chrono>
#include <vector>

#include "fsutils/error.hpp"

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

// Stops at zero, since a wrapped total would show as an enormous size: 5 minus 8 gives 0 here.
uint64_t saturating_sub(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

// Folds A to Z only. Bytes of 0x80 and above must match exactly, so two UTF-8 names that differ in
// the case of an accented letter are unequal.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Takes the node's totals out of its ancestors: allocated share up to the
// first expanded archive, file count and folders up to the root, and its
// listing time.
void take_totals_out(Snapshot& s, NodeId n) {
  const NodeRecord& r = s.node(n);
  const NodeId p = r.parent;
  const bool folder = r.flags & flag::FOLDER;
  uint32_t folders = 0;
  if (folder) {
    // An ignored folder was already taken out of its ancestors' folders
    // when it was ignored; only what lies below it leaves now.
    const std::string* err = s.error_text(n);
    const bool ignored = err && *err == kUserIgnored;
    const uint32_t own = s.folder_count(n);
    // A count of 0xFFFFFFFF stays as it is, because adding the folder itself would wrap to 0 and
    // skip the decrement below. Otherwise a folder with a count of 4 takes out 5, or 4 if it was
    // ignored.
    folders = (own == 0xFFFFFFFFu || ignored) ? own : own + 1;
  }
  const uint64_t share = s.allocated_share(n);
  const uint32_t files = r.count;
  if (auto t = s.folder_scan_time_ms(n)) s.adjust_scan_time(p, *t, 0);
  // Sizes stop short of the first expanded archive while file counts go on to the root, hence two
  // walks. Both end at a node that is its own parent or at a parent id outside the table.
  for (NodeId a = p; a < s.node_count();) {
    NodeRecord& ar = s.node_mut(a);
    if (ar.flags & flag::EXPANDED_ARCHIVE) break;
    ar.size = saturating_sub(ar.size, share);
    if (ar.parent == a) break;
    a = ar.parent;
  }
  for (NodeId a = p; a < s.node_count();) {
    NodeRecord& ar = s.node_mut(a);
    ar.count = ar.count > files ? ar.count - files : 0;
    if (ar.parent == a) break;
    a = ar.parent;
  }
  if (folder && folders != 0) s.decrement_folder_counts(p, folders);
}

}  // namespace

SnapshotHandle::ReadGuard read_for_update(const SnapshotHandle& handle) {
  auto guard = handle.read();
  if (!guard) fatal("Snapshot lock poisoned during a snapshot update");
  return std::move(*guard);
}

SnapshotHandle::WriteGuard write_for_update(const SnapshotHandle& handle) {
  auto guard = handle.write();
  if (!guard) fatal("Snapshot lock poisoned during a snapshot update");
  return std::move(*guard);
}

ChildIndexCache::ChildIndexCache(SnapshotHandle handle) : handle_(std::move(handle)) {
  auto guard = read_for_update(handle_);
  stamp_ = guard->mutation_stamp();
}

ChildNameIndex& ChildIndexCache::index_for(NodeId folder) {
  // A hit returns without touching the snapshot lock; only a miss has to read the snapshot.
  if (ChildNameIndex* index = cached(folder)) return *index;
  auto guard = read_for_update(handle_);
  return index_for(*guard, folder);
}

ChildNameIndex& ChildIndexCache::index_for(const Snapshot& s, NodeId folder) {
  // A folder the snapshot doesn't contain still gets an entry, an empty index. The reference
  // returned points into indexes_ and ends when that entry is erased.
  auto [it, inserted] = indexes_.try_emplace(folder);
  if (inserted && s.contains(folder)) {
    for (NodeId c : s.children(folder))
      if (!is_removed(s.flags(c))) it->second.insert(s, c);
  }
  return it->second;
}

ChildNameIndex* ChildIndexCache::cached(NodeId folder) {
  auto it = indexes_.find(folder);
  return it == indexes_.end() ? nullptr : &it->second;
}

void ChildIndexCache::revalidate(const Snapshot& s) {
  if (indexes_.empty()) return;
  const uint64_t count = s.mutation_count();
  // The oldest revision the history can still replay from. With 100 mutations and a history of 30,
  // a stamp of 70 is replayed, while 69 has lost an entry and clears the whole cache.
  const uint64_t oldest = count - s.history_length();
  if (s.epoch() != stamp_.epoch || stamp_.revision < oldest || stamp_.revision > count) {
    indexes_.clear();
    return;
  }
  // Every entry only drops indexes, so the replay is their union: single
  // nodes at once, subtrees with one ancestor walk per cached folder.
  IdSet subtrees;
  for (const MutationEntry& e : s.mutations_since(stamp_.revision)) {
    if (e.whole_subtree)
      subtrees.insert(e.node);
    else
      indexes_.erase(e.node);
  }
  if (subtrees.empty()) return;
  for (auto it = indexes_.begin(); it != indexes_.end();) {
    // Steps on before the erase below, which would invalidate an iterator still standing on the
    // erased entry.
    auto here = it++;
    bool below = false;
    NodeId n = here->first;
    // The step limit ends the walk even if parent links were to form a cycle.
    for (size_t steps = 0; s.contains(n) && steps <= s.node_count(); ++steps) {
      if (subtrees.contains(n)) {
        below = true;
        break;
      }
      const NodeId parent = s.node(n).parent;
      if (parent == n) break;
      n = parent;
    }
    // The second test catches a cached folder that the snapshot doesn't contain, for which the
    // walk never ran.
    if (below || subtrees.contains(here->first)) indexes_.erase(here);
  }
}

void ChildIndexCache::note_rule_targets(const Snapshot& s, NodeId folder, std::string_view entry_name) {
  auto rules = s.classification().effective_rules();
  if (!rules || !s.contains(folder) || !rules->admits_name_length(entry_name.size())) return;
  std::vector<EntryNameHit> hits;
  rules->rules_for_entry_name(entry_name, hits);
  for (const EntryNameHit& hit : hits) {
    // Depth counts upwards from the entry: 0 means the children bearing the name, 1 the folder
    // itself, 3 the folder's grandparent. The climb stops at the root if the depth exceeds the
    // levels there are.
    if (hit.depth == 0) {
      for (NodeId c : s.children(folder))
        if (ascii_iequal(s.node_name_bytes(c), entry_name)) pending_.insert(c);
      continue;
    }
    NodeId n = folder;
    for (uint64_t up = 1; up < hit.depth; ++up) {
      NodeId parent = s.node(n).parent;
      if (parent == n) break;
      n = parent;
    }
    pending_.insert(n);
  }
}

void ChildIndexCache::remove_subtree(NodeId n, bool& changed) {
  {
    auto guard = write_for_update(handle_);
    Snapshot& s = *guard;
    // The root stays even when everything below it goes.
    if (!s.contains(n) || is_removed(s.flags(n)) || s.node(n).parent == n) return;
    const NodeId p = s.node(n).parent;
    s.invalidate_classification(p, false);
    s.record_structural_mutation();
    s.invalidate_classification(n, true);
    s.record_structural_mutation();
    // Has to come before the slices below, which clear the error text that this reads to recognise
    // an ignored folder.
    take_totals_out(s, n);
    // A copy, not a reference: the notification needs the record as it was before the flag
    // changed.
    const NodeRecord before = s.node(n);
    s.node_mut(n).flags |= flag::REMOVED;
    s.notify_classification(n, before);
    // Only an index that exists is patched. One built later leaves n out by itself, because n
    // already carries the REMOVED flag.
    if (ChildNameIndex* index = cached(p)) index->remove(s, n);
    std::string_view name = s.node_name_bytes(n);
    if (!name.empty()) note_rule_targets(s, p, name);
    changed = true;
  }
  // The subtree below is marked in short slices so that views and other
  // jobs get the lock in between; its totals already left the ancestors.
  std::vector<NodeId> stack{n};
  while (!stack.empty()) {
    auto guard = write_for_update(handle_);
    Snapshot& s = *guard;
    const Clock::time_point began = Clock::now();
    for (size_t done = 0; !stack.empty() && done < kRemovalSliceNodes; ++done) {
      const NodeId m = stack.back();
      stack.pop_back();
      const NodeRecord before = s.node(m);
      s.node_mut(m).flags = (before.flags & ~flag::NEWLY_ADDED) | flag::REMOVED;
      s.notify_classification(m, before);
      if (s.flags(m) & flag::HARDLINK) s.leave_hardlink_group(m);
      s.refresh_content_state(m, false);
      s.clear_error(m);
      s.remove_skipped(m);
      for (NodeId c : s.children(m)) stack.push_back(c);
      indexes_.erase(m);
      // Tested after a node is done, so a slice that is already over its budget still moves the
      // walk forward.
      if (Clock::now() - began >= kUpdateSliceBudget) break;
    }
  }
  finish_pending(changed);
}

void ChildIndexCache::finish_pending(bool& changed) {
  IdSet folders = std::move(pending_);
  // A moved-from set has unspecified contents, so it is emptied explicitly before new targets are
  // collected.
  pending_.clear();
  for (NodeId folder : folders) {
    // Locked anew for each folder, which lets other users of the snapshot in between two updates.
    auto guard = write_for_update(handle_);
    const NodeId one[] = {folder};
    guard->update_derived_state_for(one);
    changed = true;
  }
}

}  // namespace qv
