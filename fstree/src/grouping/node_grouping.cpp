// Resolving group filters and deciding which nodes views and searches keep.
#include "fstree/node_grouping.hpp"

#include <algorithm>

#include "fstree/snapshot.hpp"

namespace qv {

// Tells whether a folder strictly above the node is collapsed. A node that itself carries
// COLLAPSE, is removed or inherits an exclusion counts as not inside, even when a collapsed folder
// encloses it.
bool inside_collapsed_folder(const Snapshot& snapshot, NodeId id) {
  std::span<const NodeRecord> nodes = snapshot.nodes();
  uint32_t f = nodes[id].flags;
  if (f & (flag::COLLAPSE | flag::REMOVED | flag::INHERITED_EXCLUDED)) return false;
  // The stored INSIDE_COLLAPSED mark is used only while the marks are current; otherwise the loop
  // below climbs the parents for the answer.
  if (!snapshot.collapse_marks_stale()) return f & flag::INSIDE_COLLAPSED;
  NodeId n = id;
  // The root is its own parent and ends the climb; the step limit ends it even if parent links
  // form a cycle.
  for (size_t steps = 0; steps <= nodes.size(); ++steps) {
    NodeId parent = nodes[n].parent;
    if (parent == n || parent >= nodes.size()) break;
    n = parent;
    if (nodes[n].flags & flag::COLLAPSE) return true;
  }
  return false;
}

// Gives no grouping for a filter without a group, and also when the index cannot be had right now
// or the class is not listed. For a filter that is present, contains() then rejects every node.
std::optional<NodeGrouping> compute_grouping(const Snapshot& snapshot, const GroupFilter& filter) {
  switch (filter.tag) {
    case GroupFilter::Tag::extension:
      return NodeGrouping(NodeGrouping::ByExtension{snapshot.extension_projection(filter.text)});
    case GroupFilter::Tag::category: {
      std::shared_ptr<ClassificationIndexView> index = snapshot.try_classification_index();
      if (!index) return std::nullopt;
      if (filter.text == "unknown") return NodeGrouping(NodeGrouping::ByCategory{index, NodeGrouping::kUnknownClass});
      std::span<const std::string> names = index->class_names();
      // The binary search needs class_names() in sorted order; the position found is the class
      // number passed to the index.
      auto it = std::lower_bound(names.begin(), names.end(), filter.text);
      if (it == names.end() || *it != filter.text) return std::nullopt;
      auto position = static_cast<size_t>(it - names.begin());
      // 0xFFFF is taken by "unknown": a larger class list cannot be named.
      if (position >= NodeGrouping::kUnknownClass) return std::nullopt;
      return NodeGrouping(NodeGrouping::ByCategory{index, static_cast<uint16_t>(position)});
    }
    case GroupFilter::Tag::none: break;
  }
  return std::nullopt;
}

bool NodeGrouping::contains(const ViewFilter& filter, const Snapshot& snapshot, NodeId id,
                            const std::optional<NodeGrouping>& grouping) {
  const uint32_t f = snapshot.node(id).flags;
  const bool grouped = filter.group_filter.present();
  if (grouped) {
    if (!grouping) return false;
    if (const ByExtension* e = grouping->extension()) {
      if (!e->projection->contains(id)) return false;
    } else if (const ByCategory* c = grouping->category()) {
      if (!c->index->node_has_class(c->class_number, snapshot, id)) return false;
    } else {
      return false;
    }
  }
  if ((f & flag::REMOVED) && !filter.show_removed) return false;
  if ((f & flag::FOLDER) ? !filter.include_folders : !filter.include_files) return false;
  if ((f & kHiddenMask) && !filter.show_hidden) return false;
  // A group filter reaches into collapsed folders, so this test, which may climb to the root,
  // applies to ungrouped views only.
  if (!grouped && !filter.show_collapsed_contents && inside_collapsed_folder(snapshot, id)) return false;
  if (filter.errors_only && !(f & flag::HAS_ERROR)) return false;
  return true;
}

void NodeGrouping::filter_ids(const ViewFilter& filter, const Snapshot& snapshot, std::vector<NodeId>& ids) {
  std::optional<NodeGrouping> grouping;
  // Resolved once for the whole list, so every id is judged against the same projection or index.
  if (filter.group_filter.present()) grouping = compute_grouping(snapshot, filter.group_filter);
  std::erase_if(ids, [&](NodeId id) { return !contains(filter, snapshot, id, grouping); });
}

bool NodeGrouping::group_of(std::span<const NodeRecord> nodes, NodeId id) const {
  const uint32_t f = nodes[id].flags;
  // The projection also holds folders that have matching files below them, so folders must be
  // ruled out here.
  if (const ByExtension* e = extension()) return !(f & flag::FOLDER) && e->projection->contains(id);
  if (const ByCategory* c = category()) {
    if (f & kNotLiveMask) return false;
    return c->index->lookup_class(nodes, id, c->class_number);
  }
  return false;
}

NodeStats NodeGrouping::node_stats(const Snapshot& snapshot, NodeId id) const {
  if (!snapshot.contains(id)) return {};
  const NodeRecord& r = snapshot.node(id);
  if (const ByCategory* c = category()) {
    bool live = !(r.flags & kNotLiveMask);
    // A live node that is itself of the class reports its own full totals. A folder asked about
    // the unknown class is kept off this path and reports only what class_totals holds for that
    // class.
    bool unknown_folder = c->class_number == kUnknownClass && (r.flags & flag::FOLDER);
    if (live && !unknown_folder && c->index->lookup_class(snapshot.nodes(), id, c->class_number))
      return {snapshot.allocated_share(id), r.size, r.count, snapshot.folder_count(id)};
    if (c->index->node_has_class(c->class_number, snapshot, id))
      return c->index->class_totals(id, c->class_number).value_or(NodeStats{});
    return {};
  }
  if (const ByExtension* e = extension()) {
    auto it = e->projection->find(id);
    if (it == e->projection->end()) return {};
    return {it->second.allocated, it->second.logical, it->second.files, it->second.folders};
  }
  return {};
}

}  // namespace qv
