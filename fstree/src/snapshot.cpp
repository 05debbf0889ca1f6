#include "fstree/snapshot.hpp"

#include <algorithm>

#include "fsutils/unicode.hpp"

namespace qv {

Snapshot::Snapshot(std::string_view root_path) : root_path_(root_path), all_children_unsorted_(true) { init_root(); }

Snapshot::Snapshot(SnapshotParts parts)
    : nodes_(std::move(parts.nodes)),
      names_(std::move(parts.names)),
      children_(std::move(parts.children)),
      errors_(std::move(parts.errors)),
      allocated_sizes_(std::move(parts.allocated_sizes)),
      root_path_(std::move(parts.root_path)),
      disk_info_(std::move(parts.disk_info)) {
  if (nodes_.empty()) init_root();
}

Snapshot::~Snapshot() = default;

void Snapshot::init_root() {
  // The root's name is its path as text, stored with the path's spelling.
  auto name = names_.intern(unicode::to_lossy(root_path_));
  nodes_.push_back(NodeRecord{0, 0, 0, flag::FOLDER, name ? *name : 0, 0});
}

std::string Snapshot::node_name(NodeId id) const {
  std::string_view bytes = node_name_bytes(id);
  if (id == kRootId) return unicode::to_lossy(bytes);
  return std::string(bytes);
}

std::span<const NodeId> Snapshot::children(NodeId id) const {
  auto it = children_.find(id);
  if (it == children_.end()) return {};
  return it->second;
}

const ChildList* Snapshot::children_of(NodeId id) const {
  auto it = children_.find(id);
  return it == children_.end() ? nullptr : &it->second;
}

uint64_t Snapshot::block_size() const {
  if (disk_info_ && disk_info_->allocation_block_size) return *disk_info_->allocation_block_size;
  return 4096;
}

uint64_t Snapshot::rounded_size(uint64_t size) const {
  uint64_t b = block_size();
  if (b == 0) return size;
  uint64_t up = size + b - 1;
  return up - up % b;
}

uint64_t Snapshot::allocated_size(NodeId id) const {
  const NodeRecord& n = nodes_[id];
  if (is_plain_folder(n.flags)) return n.size;
  auto it = allocated_sizes_.find(id);
  if (it != allocated_sizes_.end()) return it->second;
  return rounded_size(n.size);
}

uint64_t Snapshot::allocated_share(NodeId id) const {
  uint64_t a = allocated_size(id);
  if (nodes_[id].flags & flag::HARDLINK) {
    if (const HardlinkMember* m = hardlinks_.member(id)) {
      const HardlinkGroup& g = hardlinks_.group(m->group);
      if (g.link_count >= 2) return a / g.link_count + (g.first == id ? a % g.link_count : 0);
    }
  }
  return a;
}

std::optional<uint64_t> Snapshot::allocation_override(NodeId id) const {
  auto it = allocated_sizes_.find(id);
  if (it == allocated_sizes_.end()) return std::nullopt;
  return it->second;
}

void Snapshot::set_allocation_override(NodeId id, uint64_t allocated) { allocated_sizes_[id] = allocated; }
void Snapshot::clear_allocation_override(NodeId id) { allocated_sizes_.erase(id); }

std::optional<uint64_t> Snapshot::compressed_size(NodeId id) const {
  auto it = compressed_sizes_.find(id);
  if (it == compressed_sizes_.end()) return std::nullopt;
  return it->second;
}

uint32_t Snapshot::folder_count(NodeId id) const {
  if (folder_counts_.empty()) return 0;
  auto it = folder_counts_.find(id);
  return it == folder_counts_.end() ? 0 : it->second;
}

void Snapshot::reserve_children(NodeId parent, size_t more) {
  if (more == 0) return;
  auto it = children_.find(parent);
  if (it == children_.end()) {
    reserved_for_ = parent;
    reserved_count_ = more;
    return;
  }
  ChildList& list = it->second;
  const size_t need = list.size() + more;
  if (need <= list.capacity()) return;
  // Exact for a folder's first chunk (nearly every folder fits in one); a
  // folder listed in many chunks grows geometrically, or each chunk would
  // copy the whole list again.
  list.reserve(list.empty() ? need : std::max(need, list.capacity() + list.capacity() / 2));
}

ChildList& Snapshot::children_for_append(NodeId parent) {
  ChildList& list = children_[parent];
  if (reserved_for_ == parent && list.capacity() == 0) {
    if (NodeId* room = child_slab_.take(reserved_count_))
      list.adopt(room, reserved_count_);
    else
      list.reserve(reserved_count_);
    reserved_for_ = kNoNode;
  }
  if (!all_children_unsorted_ && dirty_memo_ != parent) {
    dirty_children_.insert(parent);
    dirty_memo_ = parent;
  }
  drop_sorted_nodes_cache();
  return list;
}

void Snapshot::add_child(NodeId parent, NodeId child) {
  children_for_append(parent).push_back(child);
  if (parent < nodes_.size() && child < nodes_.size()) {
    NodeRecord& p = nodes_[parent];
    p.flags |= (nodes_[child].flags & flag::FOLDER) ? flag::HAS_FOLDER_CHILD : flag::HAS_FILE_CHILD;
    if (p.flags & flag::INHERITED_EXCLUDED) nodes_[child].flags |= flag::INHERITED_EXCLUDED;
  }
}

void Snapshot::add_children(NodeId parent, NodeId first, size_t count) {
  if (count == 0) return;
  ChildList& list = children_for_append(parent);
  if (list.size() + count > list.capacity())
    list.reserve(std::max(list.size() + count, list.capacity() + list.capacity() / 2));
  for (size_t i = 0; i < count; ++i) list.push_back(static_cast<NodeId>(first + i));
  if (parent >= nodes_.size() || first + count > nodes_.size()) return;
  NodeRecord& p = nodes_[parent];
  const bool excluded = p.flags & flag::INHERITED_EXCLUDED;
  uint32_t kinds = 0;
  for (size_t i = 0; i < count; ++i) {
    NodeRecord& c = nodes_[first + i];
    kinds |= (c.flags & flag::FOLDER) ? flag::HAS_FOLDER_CHILD : flag::HAS_FILE_CHILD;
    if (excluded) c.flags |= flag::INHERITED_EXCLUDED;
  }
  p.flags |= kinds;
}

void Snapshot::increment_folder_counts(NodeId id) {
  NodeId n = id;
  while (n < nodes_.size()) {
    uint32_t& c = folder_counts_[n];
    if (c != 0xFFFFFFFFu) ++c;
    NodeId parent = nodes_[n].parent;
    if (parent == n) break;
    n = parent;
  }
}

void Snapshot::increment_folder_counts(NodeId id, uint32_t count) {
  NodeId n = id;
  while (n < nodes_.size()) {
    uint32_t& c = folder_counts_[n];
    c = count > 0xFFFFFFFFu - c ? 0xFFFFFFFFu : c + count;
    NodeId parent = nodes_[n].parent;
    if (parent == n) break;
    n = parent;
  }
}

void Snapshot::decrement_folder_counts(NodeId id, uint32_t count) {
  NodeId n = id;
  while (n < nodes_.size()) {
    auto it = folder_counts_.find(n);
    if (it != folder_counts_.end()) {
      if (it->second > count)
        it->second -= count;
      else
        folder_counts_.erase(it);
    }
    NodeId parent = nodes_[n].parent;
    if (parent == n) break;
    n = parent;
  }
}

NodeId Snapshot::add_folder_node(NameId name, NodeId parent, uint32_t flags) {
  NodeId id = static_cast<NodeId>(nodes_.size());
  nodes_.push_back(NodeRecord{0, 0, parent, (flags & ~flag::HARDLINK) | flag::FOLDER, name, 0});
  add_child(parent, id);
  if (parent < nodes_.size()) increment_folder_counts(parent);
  return id;
}

NodeId Snapshot::add_folder_chain(NodeId parent, std::span<const NameId> names, std::span<const uint32_t> flags) {
  if (names.empty() || names.size() != flags.size()) fatal("add_folder_chain needs one flag word per name");
  const NodeId first = static_cast<NodeId>(nodes_.size());
  NodeId above = parent;
  for (size_t i = 0; i < names.size(); ++i) {
    const NodeId id = static_cast<NodeId>(nodes_.size());
    nodes_.push_back(NodeRecord{0, 0, above, (flags[i] & ~flag::HARDLINK) | flag::FOLDER, names[i], 0});
    add_child(above, id);
    above = id;
  }
  // Every folder of the chain has the ones after it below it.
  const uint32_t n = static_cast<uint32_t>(std::min<size_t>(names.size(), 0xFFFFFFFFu));
  for (uint32_t i = 0; i + 1 < n; ++i) folder_counts_[first + i] = n - 1 - i;
  if (parent < first) increment_folder_counts(parent, n);
  return first;
}

void Snapshot::add_to_ancestors_size(NodeId from_parent, uint64_t contribution) {
  if (contribution == 0) return;
  NodeId n = from_parent;
  while (n < nodes_.size()) {
    NodeRecord& r = nodes_[n];
    // An expanded archive keeps its own allocated size: nothing passes it.
    if (r.flags & flag::EXPANDED_ARCHIVE) return;
    r.size += contribution;
    if (r.parent == n) break;
    n = r.parent;
  }
}

void Snapshot::shift_live_share(NodeId id, __int128 delta) {
  if (delta == 0 || id >= nodes_.size()) return;
  // A node below a removed one counts nowhere.
  std::vector<NodeId> chain;
  for (NodeId n = id; chain.size() <= nodes_.size();) {
    if (is_removed(nodes_[n].flags)) return;
    NodeId parent = nodes_[n].parent;
    if (parent == n || parent >= nodes_.size()) break;
    chain.push_back(parent);
    n = parent;
  }
  for (NodeId n : chain) {
    NodeRecord& r = nodes_[n];
    if (r.flags & flag::EXPANDED_ARCHIVE) return;
    __int128 v = static_cast<__int128>(r.size) + delta;
    r.size = v < 0 ? 0 : static_cast<uint64_t>(v);
  }
}

void Snapshot::raise_ancestor_times(NodeId from_parent, int64_t modified) {
  if (modified <= 0) return;
  NodeId n = from_parent;
  while (n < nodes_.size()) {
    NodeRecord& r = nodes_[n];
    if (r.modified >= modified) return;
    r.modified = modified;
    if (r.parent == n) break;
    n = r.parent;
  }
}

NodeId Snapshot::push_scanned_file(NameId name, NodeId parent, uint64_t size, int64_t modified, uint32_t flags,
                                   bool hardlink_candidate, uint64_t link_count, uint64_t allocated) {
  NodeId id = static_cast<NodeId>(nodes_.size());
  nodes_.push_back(NodeRecord{size, modified, parent, flags & ~flag::HARDLINK, name, 1});
  if (link_count >= 2 && hardlink_candidate) set_hardlink(id, link_count);
  if (allocated != rounded_size(size)) allocated_sizes_[id] = allocated;
  add_child(parent, id);
  return id;
}

NodeId Snapshot::push_scanned_files(NodeId parent, std::span<const ScannedFile> files) {
  const NodeId first = static_cast<NodeId>(nodes_.size());
  nodes_.reserve(nodes_.size() + files.size());
  for (const ScannedFile& f : files)
    nodes_.push_back(NodeRecord{f.size, f.modified, parent, f.flags & ~flag::HARDLINK, f.name, 1});
  for (size_t i = 0; i < files.size(); ++i) {
    const ScannedFile& f = files[i];
    const NodeId id = static_cast<NodeId>(first + i);
    if (f.link_count >= 2 && f.hardlink_candidate) set_hardlink(id, f.link_count);
    if (f.allocated != rounded_size(f.size)) allocated_sizes_[id] = f.allocated;
  }
  add_children(parent, first, files.size());
  return first;
}

NodeId Snapshot::add_folder_nodes(NodeId parent, std::span<const NameId> names, std::span<const uint32_t> flags) {
  if (names.size() != flags.size()) fatal("add_folder_nodes needs one flag word per name");
  const NodeId first = static_cast<NodeId>(nodes_.size());
  nodes_.reserve(nodes_.size() + names.size());
  for (size_t i = 0; i < names.size(); ++i)
    nodes_.push_back(NodeRecord{0, 0, parent, (flags[i] & ~flag::HARDLINK) | flag::FOLDER, names[i], 0});
  add_children(parent, first, names.size());
  if (!names.empty() && parent < first)
    increment_folder_counts(parent, static_cast<uint32_t>(std::min<size_t>(names.size(), 0xFFFFFFFFu)));
  return first;
}

NodeId Snapshot::add_file_node(NameId name, NodeId parent, uint64_t size, int64_t modified, uint32_t flags,
                               bool hardlink_candidate, uint64_t link_count, std::optional<uint64_t> allocated) {
  NodeId id = static_cast<NodeId>(nodes_.size());
  nodes_.push_back(NodeRecord{size, modified, parent, flags & ~flag::HARDLINK, name, 1});
  bool member = false;
  if (link_count >= 2 && hardlink_candidate) {
    set_hardlink(id, link_count);
    member = true;
  }
  uint64_t rounded = rounded_size(size);
  uint64_t bytes = rounded;
  if (allocated) {
    if (*allocated != rounded) allocated_sizes_[id] = *allocated;
    bytes = *allocated;
  }
  add_child(parent, id);
  add_to_ancestors_size(parent, member ? allocated_share(id) : bytes);
  for (NodeId n = parent; n < nodes_.size();) {
    ++nodes_[n].count;
    if (nodes_[n].parent == n) break;
    n = nodes_[n].parent;
  }
  raise_ancestor_times(parent, modified);
  return id;
}

NodeId Snapshot::add_failed_node(NameId name, NodeId parent, std::string error, bool is_file, uint32_t flags) {
  NodeId id = static_cast<NodeId>(nodes_.size());
  if (is_file) {
    nodes_.push_back(NodeRecord{0, 0, parent, flags, name, 1});
    set_error(id, std::move(error));
    add_child(parent, id);
    for (NodeId n = parent; n < nodes_.size();) {
      ++nodes_[n].count;
      if (nodes_[n].parent == n) break;
      n = nodes_[n].parent;
    }
  } else {
    nodes_.push_back(NodeRecord{0, 0, parent, flags | flag::FOLDER, name, 0});
    set_error(id, std::move(error));
    add_child(parent, id);
    if (parent < nodes_.size()) increment_folder_counts(parent);
  }
  return id;
}

void Snapshot::recompute_subtree_totals(NodeId start) {
  std::vector<NodeId> folders;
  std::vector<NodeId> stack{start};
  while (!stack.empty()) {
    NodeId n = stack.back();
    stack.pop_back();
    if (n >= nodes_.size() || !is_live_folder(nodes_[n].flags)) continue;
    folders.push_back(n);
    for (NodeId c : children(n)) stack.push_back(c);
  }
  // Reverse pre-order: every folder after all folders below it.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    NodeRecord& r = nodes_[*it];
    if (r.flags & flag::EXPANDED_ARCHIVE) continue;
    uint64_t sum = 0;
    for (NodeId c : children(*it))
      if (!is_removed(nodes_[c].flags)) sum += allocated_share(c);
    r.size = sum;
  }
}

