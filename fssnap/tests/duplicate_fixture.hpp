#pragma once
// Small in-memory sources for duplicate finder tests: snapshots built path
// by path, content evidence set by hand, and the finder's answer written as
// lines ("group\t<key text>\t<wasted>" then "<slot>:<relative path>" per
// member) in display order or list order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fssnap/analysis/duplicate_finder.hpp"
#include "fstree/snapshot_handle.hpp"

namespace qv::testing {

// The folder that holds `path` below the root, created on the way, and the
// path's last component.
inline std::pair<NodeId, std::string_view> parent_for(Snapshot& s, std::string_view path) {
  NodeId parent = kRootId;
  for (size_t slash; (slash = path.find('/')) != std::string_view::npos; path.remove_prefix(slash + 1)) {
    const std::string_view part = path.substr(0, slash);
    std::optional<NodeId> existing;
    for (NodeId c : s.children(parent))
      if (s.node_name_bytes(c) == part && is_folder(s.flags(c))) existing = c;
    parent = existing ? *existing : s.add_folder_node(*s.names().intern(part), parent, 0);
  }
  return {parent, path};
}

// A file of `size` bytes at `path` (or a folder with `folder`).
inline NodeId add_path(Snapshot& s, std::string_view path, uint64_t size = 0, uint32_t flags = 0,
                       bool folder = false) {
  auto [parent, name] = parent_for(s, path);
  const NameId id = *s.names().intern(name);
  return folder ? s.add_folder_node(id, parent, flags)
                : s.add_file_node(id, parent, size, 0, flags, false, 1, std::nullopt);
}

// A hard link of the file with inode `inode` (two links).
inline NodeId add_link(Snapshot& s, std::string_view path, uint64_t size, uint64_t inode) {
  auto [parent, name] = parent_for(s, path);
  const NodeId id = s.add_file_node(*s.names().intern(name), parent, size, 0, 0, true, 2, std::nullopt);
  s.resolve_hardlink(id, inode);
  return id;
}

// Current evidence of `size` bytes whose digest is `fill` repeated.
inline ContentObservation evidence(uint64_t size, uint8_t fill) {
  ContentObservation o;
  o.stamp.logical_size = size;
  o.stamp.mtime = ContentTime{1, 0};
  o.digest.fill(fill);
  return o;
}

// A file with current evidence of its own size.
inline NodeId add_hashed(Snapshot& s, std::string_view path, uint64_t size, uint8_t fill, uint32_t flags = 0) {
  const NodeId id = add_path(s, path, size, flags);
  s.set_content_observation(id, evidence(size, fill));
  return id;
}

// A content scope: per source its slot, epoch and nodes (ids below 64).
struct ScopeSource {
  uint16_t slot = 0;
  uint64_t epoch = 0;
  std::vector<NodeId> nodes;
};
inline ContentDuplicateScope scope_of(const std::vector<ScopeSource>& sources) {
  ContentDuplicateScope scope;
  for (const ScopeSource& s : sources) {
    scope.add_source(s.slot, s.epoch, 64);
    for (NodeId n : s.nodes) scope.insert(NodeKey{n, s.slot});
  }
  return scope;
}

struct FinderOptions {
  DuplicateStrategy strategy = DuplicateStrategy::NameAndSize;
  SortDirection direction = SortDirection::ascending;
  bool show_hidden = true;
  bool include_collapsed = true;
  std::shared_ptr<const ContentDuplicateScope> scope;
};

// A request over the sources (slot, handle) whose key holds their current stamps.
inline DuplicateRequest make_request(const std::vector<std::pair<uint16_t, SnapshotHandle>>& sources,
                                     const FinderOptions& o) {
  DuplicateRequest r;
  r.direction = o.direction;
  r.key.direction = static_cast<uint8_t>(o.direction);
  r.key.strategy = static_cast<uint8_t>(o.strategy);
  r.key.show_hidden = o.show_hidden;
  r.key.include_collapsed = o.include_collapsed;
  r.key.content_scope = o.scope;
  for (const auto& [slot, handle] : sources) {
    r.sources.push_back({slot, handle});
    auto guard = handle.read();
    const uint64_t content = o.strategy == DuplicateStrategy::Content ? (*guard)->content_revision() : 0;
    r.key.stamps.push_back({(*guard)->epoch(), (*guard)->mutation_count(), slot, content});
  }
  return r;
}

// Runs the finder on the calling thread and takes its one message.
inline DuplicateResult run_finder(DuplicateRequest request) {
  auto [sender, receiver] = make_bounded_channel<DuplicateResult>(1);
  request.result_sender = std::move(sender);
  find_duplicates(std::move(request));
  auto got = receiver.try_recv();
  if (!got) throw std::runtime_error("the finder sent nothing");
  return std::move(*got);
}

inline DuplicateResult find_in(const std::vector<std::pair<uint16_t, SnapshotHandle>>& sources,
                            const FinderOptions& o = {}) {
  return run_finder(make_request(sources, o));
}

// The groups as lines, in display order (or list order with `list_order`).
inline std::vector<std::string> describe(const DuplicateAnswer& answer,
                                         const std::vector<std::pair<uint16_t, SnapshotHandle>>& sources,
                                         bool list_order = false) {
  std::vector<std::string> lines;
  const auto& groups = *answer.groups.groups;
  for (size_t i = 0; i < groups.size(); ++i) {
    const DuplicateGroup& g = groups[list_order ? i : (*answer.groups.display_order)[i]];
    lines.push_back("group\t" + g.key_text + "\t" + std::to_string(g.wasted));
    for (const NodeKey& m : *g.members)
      for (const auto& [slot, handle] : sources)
        if (slot == m.source) lines.push_back(std::to_string(slot) + ":" + (*handle.read())->relative_path(m.node));
  }
  return lines;
}

}  // namespace qv::testing
