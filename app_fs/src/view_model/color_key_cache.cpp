/*
 * Gives a node a 32-bit colour key, the hash of its class name or of its file extension, depending
 * on the mode. Answers are kept in memos under node and name ids, which mean something only within
 * one snapshot, so a cache must be used with a single snapshot.
 */
#include "app_fs/view_model/color_key_cache.hpp"

#include "fstree/extension_projection.hpp"
#include "fstree/snapshot.hpp"

namespace qv {

ColorKeyCache::ColorKeyCache(ColorMode mode, std::shared_ptr<ClassificationIndexView> index)
    : mode_(mode), index_(mode == ColorMode::Classification ? std::move(index) : nullptr) {}

ColorKeyCache ColorKeyCache::for_snapshot(ColorMode mode, const Snapshot& snapshot) {
  // When no index is to be had, the cache still works, but class keys come out empty.
  return ColorKeyCache(mode, mode == ColorMode::Classification ? snapshot.try_classification_index() : nullptr);
}

std::optional<uint32_t> ColorKeyCache::node_color_key(const Snapshot& snapshot, NodeId id) {
  switch (mode_) {
    case ColorMode::Classification: return class_key(snapshot, id);
    case ColorMode::Extension: return extension_key(snapshot, id);
    default: return std::nullopt;
  }
}

std::optional<uint32_t> ColorKeyCache::extension_key(const Snapshot& snapshot, NodeId id) {
  const NodeRecord& node = snapshot.node(id);
  if (is_folder(node.flags)) return std::nullopt;
  // The memo goes by name id, so nodes sharing a name work out the extension once. Names without
  // an extension are remembered too, as an empty key.
  if (auto it = extension_memo_.find(node.name); it != extension_memo_.end()) return it->second;
  std::string extension = extension_of(snapshot.name_bytes(node.name));
  std::optional<uint32_t> key;
  if (!extension.empty()) key = fnv1a32(extension);
  extension_memo_.emplace(node.name, key);
  return key;
}

std::optional<uint32_t> ColorKeyCache::class_key(const Snapshot& snapshot, NodeId id) {
  if (!index_) return std::nullopt;
  std::optional<uint32_t> result;
  walk_.clear();
  NodeId n = id;
  // The bound ends the walk even if the parent links form a loop.
  for (size_t steps = 0; steps <= snapshot.node_count(); ++steps) {
    if (auto it = class_memo_.find(n); it != class_memo_.end()) {
      result = it->second;
      break;
    }
    walk_.push_back(n);
    if (n < index_->node_count()) {
      // The nearest class wins: if only the grandparent has one, the node and its parent take it
      // over. A number beyond the names ends the walk with no key.
      if (auto number = index_->own_class_number(n)) {
        auto names = index_->class_names();
        if (*number < names.size()) result = fnv1a32(names[*number]);
        break;
      }
    }
    NodeId parent = snapshot.node(n).parent;
    if (parent == n || !snapshot.contains(parent)) break;
    n = parent;
  }
  // All nodes passed share the answer, so a sibling's walk stops at their common parent.
  for (NodeId passed : walk_) class_memo_.emplace(passed, result);
  return result;
}

}  // namespace qv
