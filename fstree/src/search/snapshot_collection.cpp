// The cross-snapshot node order and the memory totals of the collection.
#include "fstree/snapshot_collection.hpp"

#include <algorithm>

namespace qv {
namespace {

// Comparing 0 with the ordering swaps less and greater and leaves equal alone, so a descending
// sort still falls through to the tie-breakers.
template <class V>
std::strong_ordering in_direction(const V& a, const V& b, SortDirection direction) {
  std::strong_ordering c = a <=> b;
  return is_descending(direction) ? 0 <=> c : c;
}

// Compares bytes without regard to locale. Only the sign of compare() has meaning, so it is turned
// into an ordering before the direction applies.
std::strong_ordering bytes_in_direction(std::string_view a, std::string_view b, SortDirection direction) {
  int c = a.compare(b);
  std::strong_ordering o = c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater
                                                                      : std::strong_ordering::equal;
  return is_descending(direction) ? 0 <=> o : o;
}

// Anything that isn't a folder counts as 0 and ties with a folder whose count is 0.
uint32_t folders_value(const Snapshot& s, NodeId id) {
  return (s.node(id).flags & flag::FOLDER) ? s.folder_count(id) : 0;
}

}  // namespace

// The result points into `entries`, so don't hold it across insert, remove_path or clear.
const SnapshotCollection::Entry* SnapshotCollection::find(uint16_t source) const {
  for (const Entry& e : entries)
    if (e.source == source) return &e;
  return nullptr;
}

// Numbers go up and aren't handed out again after remove_path or clear, as neither touches
// `next_source`. Once the counter reaches kNoFreeSource it stays there and each further call
// returns nullopt.
std::optional<uint16_t> SnapshotCollection::take_source() {
  if (next_source == kNoFreeSource) return std::nullopt;
  return next_source++;
}

void SnapshotCollection::insert(Entry entry) {
  for (Entry& e : entries) {
    if (e.source == entry.source) {
      // Replacing in place keeps the entry's position, which matters because remove_path falls
      // back to the front entry.
      e = std::move(entry);
      return;
    }
  }
  entries.push_back(std::move(entry));
}

// Hands the removed entries to the caller by move, in their former order. More than one entry can
// have the same path, and all of them go.
std::vector<SnapshotCollection::Entry> SnapshotCollection::remove_path(std::string_view path) {
  std::vector<Entry> removed;
  bool active_removed = false;
  std::erase_if(entries, [&](Entry& e) {
    if (e.path != path) return false;
    active_removed |= active == e.source;
    removed.push_back(std::move(e));
    return true;
  });
  // Chosen only after the erase, so the front entry is a survivor. If the active entry wasn't
  // removed, the selection stays.
  if (active_removed) active = entries.empty() ? std::nullopt : std::optional<uint16_t>(entries.front().source);
  return removed;
}

void SnapshotCollection::clear() {
  entries.clear();
  active.reset();
}

// Gives a total order over nodes of several snapshots: the key first, then source, then node id.
// Only the key follows the direction.
std::strong_ordering SnapshotCollection::compare_nodes(const Snapshot& a, NodeId id_a, uint16_t source_a,
                                                       const Snapshot& b, NodeId id_b, uint16_t source_b,
                                                       SortKey key, SortDirection direction) {
  std::strong_ordering c = std::strong_ordering::equal;
  switch (key) {
    case SortKey::name: fatal("the name order of a merge goes through the lowercased pools");
    case SortKey::path:
    case SortKey::folder:
      c = bytes_in_direction(sort_key_string(key, a, id_a).first, sort_key_string(key, b, id_b).first, direction);
      break;
    case SortKey::size: c = in_direction(a.node(id_a).size, b.node(id_b).size, direction); break;
    case SortKey::files: c = in_direction(a.node(id_a).count, b.node(id_b).count, direction); break;
    case SortKey::folders: c = in_direction(folders_value(a, id_a), folders_value(b, id_b), direction); break;
    case SortKey::modified: {
      int64_t ma = a.node(id_a).modified, mb = b.node(id_b).modified;
      // A node without a positive time goes last in both directions, which is why this returns
      // before the direction applies: 500 precedes 0 ascending and descending. Two such nodes tie
      // here.
      if ((ma > 0) != (mb > 0)) return ma > 0 ? std::strong_ordering::less : std::strong_ordering::greater;
      if (ma > 0) c = in_direction(ma, mb, direction);
      break;
    }
    case SortKey::scan_time: {
      std::optional<uint64_t> ta = a.folder_scan_time_ms(id_a), tb = b.folder_scan_time_ms(id_b);
      // As with `modified`, a missing scan time sorts last whichever the direction.
      if (ta.has_value() != tb.has_value()) return ta ? std::strong_ordering::less : std::strong_ordering::greater;
      if (ta) c = in_direction(*ta, *tb, direction);
      break;
    }
  }
  if (c != 0) return c;
  // These tie-breakers make the result repeatable, since std::sort doesn't keep the order of equal
  // elements.
  if (source_a != source_b) return source_a <=> source_b;
  return id_a <=> id_b;
}

void sort_merged_keys(std::span<NodeKey> keys, std::span<const SourceSnapshot> sources, SortKey key,
                      SortDirection direction) {
  std::vector<const Snapshot*> by_source;
  for (const SourceSnapshot& s : sources) {
    // The table is indexed by source number, and numbers not in use stay null: sources 2 and 5
    // give six slots, four of them null.
    if (by_source.size() <= s.source) by_source.resize(size_t{s.source} + 1, nullptr);
    by_source[s.source] = s.snapshot;
  }
  auto snapshot_of = [&](uint16_t source) -> const Snapshot& {
    if (source >= by_source.size() || !by_source[source]) fatal("merged key of a source that was not searched");
    return *by_source[source];
  };
  // Checks every key up front, because a lone key would never reach the comparator and its unknown
  // source would go unnoticed.
  for (const NodeKey& k : keys) snapshot_of(k.source);
  std::sort(keys.begin(), keys.end(), [&](const NodeKey& x, const NodeKey& y) {
    return SnapshotCollection::compare_nodes(snapshot_of(x.source), x.node, x.source, snapshot_of(y.source), y.node,
                                             y.source, key, direction) < 0;
  });
}

// The output follows the order of `names`, not the map's. Totals whose name isn't listed are left
// out, while a listed name without a total is fatal.
std::vector<std::pair<std::string, uint64_t>> memory_totals_by_component(std::span<const std::string> names,
                                                                         const std::map<std::string, uint64_t>& totals) {
  std::vector<std::pair<std::string, uint64_t>> out;
  out.reserve(names.size());
  for (const std::string& name : names) {
    auto it = totals.find(name);
    if (it == totals.end()) fatal("memory component missing from the totals");
    out.emplace_back(name, it->second);
  }
  return out;
}

}  // namespace qv
