#include "fssnap/scan_finalisation.hpp"

#include <malloc.h>

#include <algorithm>

#include "fssnap/scan_timing.hpp"
#include "fstree/id_map.hpp"

namespace qv {
namespace {

void mark_root_pending(Snapshot& s) {
  uint32_t& flags = s.node_mut(kRootId).flags;
  bool was_pending = flags & kPendingMask;
  flags |= flag::PENDING;
  if (!was_pending && !is_removed(flags)) s.update_pending_counts(kRootId, true);
}

// Size, file count, newest time and folder count of a folder from its live
// children. An ignored child folder brings its size and files, but is not
// counted among the folders.
void roll_up_folder(Snapshot& s, NodeId folder) {
  uint64_t size = 0;
  int64_t modified = 0;
  uint32_t count = 0;
  uint32_t folders = 0;
  for (NodeId c : s.children(folder)) {
    const NodeRecord& child = s.node(c);
    if (is_removed(child.flags)) continue;
    size += s.allocated_share(c);
    count += child.count;
    modified = std::max(modified, child.modified);
    if (child.flags & flag::FOLDER) {
      const std::string* text = s.error_text(c);
      if (!text || *text != kUserIgnored) {
        uint64_t more = uint64_t{folders} + 1 + s.folder_count(c);
        folders = more > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(more);
      }
    }
  }
  NodeRecord& r = s.node_mut(folder);
  r.size = size;
  r.modified = modified;
  r.count = count;
  if (folders != 0)
    s.folder_counts_mut()[folder] = folders;
  else
    s.folder_counts_mut().erase(folder);
  s.refresh_child_kind_flags(folder, false);
}

}  // namespace

std::vector<NodeId> roll_up_order(const Snapshot& s, const std::vector<NodeId>& touched) {
  IdMap<uint64_t> depth;
  std::vector<NodeId> chain;
  for (NodeId t : touched) {
    if (!s.contains(t) || depth.contains(t)) continue;
    chain.clear();
    uint64_t base = 0;  // depth of the folder just above the chain's top, plus one
    NodeId n = t;
    for (size_t steps = 0; steps <= s.node_count(); ++steps) {
      if (auto known = depth.find(n); known != depth.end()) {
        base = known->second + 1;
        break;
      }
      chain.push_back(n);
      NodeId parent = s.node(n).parent;
      if (parent == n || parent >= s.node_count()) break;
      n = parent;
    }
    // chain runs from the touched folder up; its last element sits at depth `base`.
    for (size_t i = 0; i < chain.size(); ++i) depth[chain[i]] = base + (chain.size() - 1 - i);
  }
  std::vector<std::pair<uint64_t, NodeId>> pairs;
  pairs.reserve(depth.size());
  for (const auto& [id, d] : depth) pairs.emplace_back(d, id);
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second > b.second;
  });
  std::vector<NodeId> order;
  order.reserve(pairs.size());
  for (const auto& [d, id] : pairs) order.push_back(id);
  return order;
}

Status finalise_scan(const SnapshotHandle& handle, const ScanFinalisation& input, ScanTiming& timing) {
  // The scan's threads have ended: what their passing allocations left
  // free on the heap (about 4 MiB after a scan of a million entries: work
  // items, records, scratch lists) goes back to the system before the
  // finalisation allocates its own, which would otherwise come on top.
  ::malloc_trim(0);
  auto gate = MutationGate::lock(handle.mutation_gate());
  if (!gate) return fail(gate.error());
  auto guard = handle.write();
  if (!guard) return fail(guard.error());
  Snapshot& s = **guard;

  if (s.epoch() != input.epoch) {
    mark_root_pending(s);
    return fail("Snapshot replaced during scan");
  }
  for (const ScanScope& scope : input.scopes) {
    if (!scope.full_listing || !s.contains(scope.node)) continue;
    uint32_t& flags = s.node_mut(scope.node).flags;
    flags &= ~flag::COVERAGE_INCOMPLETE;
    if (input.failed) flags |= flag::COVERAGE_INCOMPLETE;
  }
  if (!input.failed)
    for (auto [folder, incomplete] : input.coverage)
      if (incomplete != 0 && s.contains(folder)) s.node_mut(folder).flags |= flag::COVERAGE_INCOMPLETE;

  PhaseGuard phase = timing.start_phase("finalize_locked");
  // A larger name index still being built would otherwise keep its thread
  // and a second index in memory until the next scan grows the pool.
  s.names().finish_index_growth();
  if (!input.is_rescan) {
    s.rebuild_derived_state();
    s.sort_children_by_name();
  } else if (s.has_unsorted_children()) {
    s.sort_children_by_name();
  }
  for (NodeId folder : roll_up_order(s, input.touched))
    if (!(s.flags(folder) & flag::EXPANDED_ARCHIVE)) roll_up_folder(s, folder);
  s.update_derived_state_for(input.touched);
  s.drop_sorted_nodes_cache();
  s.finish_scan_state();
  phase.finish();
  return {};
}

}  // namespace qv
