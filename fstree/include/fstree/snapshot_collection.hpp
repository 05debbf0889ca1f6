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
#include <string_view>
#include <utility>
#include <vector>

#include "fstree/node_key.hpp"
#include "fstree/search_request.hpp"
#include "fstree/snapshot_handle.hpp"
#include "fstree/sort_key.hpp"

namespace qv {

// The open snapshots by source number, with the next source number to hand
// out (counting up from 0, never reused while the collection lives) and
// the active snapshot, the one the views show. Interface thread only; the
// snapshots themselves are shared handles.
struct SnapshotCollection {
  struct Entry {
    Entry() = default;
    Entry(uint16_t source, SnapshotHandle handle, std::string path = {}, bool flag = true)
        : source(source), handle(std::move(handle)), path(std::move(path)), flag(flag) {}

    uint16_t source = 0;  // identifies the snapshot in NodeKeys
    SnapshotHandle handle;
    std::string path;  // the snapshot's file, or the scanned root until it was saved
    bool flag = true;
  };
  // No more source numbers: a collection whose next number is this takes
  // no further snapshot.
  static constexpr uint16_t kNoFreeSource = 65535;

  // In loading order.
  std::vector<Entry> entries;
  uint16_t next_source = 0;
  std::optional<uint16_t> active;

  const Entry* find(uint16_t source) const;
  size_t size() const { return entries.size(); }
  bool empty() const { return entries.empty(); }
  // The next source number, counted as taken; none when they ran out.
  std::optional<uint16_t> take_source();
  // Stores the entry under its source number, releasing one it replaces.
  void insert(Entry entry);
  // Removes the entries whose path has the same bytes and returns them.
  // When the active snapshot was among them, another remaining entry (the
  // first) becomes active, or none.
  std::vector<Entry> remove_path(std::string_view path);
  // Removes every entry; no snapshot is active. Source numbers go on counting.
  void clear();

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
