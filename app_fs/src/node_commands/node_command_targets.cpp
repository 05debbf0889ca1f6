/*
 * Works out which nodes a command acts on when one node is clicked while include and exclude marks
 * exist. A click on a node not itself marked included gives that node alone. Otherwise the marks
 * are first reduced to their topmost inclusions, and those are then walked down until each subtree
 * put out holds no opposite mark. The summary of such a target list is kept in a cache owned by
 * the caller and reused while the selection, the data revision and the snapshots stay the same.
 */
#include "app_fs/node_commands/node_command_targets.hpp"

#include <algorithm>
#include <tuple>

#include "absl/container/flat_hash_map.h"
#include "fstree/snapshot.hpp"

namespace qv {

namespace {

void sort_keys(std::vector<NodeKey>& keys) {
  std::sort(keys.begin(), keys.end(), [](NodeKey a, NodeKey b) {
    return std::tie(a.source, a.node) < std::tie(b.source, b.node);
  });
  // std::unique drops only equal neighbours, so it relies on the sort above.
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}

// What lies strictly below a node: an included mark, an excluded mark.
struct Below {
  bool include = false;
  bool exclude = false;
};
using BelowMap = absl::flat_hash_map<NodeKey, Below, NodeKeyHash>;

// Walks from each shown mark up to the root and flags the ancestors on the way with the kind of
// mark, so a later lookup tells whether a subtree is mixed without going down into it. The marked
// node itself gets no flag from its own mark.
BelowMap marks_below(const SelectionMarks& marks, const SourceNodeLookup& shown) {
  BelowMap out;
  for (const auto& [key, mark] : marks.marks()) {
    auto link = shown.find(key);
    if (!link || key.node == kRootId) continue;
    NodeKey up{link->parent, key.source};
    while (true) {
      // An insert into a flat_hash_map may move its values, so this reference must not be kept
      // past the next out[up].
      Below& b = out[up];
      (mark ? b.include : b.exclude) = true;
      if (up.node == kRootId) break;
      auto next = shown.find(up);
      if (!next) break;
      up.node = next->parent;
    }
  }
  return out;
}

FileCommandSummary summarize(const SourceNodeLookup& shown, const std::vector<NodeKey>& targets) {
  FileCommandSummary s;
  s.no_targets = targets.empty();
  for (NodeKey k : targets) {
    s.has_root = s.has_root || k.node == kRootId;
    // An unresolved place is counted as outside, like not_inside.
    if (node_inside_archive(shown, k) == ArchivePlace::inside)
      s.any_inside_archive = true;
    else
      s.any_outside_archive = true;
  }
  return s;
}

}  // namespace

// Only ancestors are tested: the node of an expanded archive is not inside itself. The flag is
// tested before the root stop, so an expanded root counts for the nodes below it.
ArchivePlace node_inside_archive(const SourceNodeLookup& shown, NodeKey key) {
  if (key.is_empty() || !shown.snapshot_of(key.source)) return ArchivePlace::unresolved;
  if (key.node == kRootId) return ArchivePlace::not_inside;
  auto link = shown.find(key);
  if (!link) return ArchivePlace::unresolved;
  NodeKey up{link->parent, key.source};
  while (true) {
    auto l = shown.find(up);
    if (!l) return ArchivePlace::unresolved;
    if (l->flags & flag::EXPANDED_ARCHIVE) return ArchivePlace::inside;
    if (up.node == kRootId) return ArchivePlace::not_inside;
    up.node = l->parent;
  }
}

bool clicked_is_selected(const SelectionMarks& marks, NodeKey clicked) {
  return marks.own_mark(clicked) == kMarkIncluded;
}

std::vector<NodeKey> collect_selected_nodes(const SelectionState& selection, const SourceNodeLookup& shown,
                                            NodeKey clicked) {
  const SelectionMarks& marks = *selection.marks;
  if (!clicked_is_selected(marks, clicked)) return {clicked};
  std::vector<NodeKey> out;
  for (const auto& [key, mark] : marks.marks()) {
    if (mark != 1) continue;
    auto link = shown.find(key);
    bool root = true;
    if (link && key.node != kRootId) {
      NodeKey up{link->parent, key.source};
      while (true) {
        auto own = marks.own_mark(up);
        // Only an included ancestor makes the mark redundant; an excluded one is passed over. With
        // A included, A/B excluded and A/B/C included, C is no root, because the walk goes past B
        // and reaches A.
        if (own && *own != 0) {
          root = false;
          break;
        }
        if (up.node == kRootId) break;
        auto l = shown.find(up);
        if (!l) break;
        up.node = l->parent;
      }
    }
    if (root) out.push_back(key);
  }
  sort_keys(out);
  return out;
}

std::vector<NodeKey> node_command_targets(const SelectionState& selection, const SourceNodeLookup& shown,
                                          NodeKey clicked) {
  const SelectionMarks& marks = *selection.marks;
  if (!clicked_is_selected(marks, clicked)) return {clicked};
  const BelowMap below = marks_below(marks, shown);
  std::vector<NodeKey> pending = collect_selected_nodes(selection, shown, clicked);
  std::vector<NodeKey> out;
  while (!pending.empty()) {
    const NodeKey key = pending.back();
    pending.pop_back();
    if (key.is_empty()) continue;
    const Snapshot* s = shown.snapshot_of(key.source);
    // The bounds test must come before flags(), since a mark may name a node that the snapshot
    // does not hold.
    if (!s || key.node >= s->node_count() || is_removed(s->flags(key.node))) continue;
    const uint8_t m = marks.effective_mark(key, shown);
    auto b = below.find(key);
    const bool mixed = b != below.end() && (m ? b->second.exclude : b->second.include);
    // A mixed node is replaced by its children. With A included, its child B excluded and B/C
    // included, A splits into its children, B is opened because of the inclusion below it, and the
    // result is C plus the other children of A.
    if (!mixed) {
      if (m) out.push_back(key);
      continue;
    }
    for (NodeId child : s->children(key.node)) pending.push_back(NodeKey{child, key.source});
  }
  // The stack yields nodes in walk order, so sorting makes the result independent of it.
  sort_keys(out);
  return out;
}

FileCommandSummary file_command_summary(const SelectionState& selection, uint64_t data_revision,
                                        std::span<const SourceSnapshot> sources, NodeKey clicked,
                                        FileCommandSummaryCache& cache) {
  SourceNodeLookup shown(sources);
  // A single clicked node is summarized directly and neither reads nor replaces the cached
  // summary.
  if (!clicked_is_selected(*selection.marks, clicked)) return summarize(shown, {clicked});
  FileCommandSummaryCache::Key key{selection.revision, data_revision, {}};
  for (const SourceSnapshot& s : sources)
    if (s.snapshot)
      key.sources.emplace_back(s.source, s.snapshot->epoch(), s.snapshot->mutation_count(), s.snapshot->node_count());
  // Sorted so that the same snapshots listed in another order still match the cached key.
  std::sort(key.sources.begin(), key.sources.end());
  if (cache.key && *cache.key == key) return cache.summary;
  cache.summary = summarize(shown, node_command_targets(selection, shown, clicked));
  // Stored after the summary, so an exception during the walk leaves the old key beside its old
  // summary.
  cache.key = std::move(key);
  ++cache.computed;
  return cache.summary;
}

}  // namespace qv
