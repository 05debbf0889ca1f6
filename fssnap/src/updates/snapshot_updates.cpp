// Applying finished file operations to the open snapshots.
#include "fssnap/snapshot_updates.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <span>
#include <vector>

#include "fssnap/folder_listing.hpp"
#include "fssnap/transfer_entry.hpp"

namespace qv {
namespace {

using Components = std::vector<std::string_view>;

// The names of a path; empty components (doubled or trailing slashes) are
// no names.
Components components_of(std::string_view path) {
  Components out;
  size_t pos = 0;
  while (pos < path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > pos) out.push_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return out;
}

// Whether `path` equals `prefix` or lies below it, component by component.
bool lies_within(const Components& path, const Components& prefix) {
  return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

bool paths_meet(std::string_view a, std::string_view b) {
  const Components ca = components_of(a), cb = components_of(b);
  return lies_within(ca, cb) || lies_within(cb, ca);
}

// A node a disk path may pass through: a live folder that stands for a
// folder on disk, not an expanded archive (its members are not files).
bool is_disk_folder(uint32_t flags) {
  return is_live_folder(flags) && !(flags & flag::EXPANDED_ARCHIVE);
}

// A folder the scan does not descend into: entries created below it stay
// out of the snapshot as they would after a rescan.
bool is_left_out(const Snapshot& s, NodeId folder) {
  if (s.skipped_directory(folder)) return true;
  const std::string* err = s.error_text(folder);
  return err && *err == kUserIgnored;
}

// Flags a node created below `parent` takes from it: hidden below a hidden
// folder, inside a collapsed one below a collapsed folder.
uint32_t inherited_flags(uint32_t own, uint32_t parent) {
  own &= ~(flag::NEWLY_ADDED | flag::HIDDEN_INHERITED | flag::INSIDE_COLLAPSED);
  own |= flag::NEWLY_ADDED;
  if (parent & (flag::HIDDEN_NAME | flag::HIDDEN_INHERITED)) own |= flag::HIDDEN_INHERITED;
  if (parent & (flag::COLLAPSE | flag::INSIDE_COLLAPSED)) own |= flag::INSIDE_COLLAPSED;
  return own;
}

// One target from preparation to its end: the mutation gate is held for
// the object's life, the cache is revalidated on construction.
class TargetUpdate {
 public:
  // Takes the target's gate and revalidates its cache. A snapshot whose
  // gate or lock is poisoned (an earlier writer failed inside its hold) is
  // not touched: the update leaves it as it is and says so in the report,
  // and the job goes on with the other snapshots.
  static std::optional<TargetUpdate> begin(SnapshotUpdateTarget& target, SnapshotUpdateReport& report) {
    auto gate = MutationGate::lock(target.handle.mutation_gate());
    if (!gate) return skipped(target, gate.error(), report);
    auto guard = target.handle.read();
    if (!guard) return skipped(target, guard.error(), report);
    if (!target.cache) target.cache.emplace(target.handle);
    target.cache->revalidate(**guard);
    return std::optional<TargetUpdate>(std::in_place, target, std::move(*gate));
  }

  TargetUpdate(SnapshotUpdateTarget& target, MutationGate::Guard gate)
      : handle_(target.handle), cache_(&*target.cache), gate_(std::move(gate)) {}

  ChildIndexCache& cache() { return *cache_; }
  const SnapshotHandle& handle() const { return handle_; }
  bool changed = false;

  // Settles the error marks, stamps the cache with the snapshot's current
  // state (the changes made here are already in its indexes), lets the gate
  // go and records a changed snapshot.
  void finish(uint16_t slot, SnapshotUpdateReport& report) {
    {
      auto guard = write_for_update(handle_);
      guard->refresh_error_marks();
      cache_->set_stamp(guard->mutation_stamp());
    }
    gate_.reset();
    if (changed) report.changed.insert_or_assign(slot, handle_);
  }

 private:
  SnapshotHandle handle_;
  ChildIndexCache* cache_;
  std::optional<MutationGate::Guard> gate_;

  static std::optional<TargetUpdate> skipped(const SnapshotUpdateTarget& target, const Error& error,
                                             SnapshotUpdateReport& report) {
    report.messages.push_back(fmt::format("Could not update snapshot {}: {}", target.root_forms.form1, error.display()));
    return std::nullopt;
  }
};

// Removes everything below the root; the root itself stays.
void remove_root_children(TargetUpdate& update) {
  std::vector<NodeId> children;
  {
    auto guard = read_for_update(update.handle());
    std::span<const NodeId> list = guard->children(kRootId);
    children.assign(list.begin(), list.end());
  }
  for (NodeId child : children) update.cache().remove_subtree(child, update.changed);
}

// The node that `relative` (names below the root) names, when the snapshot
// holds it as the disk does.
std::optional<NodeId> find_disk_node(ChildIndexCache& cache, std::span<const std::string_view> relative) {
  NodeId current = kRootId;
  for (std::string_view component : relative) {
    auto guard = read_for_update(cache.handle());
    const Snapshot& s = *guard;
    if (!is_disk_folder(s.flags(current))) return std::nullopt;
    const std::optional<NodeId> child = cache.index_for(s, current).find_exact(s, component);
    if (!child || is_removed(s.flags(*child))) return std::nullopt;
    current = *child;
  }
  return current;
}

// Adds a folder named `name` below `parent` for a path that passes through
// it. Write lock held by the caller.
Result<NodeId> create_folder(ChildIndexCache& cache, Snapshot& s, NodeId parent, std::string_view name) {
  auto interned = s.names().intern(name);
  if (!interned) return fail(std::move(interned.error()));
  s.invalidate_classification(parent, false);
  s.record_structural_mutation();
  const uint32_t own = name.front() == '.' ? flag::HIDDEN_NAME : 0;
  const NodeId id = s.add_folder_node(*interned, parent, inherited_flags(own, s.flags(parent)));
  cache.index_for(s, parent).insert(s, id);
  cache.note_rule_targets(s, parent, name);
  return id;
}

// Whether the disk now holds a real folder (not a link to one) at the path
// made of the first `count` components.
bool is_folder_on_disk(const Components& path, size_t count) {
  std::string disk_path;
  for (size_t i = 0; i < count; ++i) {
    disk_path.push_back('/');
    disk_path.append(path[i]);
  }
  struct stat st {};
  return ::lstat(disk_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder that the components of `path` from `first` to the last but one
// name, created where missing; none when the path leads below a folder the
// snapshot leaves out, or through a node that is not a folder while the
// disk holds no real folder there either (a link the scan does not follow).
Result<std::optional<NodeId>> destination_folder(TargetUpdate& update, const Components& path, size_t first) {
  ChildIndexCache& cache = update.cache();
  NodeId current = kRootId;
  for (size_t i = first; i + 1 < path.size(); ++i) {
    const std::string_view component = path[i];
    std::optional<NodeId> replaced;
    {
      auto guard = write_for_update(update.handle());
      Snapshot& s = *guard;
      if (is_left_out(s, current)) return std::optional<NodeId>();
      const std::optional<NodeId> child = cache.index_for(s, current).find_exact(s, component);
      if (child && !is_removed(s.flags(*child))) {
        if (is_disk_folder(s.flags(*child))) {
          current = *child;
          continue;
        }
        replaced = child;
      } else {
        auto created = create_folder(cache, s, current, component);
        if (!created) return fail(std::move(created.error()));
        update.changed = true;
        current = *created;
        continue;
      }
    }
    // A file or an archive stands where the path needs a folder: replaced
    // when the disk has a folder there now.
    if (!is_folder_on_disk(path, i + 1)) return std::optional<NodeId>();
    cache.remove_subtree(*replaced, update.changed);
    auto guard = write_for_update(update.handle());
    auto created = create_folder(cache, *guard, current, component);
    if (!created) return fail(std::move(created.error()));
    update.changed = true;
    current = *created;
  }
  {
    auto guard = read_for_update(update.handle());
    if (is_left_out(*guard, current)) return std::optional<NodeId>();
  }
  return std::optional<NodeId>(current);
}

// Inserts the entry at the path form (which lies within the root form).
Status insert_entry(TargetUpdate& update, const Components& root, const Components& path, const TransferEntry& entry) {
  ChildIndexCache& cache = update.cache();
  if (path.size() == root.size()) {
    // The root itself was copied over: it stands for the entry, its old
    // contents go.
    remove_root_children(update);
    {
      auto guard = write_for_update(update.handle());
      guard->invalidate_classification(kRootId, false);
      guard->record_structural_mutation();
    }
    update.changed = true;
    cache.finish_pending(update.changed);
    return {};
  }
  // Every name a node would be made of must be one a snapshot can store.
  for (size_t i = root.size(); i + 1 < path.size(); ++i)
    if (!is_storable_name(path[i]) || path[i] == "." || path[i] == "..")
      return fail("Snapshot names require valid Unicode");

  auto destination = destination_folder(update, path, root.size());
  if (!destination) {
    cache.finish_pending(update.changed);
    return fail(std::move(destination.error()));
  }
  if (!*destination) {
    cache.finish_pending(update.changed);
    return {};
  }
  const NodeId folder = **destination;

  // The entry replaces a node of its name.
  NameId name = 0;
  NodeId existing = kNoNode;
  std::optional<Error> failure;
  {
    auto guard = write_for_update(update.handle());
    Snapshot& s = *guard;
    auto interned = s.names().intern(entry.name);
    if (interned) {
      name = *interned;
      const std::optional<NodeId> found = cache.index_for(s, folder).find_exact(s, entry.name);
      if (found && !is_removed(s.flags(*found))) existing = *found;
    } else {
      failure = std::move(interned.error());
    }
  }
  if (failure) {
    cache.finish_pending(update.changed);
    return fail(std::move(*failure));
  }
  if (existing != kNoNode) cache.remove_subtree(existing, update.changed);

  {
    auto guard = write_for_update(update.handle());
    Snapshot& s = *guard;
    s.invalidate_classification(folder, false);
    s.record_structural_mutation();
    const uint32_t flags = inherited_flags(entry.flags, s.flags(folder));
    const NodeId id = entry.folder ? s.add_folder_node(name, folder, flags)
                                   : s.add_file_node(name, folder, entry.size, entry.time, flags,
                                                     entry.link_count >= 2, entry.link_count, entry.allocated);
    if (ChildNameIndex* index = cache.cached(folder)) index->insert(s, id);
    cache.note_rule_targets(s, folder, entry.name);
    update.changed = true;
  }
  cache.finish_pending(update.changed);
  return {};
}

// Runs `change` on every target the changed path meets, in slot order, as
// one update each (gate held, cache revalidated, finished into the report);
// it gets the root's and the path's components in the forms that met.
template <class Change>
void for_each_target_met(SnapshotUpdateTargets& targets, const ChangedPath& changed, SnapshotUpdateReport& report,
                         Change&& change) {
  for (auto& [slot, target] : targets) {
    const auto forms = operation_path_for_root(target, changed);
    if (!forms) continue;
    std::optional<TargetUpdate> update = TargetUpdate::begin(target, report);
    if (!update) continue;
    change(*update, components_of(forms->first), components_of(forms->second));
    update->finish(slot, report);
  }
}

// The element of `nodes` whose path is the root, when the nodes start at
// `at` above the root: the names of the root below `at` are followed down
// the list.
std::optional<size_t> element_at_root(const std::vector<ExportedNode>& nodes, const Components& root,
                                      const Components& at) {
  const size_t want = root.size() - at.size();
  std::vector<size_t> matched(nodes.size(), SIZE_MAX);
  if (nodes.empty()) return std::nullopt;
  matched[0] = 0;
  if (want == 0) return 0;
  for (size_t i = 1; i < nodes.size(); ++i) {
    const size_t p = nodes[i].parent;
    if (p >= i || matched[p] == SIZE_MAX || matched[p] >= want) continue;
    if (nodes[i].name != root[at.size() + matched[p]]) continue;
    matched[i] = matched[p] + 1;
    if (matched[i] == want) return i;
  }
  return std::nullopt;
}

// Grows the name index, when the next hold could fill it, outside the write
// holds: the larger index is built under the read lock and installed in a
// short write hold, so that no hold rehashes every name of a large pool.
void make_name_room(const SnapshotHandle& handle, size_t remaining) {
  NamePool::PreparedIndex prepared;
  {
    auto guard = read_for_update(handle);
    const NamePool& names = guard->names();
    if (!names.index_needs_growth(kGraftHoldNodes)) return;
    prepared = names.prepare_index(2 * (names.size() + remaining));
  }
  if (!prepared) return;
  auto guard = write_for_update(handle);
  guard->names().install_index(std::move(prepared));
}

// Appends the elements after `anchor` that lie below it (all of them when
// there is no anchor: the first element goes below `attach`), in short
// write holds. Each hold pastes a run of elements whose first one hangs
// below a node already in place and whose others hang below elements of
// the run; pasted nodes take consecutive ids.
void append_elements(TargetUpdate& update, const std::vector<ExportedNode>& nodes, std::optional<size_t> anchor,
                     NodeId attach) {
  ChildIndexCache& cache = update.cache();
  std::vector<NodeId> ids(nodes.size(), kNoNode);
  size_t i = 0;
  if (anchor) {
    ids[*anchor] = attach;
    i = *anchor + 1;
  }
  auto below_anchor = [&](size_t k) { return !anchor || nodes[k].parent >= *anchor; };
  {
    auto guard = write_for_update(update.handle());
    guard->invalidate_classification(attach, false);
    guard->record_structural_mutation();
    update.changed = true;
  }
  std::vector<ExportedNode> run;
  while (i < nodes.size() && below_anchor(i)) {
    make_name_room(update.handle(), nodes.size() - i);
    auto guard = write_for_update(update.handle());
    Snapshot& s = *guard;
    const auto began = std::chrono::steady_clock::now();
    size_t held = 0;
    while (i < nodes.size() && below_anchor(i) && held < kGraftHoldNodes) {
      if (held > 0 && std::chrono::steady_clock::now() - began >= kGraftHoldTime) break;
      const size_t first = i;
      const NodeId parent = (!anchor && first == 0) ? attach : ids[nodes[first].parent];
      run.clear();
      for (; i < nodes.size() && held < kGraftHoldNodes; ++i, ++held) {
        if (i > first && (nodes[i].parent < first || nodes[i].parent >= i)) break;
        ExportedNode e = nodes[i];
        e.parent = i == first ? 0 : e.parent - first;
        if (e.member_binding) {
          if (e.member_binding->container >= first && e.member_binding->container < i)
            e.member_binding->container -= first;
          else
            e.member_binding.reset();  // bound below, to a node pasted earlier
        }
        run.push_back(std::move(e));
      }
      const size_t before = s.node_count();
      const std::optional<NodeId> pasted = parent == kNoNode ? std::nullopt : s.paste_nodes(parent, run);
      if (!pasted || s.node_count() - before != run.size()) continue;  // names that cannot be stored: left out
      for (size_t k = 0; k < run.size(); ++k) {
        const size_t at = first + k;
        const NodeId id = *pasted + static_cast<NodeId>(k);
        ids[at] = id;
        const NodeId parent_id = k == 0 ? parent : ids[nodes[at].parent];
        const uint32_t parent_flags = s.flags(parent_id);
        // The paste leaves collapse to be derived again; a graft keeps the
        // node's own unless it now lies inside a collapsed folder.
        uint32_t flags = inherited_flags(s.flags(id) | (nodes[at].flags & flag::COLLAPSE), parent_flags);
        if (parent_flags & (flag::COLLAPSE | flag::INSIDE_COLLAPSED)) flags &= ~flag::COLLAPSE;
        s.set_flags(id, flags);
        const auto& binding = nodes[at].member_binding;
        if (binding && binding->container < first && ids[binding->container] != kNoNode)
          s.bind_archive_member(id, ArchiveMemberBinding{binding->member_path, binding->entry_index,
                                                         binding->occurrence, ids[binding->container]});
        if (k == 0) {
          if (ChildNameIndex* index = cache.cached(parent_id)) index->insert(s, id);
        }
        cache.note_rule_targets(s, parent_id, nodes[at].name);
      }
    }
  }
}

// Puts `nodes` at the path `at` (within the root form `root`) of one target.
void graft_into(TargetUpdate& update, const std::vector<ExportedNode>& nodes, const Components& root,
                const Components& at) {
  ChildIndexCache& cache = update.cache();
  if (!lies_within(at, root)) {
    // The destination holds the root: the root's children are replaced.
    const std::optional<size_t> start = element_at_root(nodes, root, at);
    if (!start) return;
    remove_root_children(update);
    append_elements(update, nodes, start, kRootId);
    cache.finish_pending(update.changed);
    return;
  }
  if (at.size() == root.size()) {
    remove_root_children(update);
    append_elements(update, nodes, size_t{0}, kRootId);
    cache.finish_pending(update.changed);
    return;
  }
  for (size_t i = root.size(); i < at.size(); ++i)
    if (!is_storable_name(at[i]) || at[i] == "." || at[i] == "..") return;
  auto destination = destination_folder(update, at, root.size());
  if (!destination || !*destination) {
    cache.finish_pending(update.changed);
    return;
  }
  const NodeId folder = **destination;
  std::optional<NodeId> existing;
  {
    auto guard = read_for_update(update.handle());
    const Snapshot& s = *guard;
    existing = cache.index_for(s, folder).find_exact(s, nodes.front().name);
    if (existing && is_removed(s.flags(*existing))) existing.reset();
  }
  if (existing) cache.remove_subtree(*existing, update.changed);
  append_elements(update, nodes, std::nullopt, folder);
  cache.finish_pending(update.changed);
}

}  // namespace

std::optional<std::pair<std::string, std::string>> operation_path_for_root(const SnapshotUpdateTarget& target,
                                                                           const ChangedPath& changed) {
  if (paths_meet(target.root_forms.form1, changed.form1))
    return std::make_pair(target.root_forms.form1, changed.form1);
  if (paths_meet(target.root_forms.form2, changed.form2))
    return std::make_pair(target.root_forms.form2, changed.form2);
  return std::nullopt;
}

Error snapshot_extract_error(SnapshotHandle handle) {
  handle = SnapshotHandle();
  return Error("Failed to extract snapshot");
}

}  // namespace qv

namespace qv {

void remove_path_from_snapshots(SnapshotUpdateTargets& targets, const ChangedPath& changed,
                                SnapshotUpdateReport& report) {
  for_each_target_met(targets, changed, report, [](TargetUpdate& update, const Components& root, const Components& path) {
    if (lies_within(root, path)) {
      remove_root_children(update);
    } else if (lies_within(path, root)) {
      const std::span<const std::string_view> relative(path.begin() + static_cast<std::ptrdiff_t>(root.size()),
                                                       path.end());
      if (std::optional<NodeId> node = find_disk_node(update.cache(), relative))
        update.cache().remove_subtree(*node, update.changed);
    }
  });
}

void graft_transferred_nodes(const std::vector<ExportedNode>& nodes, const ChangedPath& destination,
                             SnapshotUpdateTargets& targets, SnapshotUpdateReport& report) {
  if (nodes.empty()) return;
  for_each_target_met(targets, destination, report, [&](TargetUpdate& update, const Components& root,
                                                        const Components& at) { graft_into(update, nodes, root, at); });
}

void refresh_completed_copy(std::string_view path, SnapshotUpdateTargets& targets, ParentFolderCache& folders,
                            SnapshotUpdateReport& report) {
  const ChangedPath changed = mark_parent_for_refresh(folders, path);
  const bool concerned = std::any_of(targets.begin(), targets.end(), [&](const auto& slot_target) {
    return operation_path_for_root(slot_target.second, changed).has_value();
  });
  if (!concerned) return;
  auto message = [&](const Error& error) {
    report.messages.push_back(fmt::format("Could not refresh completed copy {}: {}", path, error.display()));
  };
  const Result<TransferEntry> entry = read_transfer_entry(changed.form1);
  if (!entry) {
    message(entry.error());
    return;
  }
  for_each_target_met(targets, changed, report, [&](TargetUpdate& update, const Components& root, const Components& at) {
    if (lies_within(at, root)) {
      Status inserted = insert_entry(update, root, at, *entry);
      if (!inserted) message(inserted.error());
    }
  });
}

}  // namespace qv
