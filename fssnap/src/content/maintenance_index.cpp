/*
 * Keeps an index of content sources grouped by size and returns, in sorted order, the members of
 * the groups that may have changed since the last run. The dirty set, the logged mutations and the
 * new nodes fill a stack of work; if the index cannot be caught up, the walk starts at the root. A
 * visited node leaves its old size group and joins one again if it is still a content source. The
 * maintenance mutex is held for the whole run, as the index is changed in place.
 */
#include "fssnap/content/maintenance_index.hpp"

#include <algorithm>

#include "fssnap/content/runtime.hpp"
#include "fsutils/error.hpp"

namespace qv {
namespace {

struct Work {
  NodeId node;
  bool subtree;  // the whole subtree below may have changed
  bool refresh;  // a folder's children are to be taken again
};

constexpr uint32_t kGone = flag::REMOVED | flag::INHERITED_EXCLUDED;

}  // namespace

std::vector<NodeId> maintain_content_index(const Snapshot& s) {
  Runtime& runtime = Runtime::of(s);
  std::lock_guard maintenance(runtime.maintenance_mutex());
  std::optional<MaintenanceIndex>& slot = runtime.maintenance_index();
  IdSet invalidated = runtime.take_dirty();

  const uint64_t count = s.node_count();
  std::vector<Work> stack;
  // The last test asks whether the mutation history still reaches back to the index. With the
  // index at revision 10 and 20 mutations made, a history of 10 covers the gap, while one of 5
  // does not and forces a rebuild.
  const bool rebuild = !slot || slot->policy != s.content_policy_revision() || slot->stamp.epoch != s.epoch() ||
                       slot->stamp.revision + s.history_length() < s.mutation_count();
  if (rebuild) {
    invalidated.clear();
    slot.emplace();
    slot->stamp = s.mutation_stamp();
    slot->policy = s.content_policy_revision();
    stack.push_back({kRootId, true, true});
  } else {
    for (const MutationEntry& e : s.mutations_since(slot->stamp.revision))
      stack.push_back({e.node, e.whole_subtree, true});
  }
  MaintenanceIndex& index = *slot;
  for (uint64_t n = index.len; n < count; ++n) invalidated.insert(static_cast<NodeId>(n));
  for (NodeId n : invalidated) stack.push_back({n, false, true});

  IdMap<uint8_t> visited;  // node -> highest visit level
  absl::flat_hash_set<uint64_t> touched_sizes;
  bool every_node = false;
  while (!stack.empty()) {
    const Work w = stack.back();
    stack.pop_back();
    if (w.node >= count) fatal("content maintenance met a node id beyond the node table");
    const uint32_t flags = s.flags(w.node);
    const bool folder = flags & flag::FOLDER;
    auto known_children = index.children.find(w.node);
    // A removed or excluded node takes its whole subtree along, and a folder the index has no
    // children for has to be walked in full once.
    const bool walks = (flags & kGone) || w.subtree || (folder && known_children == index.children.end());
    // Level 2 walks the subtree, 1 takes the children again and 0 looks at the node alone. A node
    // met again is skipped unless the new level is higher: after a visit at 1, a visit at 2 still
    // runs because it must reach further down.
    const uint8_t level = walks ? 2 : w.refresh ? 1 : 0;
    auto [seen, first] = visited.try_emplace(w.node, level);
    if (!first) {
      if (seen->second >= level) continue;
      seen->second = level;
    }

    // Forget the node's old size group.
    if (auto entry = index.entries.find(w.node); entry != index.entries.end()) {
      const uint64_t size = entry->second;
      // The old size counts as touched even if the node does not return to it, since the nodes
      // left in that group have lost a possible partner.
      touched_sizes.insert(size);
      auto group = index.sizes.find(size);
      if (group == index.sizes.end()) fatal("content maintenance index lost a size group");
      group->second.erase(w.node);
      if (group->second.empty()) index.sizes.erase(group);
      index.entries.erase(entry);
    }

    if ((folder || known_children != index.children.end()) && (w.refresh || walks)) {
      std::vector<NodeId> again;
      if (known_children != index.children.end()) {
        again = std::move(known_children->second);
        index.children.erase(known_children);
      }
      // Former and current children are both visited, so that a child that has left the folder is
      // judged again too: formerly {4, 7} and now {7, 9} pushes 4, 7 and 9.
      if (folder && !(flags & kGone)) {
        std::span<const NodeId> now = s.children(w.node);
        again.insert(again.end(), now.begin(), now.end());
        index.children.insert_or_assign(w.node, std::vector<NodeId>(now.begin(), now.end()));
        std::sort(again.begin(), again.end());
        again.erase(std::unique(again.begin(), again.end()), again.end());
      }
      for (NodeId c : again) stack.push_back({c, walks, walks});
    }

    if (s.is_content_source(w.node)) {
      uint64_t size = s.node(w.node).size;
      if (flags & flag::SINGLE_FILE_MEMBER) {
        // A member's size is only known for sure from its evidence.
        std::optional<ContentObservation> o = s.content_observation(w.node);
        if (o) size = o->stamp.logical_size;
        // Without fresh evidence the member's size is uncertain and it could belong to any group,
        // so every indexed node is returned.
        if (!o || o->stale) every_node = true;
      }
      touched_sizes.insert(size);
      index.entries.insert_or_assign(w.node, size);
      index.sizes[size].insert(w.node);
    }
  }

  index.stamp = s.mutation_stamp();
  index.policy = s.content_policy_revision();
  index.len = count;

  std::vector<NodeId> result;
  if (every_node) {
    result.reserve(index.entries.size());
    for (const auto& [node, size] : index.entries) result.push_back(node);
  } else {
    // A touched size may have lost its last node and with it its group. A node is in one group at
    // a time, so the result has no duplicates.
    for (uint64_t size : touched_sizes)
      if (auto group = index.sizes.find(size); group != index.sizes.end())
        result.insert(result.end(), group->second.begin(), group->second.end());
  }
  std::sort(result.begin(), result.end());
  return result;
}

}  // namespace qv
