#pragma once
// Small helpers to build snapshots by path in tests (any library's tests).
#include <string>
#include <string_view>

#include "fstree/snapshot.hpp"

namespace qv::test {

inline NameId name(Snapshot& s, std::string_view text) { return *s.names().intern(text); }

// Adds folders along `path` as needed and returns the last one.
inline NodeId folder(Snapshot& s, std::string_view path) {
  NodeId cur = kRootId;
  size_t pos = 0;
  while (pos < path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty()) continue;
    NodeId found = kNoNode;
    for (NodeId c : s.children(cur))
      if (s.node_name_bytes(c) == part && !is_removed(s.node(c).flags)) found = c;
    cur = found != kNoNode ? found : s.add_folder_node(name(s, part), cur, 0);
  }
  return cur;
}

// Adds a file at `path` (folders created as needed).
inline NodeId file(Snapshot& s, std::string_view path, uint64_t size, int64_t modified = 0, uint32_t flags = 0) {
  auto slash = path.rfind('/');
  NodeId parent = slash == std::string_view::npos ? kRootId : folder(s, path.substr(0, slash));
  std::string_view leaf = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return s.add_file_node(name(s, leaf), parent, size, modified, flags, false, 1, std::nullopt);
}

inline void expect_totals_exact(const Snapshot& s) {
  auto problem = s.verify_totals();
  if (problem) ADD_FAILURE() << *problem;
}

}  // namespace qv::test
