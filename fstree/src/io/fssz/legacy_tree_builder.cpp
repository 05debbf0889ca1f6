/*
 * Rebuilds parent links and children lists from records that arrive parent first. The top of the
 * stack of open nodes is the parent of the next record. Adding a record appends it to the table,
 * counts it against that parent, opens it if it announces children, and closes nodes whose count
 * has run out. Children gather in the open node and move to the table when it closes. finish comes
 * last, since it moves the table out.
 */
#include "io/fssz/legacy_tree_builder.hpp"

#include "io/fssz/load_bounds.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <new>
#include <stdexcept>

namespace qv {

namespace {

// Node ids end below kNoNode.
constexpr uint64_t kMaxNodes = kNoNode;

}  // namespace

LegacyTreeBuilder::LegacyTreeBuilder(std::string_view format, uint64_t node_count, uint64_t block_size)
    : format_(format), node_count_(node_count), block_size_(block_size == 0 ? 1 : block_size) {}

Error LegacyTreeBuilder::error(std::string_view what) const { return Error(fmt::format("{} {}", format_, what)); }

// The file size passed as 0 leaves only the fixed base reservation as the cap, so a huge
// node_count alone cannot claim more.
Status LegacyTreeBuilder::reserve(uint64_t max_records) {
  // Up front only what needs no justification; more grows as records arrive.
  const uint64_t n = std::min({node_count_, max_records, kMaxNodes,
                               load_bounds::reservable(node_count_, sizeof(NodeRecord), 0)});
  try {
    table_.nodes.reserve(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    return fail(Error(fmt::format("Reserving {} nodes", format_)).with_cause("memory allocation failed"));
  } catch (const std::length_error&) {
    return fail(Error(fmt::format("Reserving {} nodes", format_)).with_cause("memory allocation failed"));
  }
  return {};
}

void LegacyTreeBuilder::close(OpenNode& node) {
  // The root is left out because records may still join its list after it closes; finish stores
  // that list.
  if (node.id != kRootId && !node.children.empty()) table_.children.emplace(node.id, std::move(node.children));
}

Status LegacyTreeBuilder::add(const LegacyNodeFields& node) {
  const uint64_t i = table_.nodes.size();
  if (i >= kMaxNodes) return fail(Error(fmt::format("Too many {} nodes", format_)));
  const NodeId parent = open_.empty() ? kRootId : open_.back().id;
  bool hidden = false;
  if (i == 0) {
    if (!is_folder(node.flags)) return fail(error("root must be a folder"));
  } else {
    // Each possible parent has a children list only below node_count.
    if (parent >= node_count_) return fail(error("parent ID beyond node_count"));
    const uint32_t parent_flags = table_.nodes[parent].flags;
    if (!is_folder(parent_flags)) return fail(error("file has children"));
    hidden = parent != kRootId && (parent_flags & flag::HIDDEN_NAME);
  }
  const NodeId id = append_legacy_node(table_, node, parent, hidden, block_size_);
  if (i > 0) {
    if (parent == kRootId)
      root_children_.push_back(id);
    else
      open_.back().children.push_back(id);
  }
  // Must run before the new node is pushed, or the node's own count would drop instead of its
  // parent's.
  if (!open_.empty() && open_.back().expected > 0) --open_.back().expected;
  // A node that announces no children would be closed at once.
  if (node.child_count > 0) open_.push_back(OpenNode{id, node.child_count, {}});
  // One record can close several levels. With root(1), a(1), b(0), adding a brings the root to 0
  // beneath the open a; adding b brings a to 0, and both are popped.
  while (!open_.empty() && open_.back().expected == 0) {
    close(open_.back());
    open_.pop_back();
  }
  return {};
}

Result<LoadedNodeTable> LegacyTreeBuilder::finish() && {
  if (table_.nodes.empty()) return fail(error("nodes.bin holds no node"));
  // Nodes whose announced children did not all arrive keep those that did.
  for (OpenNode& node : open_) close(node);
  open_.clear();
  if (!root_children_.empty()) table_.children.emplace(kRootId, std::move(root_children_));
  return std::move(table_);
}

}  // namespace qv