void Snapshot::bind_archive_member(NodeId id, ArchiveMemberBinding binding) {
  archive_containers_.insert(binding.container);
  archive_bindings_[id] = std::move(binding);
}

const ArchiveMemberBinding* Snapshot::archive_member_binding(NodeId id) const {
  auto it = archive_bindings_.find(id);
  return it == archive_bindings_.end() ? nullptr : &it->second;
}

void Snapshot::drop_sorted_nodes_cache() {
  if (!has_sorted_nodes_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(sorted_nodes_mutex_);
  sorted_nodes_.reset();
  has_sorted_nodes_.store(false, std::memory_order_release);
}

std::shared_ptr<const LowercasedPool> Snapshot::lowercased_pool() const {
  std::lock_guard lock(lowercased_mutex_);
  lowercased_ = LowercasedPool::extend(lowercased_, names_);
  return lowercased_;
}

bool is_same_or_descendant(std::span<const NodeRecord> nodes, NodeId ancestor, NodeId id) {
  NodeId n = id;
  // Bounded by the table size: a corrupt chain cannot loop for ever.
  for (size_t steps = 0; steps <= nodes.size() && n < nodes.size(); ++steps) {
    if (n == ancestor) return true;
    NodeId parent = nodes[n].parent;
    if (parent == n) return false;
    n = parent;
  }
  return false;
}

void retain_ids_not_in_set(std::vector<NodeId>& ids, const IdSet& set) {
  std::erase_if(ids, [&](NodeId id) { return set.contains(id); });
}

}  // namespace qv
