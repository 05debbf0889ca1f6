// Structural edits of the live tree: detaching, removing, ignoring and
// reviving subtrees, with every ancestor total kept exact.
#include <algorithm>

#include "fstree/snapshot.hpp"
#include "siphash.hpp"

namespace qv {
namespace {
// Stops at zero instead of wrapping: 5 minus 8 gives 0, not a huge unsigned total.
uint64_t saturating_sub(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }
uint32_t saturating_sub32(uint32_t a, uint32_t b) { return a > b ? a - b : 0; }
}  // namespace

// Takes the node's totals out of its ancestors and then marks the subtree removed. The figures
// must be read first, because remove_subtree changes flags, errors and hard link groups. A node
// already removed returns at once, so nothing is subtracted twice.
void Snapshot::detach_node(NodeId id) {
  const NodeRecord& r = nodes_[id];
  if (is_removed(r.flags)) return;
  uint64_t share = allocated_share(id);
  uint32_t files = r.count;
  NodeId parent = r.parent;
  bool folder = r.flags & flag::FOLDER;
  uint32_t folders = 0;
  if (folder) {
    // An ignored folder no longer counts as a folder of its ancestors
    // (ignoring took it out); only what lies below it leaves with it.
    const std::string* err = error_text(id);
    bool ignored = err && *err == kUserIgnored;
    uint32_t own = folder_count(id);
    // A folder with 3 folders below it takes 4 from its ancestors, or 3 if it was ignored. The
    // value 0xFFFFFFFF is passed on as it is, since adding 1 would wrap it to 0.
    folders = (own == 0xFFFFFFFFu || ignored) ? own : own + 1;
  }
  if (parent != id) {
    for (NodeId n = parent; n < nodes_.size();) {
      NodeRecord& a = nodes_[n];
      // Sizes stop below the first expanded archive, whose own size does not change with its
      // members. File counts go on to the root, which is why they have a loop of their own.
      // revive_node draws the same line when it adds them back.
      if (a.flags & flag::EXPANDED_ARCHIVE) break;
      a.size = saturating_sub(a.size, share);
      if (a.parent == n) break;
      n = a.parent;
    }
    for (NodeId n = parent; n < nodes_.size();) {
      NodeRecord& a = nodes_[n];
      a.count = saturating_sub32(a.count, files);
      if (a.parent == n) break;
      n = a.parent;
    }
    if (folder) decrement_folder_counts(parent, folders);
  }
  remove_subtree(id);
}

// Marks the node and all below it as removed without touching the size, file and folder totals of
// ancestors; detach_node does that first when it is needed. The records stay in the table and keep
// their child lists.
void Snapshot::remove_subtree(NodeId id) {
  if (auto it = folder_scan_time_ms_.find(id); it != folder_scan_time_ms_.end() && nodes_[id].parent != id)
    adjust_scan_time(nodes_[id].parent, it->second, 0);
  std::vector<NodeId> stack{id};
  while (!stack.empty()) {
    NodeId n = stack.back();
    stack.pop_back();
    NodeRecord before = nodes_[n];
    // REMOVED must be set before clear_error runs: for a live node with a replaced name,
    // clear_error would keep the mark and not drop the error.
    nodes_[n].flags = (nodes_[n].flags | flag::REMOVED) & ~flag::NEWLY_ADDED;
    notify_classification(n, before);
    if (nodes_[n].flags & flag::HARDLINK) leave_hardlink_group(n);
    refresh_content_state(n, false);
    clear_error(n);
    skipped_.erase(n);
    for (NodeId c : children(n)) stack.push_back(c);
  }
}

// Empties a folder but leaves its own size, count and flags, and those of its ancestors, to the
// caller. The child list is moved out and its entry erased before the children are marked, so the
// folder no longer lists them.
void Snapshot::remove_children(NodeId folder) {
  auto it = children_.find(folder);
  if (it == children_.end()) {
    folder_counts_.erase(folder);
    return;
  }
  ChildList kids = std::move(it->second);
  children_.erase(it);
  for (NodeId c : kids) remove_subtree(c);
  folder_counts_.erase(folder);
  drop_sorted_nodes_cache();
}

// Invalidation comes before the detach because it walks the present child lists, and the parent is
// marked for its changed children as well as the node for its whole subtree.
void Snapshot::remove_node(NodeId id) {
  invalidate_classification(nodes_[id].parent, false);
  record_structural_mutation();
  invalidate_classification(id, true);
  record_structural_mutation();
  detach_node(id);
}

// Keeps the folder itself but removes its contents and marks it with the ignored text. The root
// and nodes that are not folders are left alone.
void Snapshot::ignore_folder(NodeId folder) {
  const NodeRecord& r = nodes_[folder];
  if (!(r.flags & flag::FOLDER) || r.parent == folder) return;
  const std::string* existing = error_text(folder);
  // Read before set_error writes the same text. Ignoring takes the folder out of its ancestors'
  // folder counts once, so a second call must not take it out again.
  bool already = existing && *existing == kUserIgnored;
  if (auto it = children_.find(folder); it != children_.end()) {
    // A copy, because the folder's entry stays in the map while the children are detached and is
    // erased afterwards.
    ChildList kids = it->second;
    for (NodeId c : kids) detach_node(c);
    children_.erase(folder);
    drop_sorted_nodes_cache();
  }
  NodeId parent = nodes_[folder].parent;
  if (!already) decrement_folder_counts(parent, 1);
  NodeRecord before = nodes_[folder];
  NodeRecord& rec = nodes_[folder];
  rec.size = 0;
  rec.count = 0;
  rec.flags &= ~(flag::HAS_FILE_CHILD | flag::HAS_FOLDER_CHILD);
  notify_classification(folder, before);
  folder_counts_.erase(folder);
  set_error(folder, std::string(kUserIgnored));
  refresh_child_kind_flags(parent, false);
}

void Snapshot::invalidate_and_ignore_folder(NodeId folder) {
  invalidate_classification(folder, true);
  ignore_folder(folder);
}

// Undoes a removal for a single node; its descendants stay removed. A folder comes back empty,
// with size and count 0, and adds just itself to the folder counts. A file brings its share and
// count back to its ancestors.
void Snapshot::revive_node(NodeId id) {
  NodeRecord& r = nodes_[id];
  if (!is_removed(r.flags)) return;
  NodeId parent = r.parent;
  if (r.flags & flag::FOLDER) {
    folder_scan_time_ms_.erase(id);
    NodeRecord before = r;
    r.size = 0;
    r.count = 0;
    r.flags &= ~flag::REMOVED;
    notify_classification(id, before);
    folder_counts_.erase(id);
    if (parent != id) increment_folder_counts(parent);
    return;
  }
  // Clear REMOVED first: the share of a removed node is computed the same way.
  uint64_t share = allocated_share(id);
  uint32_t files = r.count;
  if ((share != 0 || files != 0) && parent != id) {
    bool passed_archive = false;
    for (NodeId n = parent; n < nodes_.size();) {
      NodeRecord& a = nodes_[n];
      if (a.flags & flag::EXPANDED_ARCHIVE) passed_archive = true;
      // From the first expanded archive upwards just the count grows, mirroring detach_node.
      if (!passed_archive) a.size += share;
      a.count += files;
      if (a.parent == n) break;
      n = a.parent;
    }
  }
  NodeRecord before = nodes_[id];
  nodes_[id].flags &= ~flag::REMOVED;
  notify_classification(id, before);
}

// Recomputes which kinds of live children a folder has and, with count_pending, how many of them
// are pending. Without it the loop may stop once both kinds are seen, and the pending marks keep
// their values.
void Snapshot::refresh_child_kind_flags(NodeId folder, bool count_pending) {
  NodeRecord& r = nodes_[folder];
  // Must be read before the flags change, as the end of the method compares it with the new state
  // and calls update_pending_counts just when the two differ.
  bool was_pending = !is_removed(r.flags) && (r.flags & kPendingMask);
  auto it = children_.find(folder);
  if (it == children_.end()) {
    r.flags &= ~(flag::HAS_FILE_CHILD | flag::HAS_FOLDER_CHILD);
    if (count_pending) {
      r.flags &= ~flag::PENDING_BELOW;
      if (scanning_state_) scanning_state_->pending_children.erase(folder);
    }
  } else {
    bool files = false, folders = false;
    uint64_t pending = 0;
    for (NodeId c : it->second) {
      uint32_t f = nodes_[c].flags;
      if (is_removed(f)) continue;
      if (f & flag::FOLDER)
        folders = true;
      else
        files = true;
      if (count_pending) {
        if (f & kPendingMask) ++pending;
      } else if (files && folders) {
        break;
      }
    }
    r.flags = (r.flags & ~(flag::HAS_FILE_CHILD | flag::HAS_FOLDER_CHILD)) | (files ? flag::HAS_FILE_CHILD : 0) |
              (folders ? flag::HAS_FOLDER_CHILD : 0);
    if (count_pending) {
      if (pending > 0) {
        r.flags |= flag::PENDING_BELOW;
        if (scanning_state_) scanning_state_->pending_children[folder] = pending;
      } else {
        r.flags &= ~flag::PENDING_BELOW;
        if (scanning_state_) scanning_state_->pending_children.erase(folder);
      }
    }
  }
  if (count_pending) {
    bool now_pending = !is_removed(nodes_[folder].flags) && (nodes_[folder].flags & kPendingMask);
    if (now_pending != was_pending) update_pending_counts(folder, now_pending);
  }
}

void Snapshot::forget_classification_observation(NodeId id) {
  classification_observations_.erase(id);
  classification_.mark(id, ChangeLevel::node);
}

// Marks the change and drops stored observations for the node and either its direct children or
// its whole subtree. The walk is skipped when there are no observations to drop, but the mark and
// the mutation are still recorded.
void Snapshot::invalidate_classification(NodeId id, bool whole_subtree) {
  classification_.mark(id, whole_subtree ? ChangeLevel::subtree : ChangeLevel::children);
  if (!classification_observations_.empty()) {
    classification_observations_.erase(id);
    if (whole_subtree) {
      std::vector<NodeId> stack(children(id).begin(), children(id).end());
      while (!stack.empty()) {
        NodeId n = stack.back();
        stack.pop_back();
        classification_observations_.erase(n);
        for (NodeId c : children(n)) stack.push_back(c);
      }
    } else {
      for (NodeId c : children(id)) classification_observations_.erase(c);
    }
  }
  record_mutation(id, whole_subtree);
}

// Compares the record as it was with the one now stored, so callers copy the record before
// changing it and call this afterwards.
void Snapshot::notify_classification(NodeId id, const NodeRecord& before) {
  const NodeRecord& now = nodes_[id];
  constexpr uint32_t kStructural = 0x8403;
  constexpr uint32_t kFileContent = 0x100100;
  bool was_folder = before.flags & flag::FOLDER, is_folder_now = now.flags & flag::FOLDER;
  if (before.name == now.name && before.parent == now.parent) {
    if (!was_folder && !is_folder_now) {
      // A file that keeps its name and parent counts as unchanged if the flags in the two masks,
      // the size and the modified time are all equal.
      if (((before.flags ^ now.flags) & (kStructural | kFileContent)) == 0 && before.size == now.size &&
          before.modified == now.modified)
        return;
      forget_classification_observation(id);
      return;
    }
    // For a folder that stays in place, size and time do not matter. A changed structural flag
    // marks the whole subtree, while a changed error flag alone marks the children level.
    if (((before.flags ^ now.flags) & kStructural) == 0) {
      if ((before.flags ^ now.flags) & flag::HAS_ERROR) classification_.mark(id, ChangeLevel::children);
      return;
    }
    classification_.mark(id, ChangeLevel::subtree);
    forget_classification_observation(id);
    return;
  }
  if (!is_folder_now) {
    forget_classification_observation(id);
  } else {
    classification_.mark(id, ChangeLevel::subtree);
    forget_classification_observation(id);
  }
}

// Optional parts are preceded by 1 or 0, and texts are closed by a 0xFF byte, so an absent part or
// a shorter text does not run into the field after it. Changing the order or width of a field
// changes the resulting fingerprints.
void Snapshot::hash_node_record(SipHasher13& h, NodeId id) const {
  auto u64 = [&](uint64_t v) { h.write(&v, 8); };
  auto u32 = [&](uint32_t v) { h.write(&v, 4); };
  const NodeRecord& r = nodes_[id];
  const unsigned char ff = 0xFF;
  u32(id);
  u32(r.flags & kFingerprintFlags);
  u64(r.size);
  u64(static_cast<uint64_t>(r.modified));
  u32(r.count);
  const std::string* err = error_text(id);
  u64(err ? 1 : 0);
  if (err) {
    h.write(err->data(), err->size());
    h.write(&ff, 1);
  }
  const SkippedDirectory* skip = skipped_directory(id);
  u64(skip ? 1 : 0);
  if (skip) {
    u64(static_cast<uint64_t>(skip->reason));
    u64(skip->target ? 1 : 0);
    if (skip->target) {
      h.write(skip->target->data(), skip->target->size());
      h.write(&ff, 1);
    }
  }
  auto over = allocation_override(id);
  u64(over ? 1 : 0);
  if (over) u64(*over);
  auto links = hardlink_group_of(id);
  u64(links ? 1 : 0);
  if (links) u64(*links);
}

// Covers the folder and its direct live children, not deeper levels. Children are hashed in list
// order, so the same children in another order give another value.
uint64_t Snapshot::folder_fingerprint(NodeId folder) const {
  SipHasher13 h(0, 0);
  hash_node_record(h, folder);
  for (NodeId c : children(folder))
    if (!is_removed(nodes_[c].flags)) hash_node_record(h, c);
  return h.finish();
}

}  // namespace qv
