// Export of subtrees into node lists and their paste below a folder of the
// same or another snapshot, with every total kept exact, and the room an
// edit needs made beforehand.
#include <algorithm>

#include "fstree/snapshot.hpp"
#include "fstree/transferable_subtree.hpp"

namespace qv {
namespace {
// Nodes whose classification observation does not travel: folders, links,
// excluded and removed nodes.
constexpr uint32_t kStructural = flag::FOLDER | flag::SYMLINK | flag::INHERITED_EXCLUDED | flag::REMOVED;

const std::vector<ExportedNode> kNoNodes;

// Entries a hash table takes before its next insert grows it (the
// table's maximum load is 7/8). Slots of erased entries are not seen from
// outside: a table with many of them may still rehash in place earlier.
template <class Table>
size_t entries_before_growth(const Table& table) {
  const size_t growth = table.capacity() - table.capacity() / 8;
  return growth > table.size() ? growth - table.size() : 0;
}
}  // namespace

const std::vector<ExportedNode>& TransferableSubtree::nodes() const {
  if (const auto* w = std::get_if<WithNames>(&form)) return w->nodes;
  if (const auto* p = std::get_if<SamePool>(&form)) return p->nodes;
  return kNoNodes;
}

TransferableSubtree Snapshot::export_nodes(NodeId root, bool same_pool) const {
  std::vector<ExportedNode> list;
  IdMap<uint32_t> containers;  // expanded archive node -> its position
  std::vector<std::pair<NodeId, uint64_t>> stack{{root, 0}};
  while (!stack.empty()) {
    auto [id, parent_position] = stack.back();
    stack.pop_back();
    const NodeRecord& r = nodes_[id];
    if (r.flags & flag::REMOVED) continue;  // with its whole subtree
    const auto position = static_cast<uint32_t>(list.size());
    ExportedNode e;
    e.hardlink = hardlink_group_of(id);
    if (!is_plain_folder(r.flags)) e.allocated = allocated_size(id);
    if (same_pool)
      e.name_id = id == kRootId ? 0 : r.name;  // 0 stands for the root's name
    else
      e.name = std::string(node_name_bytes(id));
    if (const std::string* error = error_text(id)) e.error = *error;
    e.content = content_observation(id);
    if (!(r.flags & kStructural)) {
      auto it = classification_observations_.find(id);
      if (it != classification_observations_.end() && it->second.size == r.size && it->second.modified == r.modified)
        e.classification = it->second;
    }
    if ((r.flags & flag::FOLDER) && (r.flags & flag::EXPANDED_ARCHIVE)) containers[id] = position;
    if (const ArchiveMemberBinding* b = archive_member_binding(id)) {
      auto c = containers.find(b->container);
      if (c != containers.end()) e.member_binding = ExportedMemberBinding{b->member_path, b->entry_index, b->occurrence, c->second};
    }
    if (const SkippedDirectory* skip = skipped_directory(id)) e.skip = *skip;
    e.parent = parent_position;
    e.size = r.size;
    e.modified = r.modified;
    e.flags = r.flags & kExportedFlags;
    e.is_folder = r.flags & flag::FOLDER;
    e.hashing_rule = static_cast<uint8_t>(hashing_rule(id));
    list.push_back(std::move(e));
    std::span<const NodeId> kids = children(id);
    for (size_t i = kids.size(); i-- > 0;) stack.push_back({kids[i], position});
  }
  if (list.empty()) return {TransferableSubtree::Nothing{}};
  if (same_pool) return {TransferableSubtree::SamePool{epoch(), std::move(list)}};
  if (root == kRootId) list[0].name = root_display_name();
  return {TransferableSubtree::WithNames{std::move(list)}};
}

TransferableSubtree Snapshot::export_subtree(NodeId id) const { return export_nodes(id, false); }
TransferableSubtree Snapshot::export_subtree_same_pool(NodeId id) const { return export_nodes(id, true); }

std::optional<NodeId> Snapshot::paste_list(NodeId target, std::span<const ExportedNode> list, bool same_pool) {
  if (list.empty()) return std::nullopt;
  std::vector<NodeId> ids;
  ids.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const ExportedNode& e = list[i];
    if (i > 0 && e.parent >= i) return std::nullopt;
    const NodeId parent = i == 0 ? target : ids[e.parent];

    NameId name;
    if (same_pool && e.name_id != 0) {
      if (e.name_id >= names_.size()) return std::nullopt;
      name = e.name_id;
    } else {
      // Name id 0 is the source root's name, the root path: the pasted
      // folder is named after the path's last component instead.
      const std::string root_name = same_pool ? root_display_name() : std::string();
      auto interned = names_.intern(same_pool ? std::string_view(root_name) : std::string_view(e.name));
      if (!interned) return std::nullopt;
      name = *interned;
    }

    const uint32_t flags = e.flags & kPastedFlags;
    NodeId id;
    if (e.is_folder && (flags & flag::EXPANDED_ARCHIVE)) {
      // An expanded archive keeps the size of the archive file; its members
      // add nothing to it or above it.
      id = add_folder_node(name, parent, flags);
      nodes_[id].size = e.size;
      uint64_t allocated = e.allocated.value_or(e.size);
      if (allocated != rounded_size(e.size)) allocated_sizes_[id] = allocated;
      add_to_ancestors_size(parent, allocated);
      // The archive file's own time travels with it, as any file's does.
      nodes_[id].modified = e.modified;
      raise_ancestor_times(parent, e.modified);
    } else if (e.is_folder) {
      id = add_folder_node(name, parent, flags);
    } else {
      id = add_file_node(name, parent, e.size, e.modified, flags, e.hardlink.has_value(), e.hardlink.value_or(1),
                         e.allocated);
    }

    if (e.error) {
      set_error(id, *e.error);
      // An ignored folder does not count among its ancestors' folders.
      if (e.is_folder && *e.error == kUserIgnored) decrement_folder_counts(parent, 1);
    }
    if (e.skip) mark_skipped(id, *e.skip);
    if (e.content) set_content_observation(id, *e.content);
    if (e.classification) classification_observations_[id] = *e.classification;
    set_content_state(id, static_cast<HashingRule>(e.hashing_rule));
    if (e.member_binding) {
      if (e.member_binding->container >= i) return std::nullopt;
      bind_archive_member(id, ArchiveMemberBinding{e.member_binding->member_path, e.member_binding->entry_index,
                                                   e.member_binding->occurrence, ids[e.member_binding->container]});
    }
    ids.push_back(id);
  }
  return ids[0];
}

