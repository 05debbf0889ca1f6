// The name-to-nodes index, its on-demand extension, and renaming nodes.
#include "fstree/name_nodes.hpp"

#include <algorithm>
#include <mutex>

#include "fstree/snapshot.hpp"
#include "fsutils/unicode.hpp"

namespace qv {
namespace {
// Grows to `needed`, but at least by the current capacity clamped to
// 16..65536 entries, so that small appends do not reallocate every time.
void grow(std::vector<NodeId>& v, size_t needed) {
  if (needed <= v.capacity()) return;
  size_t step = std::clamp<size_t>(v.capacity(), 16, 65536);
  v.reserve(std::max(needed, v.capacity() + step));
}
}  // namespace

size_t NameNodes::heap_bytes() const {
  return (heads_.capacity() + next_.capacity() + prev_.capacity()) * sizeof(NodeId);
}

bool NameNodes::extend(std::span<const NodeRecord> nodes, size_t names, const std::atomic<bool>* cancel) {
  const size_t covered = std::max(names, heads_.size());
  if (heads_.capacity() < covered + kNameRoom / 2) heads_.reserve(covered + kNameRoom);
  if (names > heads_.size()) heads_.resize(names, kEnd);
  size_t first = next_.size();
  if (nodes.size() <= first) return true;
  grow(next_, nodes.size());
  grow(prev_, nodes.size());
  for (size_t id = first; id < nodes.size(); ++id) {
    if ((id & 0xFFF) == 0 && cancel && cancel->load(std::memory_order_relaxed)) return false;
    NameId name = nodes[id].name;
    // A name outside the pool cannot happen in a consistent snapshot; such
    // a node is left unlinked rather than corrupting another list.
    NodeId head = name < heads_.size() ? heads_[name] : kEnd;
    next_.push_back(head);
    prev_.push_back(kEnd);
    if (name >= heads_.size()) continue;
    if (head != kEnd) prev_[head] = static_cast<NodeId>(id);
    heads_[name] = static_cast<NodeId>(id);
  }
  return true;
}

void NameNodes::relink(NodeId id, NameId old_name, NameId new_name, size_t names) {
  if (names > heads_.size()) {
    grow(heads_, names);
    heads_.resize(names, kEnd);
  }
  if (id >= next_.size()) return;
  const NodeId older = next_[id], newer = prev_[id];
  if (newer != kEnd)
    next_[newer] = older;
  else if (old_name < heads_.size() && heads_[old_name] == id)
    heads_[old_name] = older;
  if (older != kEnd) prev_[older] = newer;
  if (new_name >= heads_.size()) {
    // Cannot happen for a name the pool holds; the node stays unlinked.
    next_[id] = prev_[id] = kEnd;
    return;
  }
  const NodeId head = heads_[new_name];
  next_[id] = head;
  prev_[id] = kEnd;
  if (head != kEnd) prev_[head] = id;
  heads_[new_name] = id;
}

namespace {
// A name that a path can hold as one component and a snapshot file can store.
bool is_valid_node_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find_first_of(std::string_view("/\0\n", 3)) != std::string_view::npos) return false;
  if (name.back() == '\r') return false;
  return unicode::is_valid_utf8(name);
}
}  // namespace

Status Snapshot::set_node_name(NodeId id, std::string_view name) {
  if (id >= nodes_.size()) return {};
  if (!is_valid_node_name(name)) return fail("Invalid node name");
  auto interned = names_.intern(name);
  if (!interned) return fail(std::move(interned.error()));
  const NameId new_name = *interned;
  const NameId old_name = nodes_[id].name;
  if (new_name == old_name) return {};
  drop_sorted_nodes_cache();
  if (nodes_[id].flags & flag::FOLDER) classification_.mark(id, ChangeLevel::subtree);
  forget_classification_observation(id);
  {
    std::unique_lock lock(name_nodes_mutex_);
    if (name_nodes_) name_nodes_->relink(id, old_name, new_name, names_.size());
  }
  nodes_[id].name = new_name;
  const NodeId parent = nodes_[id].parent;
  dirty_children_.insert(parent);
  record_mutation(parent);
  return {};
}

Status Snapshot::set_root_path(std::string_view path) {
  // Appended, not interned: interning builds the name index on first use.
  auto appended = names_.append(unicode::to_lossy(path));
  if (!appended) return fail(std::move(appended.error()));
  const NameId old_name = nodes_[kRootId].name;
  root_path_.assign(path);
  drop_sorted_nodes_cache();
  classification_.mark(kRootId, ChangeLevel::subtree);
  {
    std::unique_lock lock(name_nodes_mutex_);
    if (name_nodes_) name_nodes_->relink(kRootId, old_name, *appended, names_.size());
  }
  nodes_[kRootId].name = *appended;
  record_mutation(kRootId, true);
  record_structural_mutation();
  return {};
}

std::optional<NameNodesReader> Snapshot::name_nodes(const std::atomic<bool>* cancel) const {
  // Current, and with room for the names of later renames.
  auto current = [&] {
    return name_nodes_ && name_nodes_->covered_nodes() == nodes_.size() &&
           name_nodes_->covered_names() == names_.size() && name_nodes_->has_name_room();
  };
  {
    std::shared_lock read(name_nodes_mutex_);
    if (current()) return NameNodesReader(std::move(read), *name_nodes_);
  }
  {
    std::unique_lock write(name_nodes_mutex_);
    if (!current()) {
      if (name_nodes_ && (name_nodes_->covered_nodes() > nodes_.size() || name_nodes_->covered_names() > names_.size()))
        name_nodes_.reset();
      if (!name_nodes_) name_nodes_ = std::make_unique<NameNodes>();
      if (!name_nodes_->extend(nodes_, names_.size(), cancel)) return std::nullopt;
    }
  }
  // The index only changes under this mutex while the caller's snapshot
  // read lock keeps the tables still, so another extender in between finds
  // nothing to do: what this thread built is what the reader sees.
  std::shared_lock read(name_nodes_mutex_);
  return NameNodesReader(std::move(read), *name_nodes_);
}

}  // namespace qv
