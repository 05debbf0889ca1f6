#pragma once
// The tree side of the tree and list view: which children a node shows and
// in which order, whether a row has an expansion control, a row's parent,
// the rows of the expanded tree (flattened without recursion), revealing a
// node by expanding its ancestors, expanding or collapsing a whole shown
// subtree, and the rows visible below a node (type-ahead candidates).
//
// The interface thread, or a worker over a frame of its own; the frame
// holds the snapshots' read locks. A key whose
// slot names no frame snapshot, and the empty key, name nothing: no
// children, no parent.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "app_fs/tree_table/flat_row.hpp"
#include "app_fs/tree_table/flatten_rows.hpp"
#include "app_fs/tree_table/tree_row_source.hpp"
#include "app_fs/tree_table/tree_table_state.hpp"
#include "app_fs/view_model/recycled_buffers.hpp"
#include "app_fs/view_model/view_frame.hpp"
#include "fstree/sort_key.hpp"

namespace qv {

using TreeState = TreeTableState<NodeKey, NodeKeyHash>;

// The frame's children filter: its group filter and switches; package
// contents shown with a group filter or the package switch; removed nodes never.
ViewFilter children_filter(const ViewInputs& inputs);
// The sort key of the frame's sort column and its direction.
SortKey frame_sort_key(const ViewInputs& inputs);
SortDirection frame_sort_direction(const ViewInputs& inputs);

// The node's children as the view shows them, in display order.
std::vector<NodeKey> view_children(const ViewFrame& frame, NodeKey key);

// With a group filter (and a grouping for it), at least 2 ids and the size,
// files or folders key: orders `ids` by their totals inside the group,
// stable, in the direction. Otherwise nothing moves.
void regroup_sort_ids(const Snapshot& snapshot, const ViewFilter& filter, std::vector<NodeId>& ids, SortKey key,
                      SortDirection direction);

// Whether the row gets an expansion control: some shown child that is a
// folder, or any shown child while files are shown. A file that is not an
// expanded archive answers from its flags alone.
bool has_visible_children(const ViewFrame& frame, NodeKey key);

// The parent row: none for a root, an id outside the node table or a slot
// the frame does not have.
std::optional<NodeKey> parent_key(const ViewFrame& frame, NodeKey key);
// Where the key, else its nearest ancestor in `rows`, is: one pass over
// the rows, side by side (still longer than a frame over ten million rows:
// the threads that build or search rows do it).
std::optional<std::pair<NodeKey, size_t>> nearest_shown_row(const ViewFrame& frame, const std::vector<NodeKey>& rows,
                                                             NodeKey key);
// The same over a chain made already (focus_chain: a key, then its
// ancestors nearest first): the row of the chain's first key in `rows`.
std::optional<std::pair<NodeKey, size_t>> first_listed_row(const std::vector<NodeKey>& rows,
                                                           const std::vector<NodeKey>& chain);

// The tree table's row source over the frame (roots expanded by default).
class FrameRowSource final : public TreeRowSource<NodeKey> {
 public:
  explicit FrameRowSource(const ViewFrame& frame) : frame_(frame) {}
  bool has_children(const NodeKey& key) const override { return has_visible_children(frame_, key); }
  void append_children(const NodeKey& key, std::vector<NodeKey>& out) const override;
  std::optional<NodeKey> parent(const NodeKey& key) const override { return parent_key(frame_, key); }
  uint8_t default_expanded(const NodeKey& key) const override { return key.node == kRootId ? 1 : 0; }

 private:
  const ViewFrame& frame_;
};

// Storage of replaced tree rows kept for the next build (a worker's own;
// see recycled_buffers.hpp). share() hands the rows out shared: when the
// last reference goes, both the row records and the keys come back here.
struct TreeRowStorage {
  std::shared_ptr<RecycledBuffers<FlatRow<NodeKey>>> rows = std::make_shared<RecycledBuffers<FlatRow<NodeKey>>>();
  std::shared_ptr<RecycledBuffers<NodeKey>> keys = std::make_shared<RecycledBuffers<NodeKey>>();
  std::shared_ptr<RecycledBuffers<uint32_t>> scratch = std::make_shared<RecycledBuffers<uint32_t>>();

  std::shared_ptr<const FlatRows<NodeKey>> share(FlatRows<NodeKey>&& rows) const;
};

// The rows of the expanded tree below the frame's roots, in pre-order.
// Expanded subtrees of more than a few thousand files are flattened side by
// side on the oneTBB pool (the call returns when all are done). With a
// cancel flag (workers) the walk stops once it is set; the rows are then
// incomplete. With `storage` the rows and keys fill its spare storage, and
// the keys are shared through it. `expanding`: frame roots whose expand-all
// (expand_subtree_in with 1) is meanwhile applied to a copy of the state's
// map: the rows are those of the map it leaves.
FlatRows<NodeKey> build_tree_rows(const ViewFrame& frame, const TreeState& state,
                                  const std::atomic<bool>* cancel = nullptr, const TreeRowStorage* storage = nullptr,
                                  std::span<const NodeKey> expanding = {});

// The rows `old` put into the frame's order, when they were built over the
// frame's filter, roots and snapshot stamps in another order: each shown
// folder's children are sorted again and moved with their subtrees, with
// no children lookups, filtering or expansion questions per row (name
// ascending takes the stored children lists that are in name order). None
// when `old` does not fit the state's expansion map (a row expanded in one
// and not in the other) or is not tree rows, or once `cancel` is set; the
// caller then builds them afresh. Uses the oneTBB pool; `storage` as for
// build_tree_rows.
std::optional<FlatRows<NodeKey>> reorder_tree_rows(const ViewFrame& frame, const TreeState& state,
                                                   const FlatRows<NodeKey>& old,
                                                   const std::atomic<bool>* cancel = nullptr,
                                                   const TreeRowStorage* storage = nullptr);

// Expands the node and every ancestor (same slot); stops at the root, at an
// id outside the table or a slot the frame does not have.
void reveal_node_in_tree(const ViewFrame& frame, TreeState& state, NodeKey key);

// Sets `value` on the node and on every shown folder below it (nodes the
// filters hide keep theirs). Walks with an explicit stack; grows with the
// subtree (large trees go through the TreeRowsWorker).
void expand_subtree_rows(const ViewFrame& frame, TreeState& state, NodeKey key, uint8_t value);
// The same on a map of the caller's own (a worker's copy), large subtrees
// walked side by side on the oneTBB pool; stops early, leaving the map
// partly set, once `cancel` is set.
void expand_subtree_in(const ViewFrame& frame, TreeState::ExpandedMap& expanded, NodeKey key, uint8_t value,
                       const std::atomic<bool>* cancel = nullptr);

// Appends the rows the tree shows below the node with the expansion map
// (a key absent from the map is collapsed here), depth first.
void collect_visible_rows(const ViewFrame& frame, const TreeState::ExpandedMap& expanded, NodeKey key,
                          std::vector<NodeKey>& out);
// The same rows handed to `visit` in turn until it answers false; false
// then. Grows with the expanded part below the node.
bool visit_visible_rows(const ViewFrame& frame, const TreeState::ExpandedMap& expanded, NodeKey key,
                        const std::function<bool(NodeKey)>& visit);

}  // namespace qv