std::optional<NodeId> Snapshot::paste_nodes(NodeId target, std::span<const ExportedNode> nodes) {
  return paste_list(target, nodes, false);
}

std::optional<NodeId> Snapshot::paste_nodes_same_snapshot(NodeId target, const TransferableSubtree& subtree) {
  const auto* same = std::get_if<TransferableSubtree::SamePool>(&subtree.form);
  if (!same || same->epoch != epoch()) return std::nullopt;
  return paste_list(target, same->nodes, true);
}

bool Snapshot::has_edit_room(size_t nodes, size_t folders) const {
  return nodes_.capacity() - nodes_.size() >= nodes && entries_before_growth(children_) >= folders &&
         entries_before_growth(dirty_children_) >= folders && entries_before_growth(folder_counts_) >= folders;
}

void Snapshot::make_edit_room(size_t nodes, size_t folders) {
  if (nodes_.capacity() - nodes_.size() < nodes) nodes_.reserve(nodes_.size() + std::max(nodes, kEditRoom));
  const auto make_room = [folders](auto& table) {
    if (entries_before_growth(table) < folders) table.reserve(table.size() + std::max(folders, kEditRoom));
  };
  make_room(children_);
  make_room(dirty_children_);
  make_room(folder_counts_);
}

}  // namespace qv
