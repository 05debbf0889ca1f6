// Change history, saved state, scan state, pending counts and listing times.
#include "fstree/snapshot.hpp"

namespace qv {

// Numbers mutations from 0 and keeps the newest ones in a ring, which the queries below read by
// revision, a value of mutation_count_ taken earlier. The oldest entry held has number
// mutation_count_ minus the ring's size and sits at history_start_. With a capacity of 4 and six
// mutations, mutations 4 and 5 have replaced 0 and 1, the start is 2, and the oldest number held
// is 2.
void Snapshot::record_mutation(NodeId id, bool whole_subtree) {
  ++mutation_count_;
  MutationEntry entry{id, whole_subtree, false};
  if (history_.size() < kHistoryCapacity) {
    history_.push_back(entry);
  } else {
    history_[history_start_] = entry;
    history_start_ = (history_start_ + 1) % kHistoryCapacity;
  }
}

// Marks the newest entry rather than adding one, so it has to follow the record_mutation call it
// belongs to.
void Snapshot::record_structural_mutation() {
  if (history_.empty()) return;
  // In a full ring the newest entry sits just before the start, wrapping round to the last slot
  // when the start is 0.
  size_t newest = history_.size() < kHistoryCapacity ? history_.size() - 1
                                                     : (history_start_ + kHistoryCapacity - 1) % kHistoryCapacity;
  history_[newest].structural = true;
  last_structural_revision_ = mutation_count_;
}

std::vector<MutationEntry> Snapshot::mutations_since(uint64_t revision) const {
  std::vector<MutationEntry> out;
  if (history_.empty() || revision >= mutation_count_) return out;
  const uint64_t oldest = mutation_count_ - history_.size();
  // A revision older than the ring is raised to the oldest number held, so the result then begins
  // with the oldest surviving entry.
  for (uint64_t k = std::max(revision, oldest); k < mutation_count_; ++k)
    out.push_back(history_[(history_start_ + (k - oldest)) % history_.size()]);
  return out;
}

bool Snapshot::affected_since(uint64_t stamp_epoch, uint64_t revision, NodeId id) const {
  if (stamp_epoch != epoch()) return true;
  // Tested before the ring's reach, so a stamp whose later entries were partly overwritten still
  // gets a definite no if none of them was structural.
  if (revision >= last_structural_revision_) return false;
  uint64_t oldest = mutation_count_ - history_.size();
  if (revision < oldest) return true;
  for (uint64_t k = revision; k < mutation_count_; ++k) {
    const MutationEntry& e = history_[(history_start_ + (k - oldest)) % history_.size()];
    if (!e.structural) continue;
    if (e.node == id) return true;
    if (e.whole_subtree && e.node != id && is_same_or_descendant(nodes_, e.node, id)) return true;
  }
  return false;
}

bool Snapshot::node_changed_since(uint64_t stamp_epoch, uint64_t revision, NodeId id) const {
  if (stamp_epoch != epoch()) return true;
  if (revision >= mutation_count_) return false;
  const uint64_t oldest = mutation_count_ - history_.size();
  // The overwritten entries may have touched the node, so the answer is yes. An empty history also
  // ends here, because oldest then equals mutation_count_, and the modulo below never sees a size
  // of zero.
  if (revision < oldest) return true;
  const NodeId parent = id < nodes_.size() ? nodes_[id].parent : id;
  for (uint64_t k = revision; k < mutation_count_; ++k) {
    const MutationEntry& e = history_[(history_start_ + (k - oldest)) % history_.size()];
    // A change recorded on the parent counts as a change of the node, even without whole_subtree.
    if (e.node == id || e.node == parent) return true;
    if (e.whole_subtree && is_same_or_descendant(nodes_, e.node, id)) return true;
  }
  return false;
}

void Snapshot::mark_saved() const {
  std::lock_guard lock(saved_mutex_);
  saved_ = SavedStamp{true, epoch(), mutation_count_, content_revision(), classification_.generation()};
}

// Compares all four values of the stamp with the current ones; a difference in one, or no stamp at
// all, means unsaved.
bool Snapshot::has_unsaved_changes() const {
  std::lock_guard lock(saved_mutex_);
  return !(saved_.present && saved_.epoch == epoch() && saved_.mutation_count == mutation_count_ &&
           saved_.content_revision == content_revision() &&
           saved_.classification_generation == classification_.generation());
}

void Snapshot::begin_scan() {
  // Settles the flags of a scan still in progress while its folder lists exist; replacing the
  // state first would lose track of which nodes carry them.
  finish_scan_state();
  scanning_state_ = std::make_unique<ScanningState>();
  scanning_ = true;
  if (scan_count_ != UINT64_MAX) ++scan_count_;
}

void Snapshot::finish_scan_state() {
  // Taking the state out first makes a repeated call harmless: it finds none and just clears
  // scanning_.
  std::unique_ptr<ScanningState> state = std::move(scanning_state_);
  if (!state) {
    scanning_ = false;
    return;
  }
  for (NodeId f : state->listing_folders)
    if (f < nodes_.size()) nodes_[f].flags &= ~flag::LISTING;
  for (const auto& [f, count] : state->listing_below)
    if (f < nodes_.size()) nodes_[f].flags &= ~flag::LISTING_BELOW;
  clear_scan_bits_below();
  refresh_error_marks();
  // Lists that grew or went away during the scan left their slab room unused.
  child_slab_.compact(children_, [](auto& entry) -> ChildList& { return entry.second; });
  scanning_ = false;
}

// Clears QUEUED everywhere and settles PENDING_BELOW: only folders with a
// live PENDING descendant keep it.
void Snapshot::clear_scan_bits_below() {
  nodes_[kRootId].flags &= ~flag::QUEUED;
  if (!(nodes_[kRootId].flags & flag::PENDING_BELOW)) return;
  struct Frame {
    NodeId folder;
    size_t next;
    bool seen;
  };
  // A depth-first walk with its own stack, so deep trees do not use up the call stack. A folder is
  // settled when its frame is popped, after all its children.
  std::vector<Frame> stack{{kRootId, 0, false}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    std::span<const NodeId> kids = children(top.folder);
    if (top.next < kids.size()) {
      NodeId child = kids[top.next++];
      NodeRecord& c = nodes_[child];
      c.flags &= ~flag::QUEUED;
      if (c.flags & flag::PENDING_BELOW) {
        stack.push_back({child, 0, false});
      } else if (!is_removed(c.flags) && (c.flags & flag::PENDING)) {
        top.seen = true;
      }
      // The push above may move the stack's storage, so `top` must not be used again in this
      // round.
      continue;
    }
    NodeRecord& r = nodes_[top.folder];
    bool report;
    // A removed folder reports nothing upward, even when something pending was seen below it.
    if (is_removed(r.flags)) {
      r.flags &= ~flag::PENDING_BELOW;
      report = false;
    } else {
      if (top.seen)
        r.flags |= flag::PENDING_BELOW;
      else
        r.flags &= ~flag::PENDING_BELOW;
      report = top.seen || (r.flags & flag::PENDING);
    }
    stack.pop_back();
    if (!stack.empty() && report) stack.back().seen = true;
  }
}

// Carries one node's change of pending state up its ancestors. The node's own flags must already
// hold the new state, since both the check below and the recount of children read them.
void Snapshot::update_pending_counts(NodeId id, bool became_pending) {
  auto pending_for_parent = [&](NodeId n) {
    uint32_t f = nodes_[n].flags;
    return !is_removed(f) && (f & kPendingMask);
  };
  // A node that is not pending for its parent (a removed one) cannot make it pending.
  if (became_pending && !pending_for_parent(id)) return;
  NodeId c = id;
  for (size_t steps = 0; steps <= nodes_.size() && c < nodes_.size(); ++steps) {
    NodeId p = nodes_[c].parent;
    if (p == c) return;
    bool was_pending = pending_for_parent(p);
    uint64_t n;
    auto* map = scanning_state_ ? &scanning_state_->pending_children : nullptr;
    auto it = map ? map->find(p) : decltype(map->find(p)){};
    if (map && it != map->end()) {
      // With a cached count of 3, one child finishing leaves 2: the folder keeps PENDING_BELOW and
      // the walk ends there.
      n = became_pending ? it->second + 1 : it->second - 1;
    } else if (!(nodes_[p].flags & flag::PENDING_BELOW)) {
      n = became_pending ? 1 : 0;
    } else {
      // The recount already sees the child's new state, so nothing is added or subtracted.
      n = 0;
      for (NodeId k : children(p))
        if (pending_for_parent(k)) ++n;
    }
    if (n != 0) {
      nodes_[p].flags |= flag::PENDING_BELOW;
      if (map) (*map)[p] = n;
    } else {
      nodes_[p].flags &= ~flag::PENDING_BELOW;
      if (map) map->erase(p);
    }
    // Once a folder looks the same to its parent, for example because it is itself PENDING, no
    // higher count can change.
    if (pending_for_parent(p) == was_pending) return;
    c = p;
  }
}

std::optional<uint64_t> Snapshot::folder_scan_time_ms(NodeId id) const {
  if (!is_live_folder(nodes_[id].flags) || folder_scan_time_ms_.empty()) return std::nullopt;
  auto it = folder_scan_time_ms_.find(id);
  if (it == folder_scan_time_ms_.end()) return std::nullopt;
  return it->second;
}

std::optional<uint64_t> Snapshot::own_scan_time_ms(NodeId id) const {
  auto total = folder_scan_time_ms(id);
  if (!total) return std::nullopt;
  uint64_t sum = 0;
  for (NodeId c : children(id)) {
    auto it = folder_scan_time_ms_.find(c);
    if (it != folder_scan_time_ms_.end()) sum += it->second;
  }
  // A total of 100 with children recorded at 30 and 50 gives 20. Children that reach or exceed the
  // total give no value, which also keeps the unsigned subtraction from wrapping.
  if (sum < *total) return *total - sum;
  return std::nullopt;
}

// Replaces old_ms by new_ms in the node's total and in that of each ancestor, up to the root,
// which is its own parent.
void Snapshot::adjust_scan_time(NodeId id, uint64_t old_ms, uint64_t new_ms) {
  if (old_ms == new_ms) return;
  NodeId n = id;
  for (size_t steps = 0; steps <= nodes_.size() && n < nodes_.size(); ++steps) {
    auto it = folder_scan_time_ms_.find(n);
    // Going from 20 to 50 turns a stored 100 into 130. A missing total, or one below old_ms such
    // as 10, becomes 50 instead of wrapping below zero.
    uint64_t value = (it == folder_scan_time_ms_.end() || it->second < old_ms) ? new_ms : it->second - old_ms + new_ms;
    if (value != 0)
      folder_scan_time_ms_[n] = value;
    else if (it != folder_scan_time_ms_.end())
      folder_scan_time_ms_.erase(it);
    NodeId parent = nodes_[n].parent;
    if (parent == n) break;
    n = parent;
  }
}

// Here ms is the folder's own time without its children; the totals move by its difference from
// the previous own time, taken as 0 when there is none.
void Snapshot::set_folder_scan_time(NodeId id, uint64_t ms) { adjust_scan_time(id, own_scan_time_ms(id).value_or(0), ms); }

}  // namespace qv
