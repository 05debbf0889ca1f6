#pragma once
// SnapshotCollection: the open snapshots, and the search over all of them.
//
// run_search() answers one SearchRequest: it finds each snapshot's matches
// by the rules of search_query.hpp (names first: the query is matched once
// per distinct name, then the nodes bearing matching names are collected),
// applies the scope, group filter and collapsed-contents rule, totals the
// matches and orders them across snapshots by the request's sort key.

#include <atomic>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fstree/node_key.hpp"
#include "fstree/search_request.hpp"
#include "fstree/snapshot_handle.hpp"
#include "fstree/sort_key.hpp"

namespace qv {

struct SnapshotCollection {
  struct Entry {
    uint16_t source = 0;  // identifies the snapshot in NodeKeys
    SnapshotHandle handle;
  };
  // In loading order.
  std::vector<Entry> entries;

  // The cross-snapshot order of the merge for the keys path (1) to scan
  // time (7): the value in the direction (modified times <= 0 and absent
  // scan times last in both directions), then equal values by node id
  // within one source and by source index across sources. Both snapshots
  // are read-locked by the caller. The name key is not ordered here (the
  // merge orders names through the lowercased pools): passing it is fatal.
  // Path and folder build their texts per call.
  static std::strong_ordering compare_nodes(const Snapshot& a, NodeId id_a, uint16_t source_a, const Snapshot& b,
                                            NodeId id_b, uint16_t source_b, SortKey key, SortDirection direction);
};

// A selected collection entry while its read lock is held.
struct SourceSnapshot {
  uint16_t source = 0;
  const Snapshot* snapshot = nullptr;
};

// Sorts keys with SnapshotCollection::compare_nodes on the calling thread;
// every key's source must be among `sources` (fatal otherwise). The order is
// total, so the result does not depend on the input order.
void sort_merged_keys(std::span<NodeKey> keys, std::span<const SourceSnapshot> sources, SortKey key,
                      SortDirection direction);

// Runs one search over `entries` (the collection, or a part of it). No
// query: at once an empty result, no lock taken. Otherwise read locks are
// taken on the selected snapshots in order (waiting for writers) and held
// until the result is built; a poisoned snapshot is left out. The work runs
// on the process-wide oneTBB pool with the calling thread taking part.
// None when `cancel` was set at a checkpoint (before each lock and source,
// during the scans, at every node of a path walk, after the filters), or
// when a category filter cannot be resolved for a searched snapshot.
// Removed nodes are never returned. Call it on a worker thread, never on
// the interface thread: it waits for writers.
std::optional<SearchResult> run_search(const SearchRequest& request,
                                       std::span<const SnapshotCollection::Entry> entries,
                                       const std::atomic<bool>& cancel);

// The memory window's totals: for each name in `names` (report order) its
// total in `totals`. A name missing from the map is a programming error.
std::vector<std::pair<std::string, uint64_t>> memory_totals_by_component(std::span<const std::string> names,
                                                                         const std::map<std::string, uint64_t>& totals);

}  // namespace qv
