// The path-mode walk of a search: depth-first over the live tree with an
// explicit stack (depth is the input's to choose), building each node's
// path-search text from its parent's as it goes.
#include <sched.h>

#include "search/subtree_walk.hpp"

namespace qv {
namespace search_detail {

bool walk_subtree(const SubtreeWalk& walk, NodeId start, bool inherited, size_t depth_limit,
                  std::vector<DeferredNode>* deferred, const std::string* parent_path) {
  const Snapshot& s = walk.snapshot;
  std::span<const NodeRecord> nodes = s.nodes();
  const LowercasedPool* lower = walk.lower;
  // The path-search text of the node being looked at is path[0, end); each
  // stack entry remembers where its parent's text ends, which stays intact
  // below that point while the parent's earlier children are walked.
  std::string path;
  if (walk.path_terms) {
    if (parent_path)
      path = *parent_path;
    else
      path = start == kRootId ? path_search_root_text(s.root_path()) : path_search_text(s, *lower, nodes[start].parent);
  }
  auto mark = [&](NodeId n) {
    if (n < walk.marks.size()) walk.marks[n] = 1;
  };

  struct Entry {
    NodeId node;
    bool inherited;
    size_t depth;
    size_t parent_path_end;
  };
  std::vector<Entry> stack{{start, inherited, 0, path.size()}};
  while (!stack.empty()) {
    Entry e = stack.back();
    stack.pop_back();
    if (walk.cancel.load(std::memory_order_relaxed)) return false;
    const NodeRecord& r = nodes[e.node];
    if (e.depth == depth_limit && (r.flags & flag::FOLDER)) {
      deferred->push_back({e.node, e.inherited, walk.path_terms ? path.substr(0, e.parent_path_end) : std::string()});
      continue;
    }
    if (e.depth > 0 && (e.node & 0x3FF) == 0) sched_yield();
    if (!walk.filter.show_hidden && e.node != kRootId && (r.flags & kHiddenMask)) continue;
    // Removed subtrees are removed whole: nothing below can be returned.
    if (r.flags & flag::REMOVED) continue;

    const bool passes = walk.filter.passes_kind(r.flags);
    bool path_built = false;
    auto build_path = [&] {
      if (path_built || !walk.path_terms) return;
      path.resize(e.parent_path_end);
      if (e.node != kRootId) append_path_search_name(path, lower->name(r.name));
      path_built = true;
    };
    bool children_inherit;
    if (e.inherited) {
      if (passes) mark(e.node);
      children_inherit = true;
    } else if (r.name >= walk.name_table.size() || walk.name_table[r.name] == 0) {
      children_inherit = false;
    } else {
      bool matches = true;
      if (walk.path_terms) {
        build_path();
        matches = walk.path_terms->matches(path);
      }
      if (matches && passes) mark(e.node);
      children_inherit = matches;
    }
    if (!(r.flags & flag::FOLDER)) continue;
    std::span<const NodeId> kids = s.children(e.node);
    if (kids.empty()) continue;
    build_path();
    const size_t end = path.size();
    for (size_t i = kids.size(); i-- > 0;) stack.push_back({kids[i], children_inherit, e.depth + 1, end});
  }
  return true;
}

}  // namespace search_detail

bool Snapshot::search_subtree(NodeId id, bool inherited, std::span<uint8_t> marks, std::span<const uint8_t> name_table,
                              const TermSequence* path_terms, bool include_files, bool include_folders,
                              bool show_hidden, bool errors_only, const std::atomic<bool>& cancel) const {
  std::shared_ptr<const LowercasedPool> lower = path_terms ? lowercased_pool() : nullptr;
  const search_detail::SubtreeWalk walk{*this,       marks, name_table, path_terms,
                                        lower.get(), {include_files, include_folders, show_hidden, errors_only},
                                        cancel};
  return search_detail::walk_subtree(walk, id, inherited, search_detail::kNoDepthLimit, nullptr);
}

}  // namespace qv
