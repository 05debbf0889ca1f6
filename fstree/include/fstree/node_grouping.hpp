#pragma once
// NodeGrouping: a GroupFilter resolved against one snapshot: a category of
// its classification index, or the projection of one file extension. Views
// ask it which nodes they show (contains, filter_ids); searches ask it
// which matches are members of the group (group_of).
//
// Everything here runs under the caller's read lock of the snapshot, on any
// thread. A resolved grouping holds shared references only, so it stays
// usable after the snapshot's caches move on.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "fstree/node_stats.hpp"
#include "fstree/classification_state.hpp"
#include "fstree/extension_projection.hpp"
#include "fstree/group_filter.hpp"
#include "fstree/node.hpp"
#include "fstree/view_filter.hpp"

namespace qv {

class Snapshot;

class NodeGrouping {
 public:
  // The class number of nodes of no category (the category name "unknown").
  static constexpr uint16_t kUnknownClass = 0xFFFF;

  struct ByCategory {
    std::shared_ptr<ClassificationIndexView> index;
    uint16_t class_number = 0;
  };
  struct ByExtension {
    std::shared_ptr<const ExtensionProjection> projection;
  };

  explicit NodeGrouping(ByCategory category) : category_(std::move(category)) {}
  explicit NodeGrouping(ByExtension extension) : extension_(std::move(extension)) {}

  const ByCategory* category() const { return category_.index ? &category_ : nullptr; }
  const ByExtension* extension() const { return extension_.projection ? &extension_ : nullptr; }

  // Whether a view with `filter` shows the node. With a group filter and no
  // resolved grouping the answer is false. Removed nodes only with show
  // removed; files and folders as included; hidden nodes only with show
  // hidden (the root too); without a group filter and without show
  // collapsed contents, nothing inside a collapsed folder; with errors
  // only, nodes with HAS_ERROR.
  static bool contains(const ViewFilter& filter, const Snapshot& snapshot, NodeId id,
                       const std::optional<NodeGrouping>& grouping);
  // Resolves the view's group filter (when it has one) and removes from
  // `ids` every node contains() rejects, keeping the others' order. An
  // unresolvable category removes every node.
  static void filter_ids(const ViewFilter& filter, const Snapshot& snapshot, std::vector<NodeId>& ids);
  // Membership of a search match: by extension, files with an entry (never
  // folders); by category, the index's class test, never for removed or
  // excluded nodes.
  bool group_of(std::span<const NodeRecord> nodes, NodeId id) const;
  // Totals of the node within this grouping. By category: the node's own
  // share, size, count and folder count when its nearest classified node
  // carries the class (a folder never counts as "unknown" itself), else
  // the totals the index keeps for the node and class; by extension: the
  // node's projection entry. All zeros otherwise.
  NodeStats node_stats(const Snapshot& snapshot, NodeId id) const;

 private:
  ByCategory category_;
  ByExtension extension_;
};

// Resolves a present filter (category or extension). An extension always
// resolves (through the snapshot's projection cache). A category resolves
// when the snapshot has a current classification index and the name is
// "unknown" or one of the index's class names; otherwise none.
std::optional<NodeGrouping> compute_grouping(const Snapshot& snapshot, const GroupFilter& filter);

// Whether the node lies inside a collapsed folder: never for nodes with
// COLLAPSE, REMOVED or INHERITED_EXCLUDED; otherwise an ancestor with
// COLLAPSE while the snapshot's collapse marks are stale, else the node's
// own INSIDE_COLLAPSED.
bool inside_collapsed_folder(const Snapshot& snapshot, NodeId id);

}  // namespace qv
