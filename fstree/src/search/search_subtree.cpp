// The path-mode walk of a search: depth-first over the live tree with an
// explicit stack (depth is the input's to choose), building each node's
// path-search text from its parent's as it goes.
#include <sched.h>

#include "fstree/search_query.hpp"
#include "fstree/snapshot.hpp"

namespace qv {

bool Snapshot::search_subtree(NodeId id, bool inherited, std::span<uint8_t> marks, std::span<const uint8_t> name_table,
                              const TermSequence* path_terms, bool include_files, bool include_folders,
                              bool show_hidden, bool errors_only, const std::atomic<bool>& cancel) const {
  const SearchNodeFilter filter{include_files, include_folders, show_hidden, errors_only};
  std::shared_ptr<const LowercasedPool> lower;
  // The path-search text of the node being looked at is path[0, end); each
  // stack entry remembers where its parent's text ends, which stays intact
  // below that point while the parent's earlier children are walked.
  std::string path;
  if (path_terms) {
    lower = lowercased_pool();
    std::vector<NodeId> chain;
    NodeId n = nodes_[id].parent;
    for (size_t steps = 0; id != kRootId && steps <= nodes_.size(); ++steps) {
      chain.push_back(n);
      if (nodes_[n].parent == n) break;
      n = nodes_[n].parent;
    }
    path = path_search_root_text(root_path_);
    // The chain ends with the root, which adds nothing below the root text.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
      if (*it != kRootId) append_path_search_name(path, lower->name(nodes_[*it].name));
  }
  auto mark = [&](NodeId n) {
    if (n < marks.size()) marks[n] = 1;
  };

  struct Entry {
    NodeId node;
    bool inherited;
    size_t parent_path_end;
  };
  std::vector<Entry> stack{{id, inherited, path.size()}};
  bool first = true;
  while (!stack.empty()) {
    Entry e = stack.back();
    stack.pop_back();
    if (cancel.load(std::memory_order_relaxed)) return false;
    if (!first && (e.node & 0x3FF) == 0) sched_yield();
    first = false;
    const NodeRecord& r = nodes_[e.node];
    if (!show_hidden && e.node != kRootId && (r.flags & kHiddenMask)) continue;
    // Removed subtrees are removed whole: nothing below can be returned.
    if (r.flags & flag::REMOVED) continue;

    bool passes = filter.passes_kind(r.flags);
    bool is_folder = r.flags & flag::FOLDER;
    bool path_built = false;
    auto build_path = [&] {
      if (path_built || !path_terms) return;
      path.resize(e.parent_path_end);
      if (e.node != kRootId) append_path_search_name(path, lower->name(r.name));
      path_built = true;
    };
    bool children_inherit;
    if (e.inherited) {
      if (passes) mark(e.node);
      children_inherit = true;
    } else if (r.name >= name_table.size() || name_table[r.name] == 0) {
      children_inherit = false;
    } else {
      bool matches = true;
      if (path_terms) {
        build_path();
        matches = path_terms->matches(path);
      }
      if (matches && passes) mark(e.node);
      children_inherit = matches;
    }
    if (!is_folder) continue;
    std::span<const NodeId> kids = children(e.node);
    if (kids.empty()) continue;
    build_path();
    size_t end = path.size();
    for (size_t i = kids.size(); i-- > 0;) stack.push_back({kids[i], children_inherit, end});
  }
  return true;
}

}  // namespace qv
