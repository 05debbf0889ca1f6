#pragma once
// The path-mode walk behind Snapshot::search_subtree, with a depth limit so
// that the search can walk the top of the tree itself and hand the subtrees
// below the limit to the pool's threads, each walked on one thread.

#include <atomic>
#include <span>
#include <string>
#include <vector>

#include "fstree/search_query.hpp"
#include "fstree/snapshot.hpp"

namespace qv::search_detail {

struct SubtreeWalk {
  const Snapshot& snapshot;
  std::span<uint8_t> marks;
  std::span<const uint8_t> name_table;
  const TermSequence* path_terms;
  // Covers every name of the snapshot; needed only with path terms.
  const LowercasedPool* lower;
  SearchNodeFilter filter;
  const std::atomic<bool>& cancel;
};

// A folder left for a later walk, with the inherited flag and (with path
// terms) the path-search text its parent passed on.
struct DeferredNode {
  NodeId node;
  bool inherited;
  std::string parent_path;
};

inline constexpr size_t kNoDepthLimit = SIZE_MAX;

// Walks from `start` as Snapshot::search_subtree does; folders
// `depth_limit` levels below `start` are not looked at but appended to
// `deferred` (files there are walked at once). `parent_path` is the
// path-search text of start's parent when known (else it is built). False
// when cancelled. Marks of distinct nodes are distinct bytes, so walks of
// disjoint subtrees may run on several threads at once.
bool walk_subtree(const SubtreeWalk& walk, NodeId start, bool inherited, size_t depth_limit,
                  std::vector<DeferredNode>* deferred, const std::string* parent_path = nullptr);

}  // namespace qv::search_detail
