/*
 * Produces the rows of the flat list: search matches, a cached list, or a newly built one.
 * list_rows tries them in that order and leaves big builds to ListRowsWorker, showing older rows
 * until the new ones are ready. Both ways of building go through build_flat_list, which filters
 * and sorts each source and then, for some columns, merges the sources into one order. The result
 * is cached under list_cache_key, so later frames with an equal key reuse it.
 */
#include "app_fs/view_model/list_rows.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <system_error>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <bit>

#include "app_fs/search/search_state.hpp"
#include "app_fs/view_model/node_list_cache.hpp"
#include "app_fs/view_model/tree_rows.hpp"
#include "fstree/node_grouping.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/format.hpp"
#include "fsutils/huge_pages.hpp"
#include "fsutils/task_log.hpp"
#include "fsutils/unicode.hpp"

namespace qv {

// The cached flat list and what it was built for.
struct NodeRowList {
  ListCacheKey key;
  KeyList list;
};

size_t node_row_count(const NodeRowList& list) { return list.list ? list.list->size() : 0; }

namespace {

// How the lists of several sources become one: None leaves them one after the other, Text sorts
// the whole by name or folder, Value by the grouped totals.
enum class Merge : uint8_t { None, Text, Value };

Merge merge_of(TreeColumnKind column, bool grouped) {
  switch (column) {
    case TreeColumnKind::Name:
    case TreeColumnKind::Folder: return Merge::Text;
    case TreeColumnKind::Modified:
    case TreeColumnKind::ScanTime: return Merge::None;
    default: return grouped ? Merge::Value : Merge::None;
  }
}

// The ids the filter keeps, in id order, into `ids` (its storage reused):
// the node records are read in table order, blocks side by side, instead
// of in the sorted order's scattered one. A bit per id first, then each
// block's ids go to their place.
void filtered_ids(const Snapshot& s, const ViewFilter& filter, std::vector<NodeId>& ids) {
  const size_t n = s.node_count();
  // A multiple of 64, so each word of `bits` belongs to a single block and the parallel passes
  // never write to the same word.
  constexpr size_t kBlock = size_t{1} << 16;
  const size_t blocks = (n + kBlock - 1) / kBlock;
  std::vector<uint64_t> bits((n + 63) / 64);
  std::vector<size_t> counts(blocks + 1, 0);
  const std::optional<NodeGrouping> none;
  tbb::parallel_for(size_t{0}, blocks, [&](size_t b) {
    size_t count = 0;
    for (size_t id = b * kBlock; id < std::min(n, (b + 1) * kBlock); ++id) {
      if (!NodeGrouping::contains(filter, s, static_cast<NodeId>(id), none)) continue;
      bits[id / 64] |= uint64_t{1} << (id % 64);
      ++count;
    }
    // Stored one place up so that the running sum below turns counts[b] into the first position of
    // block b. Blocks keeping 3, 0 and 2 ids give 0, 3, 3, 5: block 2 writes at 3 and 4, and the
    // last entry is the total.
    counts[b + 1] = count;
  });
  for (size_t b = 0; b < blocks; ++b) counts[b + 1] += counts[b];
  resize_for_fill(ids, counts[blocks]);
  tbb::parallel_for(size_t{0}, blocks, [&](size_t b) {
    size_t at = counts[b];
    // Clearing the lowest set bit each time yields the ids in rising order: bits 2 and 4 of word 1
    // give ids 66 and 68. Each block fills only its own range of `ids`, so no locking is needed.
    for (size_t w = b * kBlock / 64; w < std::min(bits.size(), (b + 1) * kBlock / 64); ++w)
      for (uint64_t word = bits[w]; word != 0; word &= word - 1)
        ids[at++] = static_cast<NodeId>(w * 64 + static_cast<size_t>(std::countr_zero(word)));
  });
}

// The location's listed ids, sorted, into `ids` (its storage reused).
void location_nodes(const ViewFrame& frame, const Snapshot& s, std::vector<NodeId>& ids) {
  const ViewInputs& in = frame.inputs;
  const SortKey key = frame_sort_key(in);
  const SortDirection direction = frame_sort_direction(in);
  const ViewFilter filter = children_filter(in);
  if (!filter.group_filter.present()) {
    // Filtered first, in table order; the order is total (ties by id), so
    // filtering before sorting gives the same list.
    filtered_ids(s, filter, ids);
    s.sort_ids(ids, key, direction);
    return;
  }
  // With a group filter the steps run the other way round: all shown nodes come sorted, the filter
  // thins them out, and regroup_sort_ids then puts what is left in order.
  ids = s.sorted_nodes(in.show_files, in.show_folders, in.show_hidden, key, direction);
  NodeGrouping::filter_ids(filter, s, ids);
  regroup_sort_ids(s, filter, ids, key, direction);
}

std::vector<NodeId> location_nodes(const ViewFrame& frame, const Snapshot& s) {
  std::vector<NodeId> ids;
  location_nodes(frame, s, ids);
  return ids;
}

// Names are compared in lower case, so "b" sorts between "A" and "C"; folder paths are compared as
// they are.
std::string sort_text(const Snapshot& s, NodeId id, TreeColumnKind column) {
  if (column == TreeColumnKind::Folder) return s.parent_path_text(id);
  return unicode::to_lower(s.node_name(id));
}

}  // namespace

// `descending` turns round only the text order. Equal texts still go by rising slot and then node,
// so ties look the same in both directions.
void sort_tree_rows(std::vector<TextSortRow>& rows, bool descending) {
  std::stable_sort(rows.begin(), rows.end(), [descending](const TextSortRow& a, const TextSortRow& b) {
    const int c = a.text.compare(b.text);
    if (c != 0) return descending ? c > 0 : c < 0;
    if (a.slot != b.slot) return a.slot < b.slot;
    return a.node < b.node;
  });
}

// Always sorts upward; a descending order has to be put into the keys beforehand, as
// build_flat_list does.
void sort_value_rows(std::vector<ValueSortRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const ValueSortRow& a, const ValueSortRow& b) {
    return std::tie(a.key, a.slot, a.node, a.position) < std::tie(b.key, b.slot, b.node, b.position);
  });
}

// Puts keys[rows[i].position] at place i without a second array. The positions must hold each
// index from 0 to the last exactly once, and they are overwritten on the way.
void reorder_by_positions(std::vector<ValueSortRow>& rows, std::vector<NodeKey>& keys) {
  for (size_t i = 0; i < rows.size(); ++i) {
    // A position before i has already been swapped away, so the recorded positions are followed to
    // where its key went. With keys A B C and positions 2, 0, 1, the first swap gives C B A; at i
    // = 1 position 0 leads on to 2, and the swap gives C A B.
    uint64_t p = rows[i].position;
    while (p < i) p = rows[p].position;
    rows[i].position = p;
    std::swap(keys[i], keys[p]);
  }
}

// Gathers what the rows depend on. An input that changes the rows must show up in one of these
// fields or clear the cache, or else list_rows goes on returning the old list.
ListCacheKey list_cache_key(const ViewFrame& frame) {
  const ViewInputs& in = frame.inputs;
  ListCacheKey key;
  key.root_path = frame.primary_root_path;
  key.source_count = frame.sources.size();
  key.view_generation = in.view_generation;
  key.root_size = frame.total;
  key.view_root = in.view_root;
  key.root_files = frame.files;
  key.root_folders = frame.folders;
  key.show_files = in.show_files;
  key.show_hidden = in.show_hidden;
  key.show_collapsed = in.show_collapsed();
  key.sort_descending = in.sort_descending;
  key.sort_column = in.sort_column;
  return key;
}

// The frame's snapshots must stay locked throughout, as nodes are read from them to the end.
// `storage` may be null; it only lends vectors for reuse, and only when there is a single source
// and no view root.
std::vector<NodeKey> build_flat_list(const ViewFrame& frame, const FlatListStorage* storage) {
  const ViewInputs& in = frame.inputs;
  if (in.view_root) return view_children(frame, *in.view_root);
  std::vector<NodeKey> keys;
  // With one source the ids are already in their final order, and only the slot is added to each.
  // This holds for every column, so no merge is needed.
  if (frame.sources.size() < 2) {
    std::vector<NodeId> ids;
    if (storage != nullptr) {
      ids = storage->ids->take();
      keys = storage->keys->take();
    }
    location_nodes(frame, *frame.primary, ids);
    resize_for_fill(keys, ids.size());
    const uint16_t slot = frame.primary_slot;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, ids.size(), size_t{1} << 16),
                      [&](const tbb::blocked_range<size_t>& r) {
                        for (size_t i = r.begin(); i < r.end(); ++i) keys[i] = NodeKey{ids[i], slot};
                      });
    // The ids were only a stepping stone and go back for the next build. The keys leave with the
    // result, and rows_for passes them to storage.keys.
    if (storage != nullptr) storage->ids->give(std::move(ids));
    return keys;
  }
  // Each source is sorted by itself here, and the merge below decides whether the sources are
  // mixed.
  for (const SourceSnapshot& src : frame.sources)
    for (NodeId id : location_nodes(frame, *src.snapshot)) keys.push_back(NodeKey{id, src.source});
  switch (merge_of(in.sort_column, in.group_filter.present())) {
    case Merge::None: break;
    case Merge::Text: {
      if (keys.size() < 2) break;
      std::vector<TextSortRow> rows;
      rows.reserve(keys.size());
      for (const NodeKey& k : keys)
        rows.push_back(TextSortRow{sort_text(*frame.snapshot(k.source), k.node, in.sort_column), k.node, k.source});
      sort_tree_rows(rows, in.sort_descending);
      for (size_t i = 0; i < rows.size(); ++i) keys[i] = NodeKey{rows[i].node, rows[i].slot};
      break;
    }
    case Merge::Value: {
      if (keys.size() < 2) break;
      absl::flat_hash_map<uint16_t, std::optional<NodeGrouping>> groupings;
      // Computed once per source rather than per row. Where no grouping comes back, all of that
      // source's rows count as 0.
      for (const SourceSnapshot& src : frame.sources)
        groupings[src.source] = compute_grouping(*src.snapshot, in.group_filter);
      const SortKey key = frame_sort_key(in);
      std::vector<ValueSortRow> rows;
      rows.reserve(keys.size());
      for (size_t i = 0; i < keys.size(); ++i) {
        const NodeKey& k = keys[i];
        uint64_t total = 0;
        if (const auto& g = groupings[k.source]) {
          const NodeStats s = g->node_stats(*frame.snapshot(k.source), k.node);
          // Sort keys other than files and folders fall back to the logical size.
          total = key == SortKey::files ? s.files : key == SortKey::folders ? s.folders : s.logical;
        }
        // Flipping the bits reverses the order of the numbers, so the upward sort puts the largest
        // first: 9 and 5 become ~9 and ~5, and ~9 is the smaller. Ties keep their rising order by
        // slot and node. The position i is what reorder_by_positions needs afterwards.
        rows.push_back(ValueSortRow{in.sort_descending ? ~total : total, k.source, k.node, i});
      }
      sort_value_rows(rows);
      reorder_by_positions(rows, keys);
      break;
    }
  }
  return keys;
}

// Returns nothing until a build for this key is ready. The build captures its focus and storage by
// value and reads only the frame passed to it, so it does not depend on the caller's frame staying
// alive.
std::optional<ListBuild> ListRowsWorker::rows_for(const ViewFrame& frame, const ListCacheKey& key,
                                                  std::shared_ptr<RepaintRequester> repaint,
                                                  std::optional<NodeKey> focused) {
  auto build = [focused, storage = storage_](const ViewFrame& own,
                                             const std::atomic<bool>&) -> std::optional<ListBuild> {
    const auto start = std::chrono::steady_clock::now();
    KeyList list = storage.keys->share(build_flat_list(own, &storage));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    emit_task_log(4, std::nullopt, "view-cache-rebuild cache=flat-list elapsed={} rows={}",
                  format_duration(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed)), list->size());
    // The focus the build started with goes along, so list_rows can tell whether the row found
    // still belongs to the current one.
    ListBuild out{list, focused, std::nullopt};
    // A flat list: the focused key's own row, else (below) the first row.
    if (focused) out.focus_row = first_listed_row(*list, {*focused});
    return out;
  };
  std::optional<ListBuild> built = builds_.take_or_start(frame, key, build, std::move(repaint));
  // Remembered for last_shown, which fills in when the cache is empty during a later build.
  if (built) shown_.keep(frame, built->rows);
  return built;
}

// The flag in the result is true only while a worker's build is pending and older rows, or none,
// stand in. A null `worker` means that everything is built within the call.
ListRows list_rows(const ViewFrame& frame, ListRowsWorker* worker, std::shared_ptr<RepaintRequester> repaint,
                   uint64_t worker_nodes, std::optional<NodeKey> focused) {
  const ViewInputs& in = frame.inputs;
  if (frame.search_text) {
    // Only results that answer the current request are shown.
    if (in.search_results && in.search_results->matches && in.search_results->request == in.search_request) {
      const SearchResult& found = *in.search_results;
      ListRows out{found.matches, false, std::nullopt};
      // The search looked the focused key up: its row, else the first row.
      if (focused && found.focused == focused) {
        if (found.focus_row)
          out.focus_row = std::pair{found.focus_row->first, static_cast<size_t>(found.focus_row->second)};
        else if (!found.matches->empty())
          out.focus_row = std::pair{found.matches->front(), size_t{0}};
      }
      return out;
    }
    // An empty list stands in until the current request is answered, so matches for an earlier
    // text are not taken for this one's.
    return {std::make_shared<const std::vector<NodeKey>>(), false, std::nullopt};
  }
  const ListCacheKey key = list_cache_key(frame);
  {
    // Not held past the key check: when a new list replaces this entry, its
    // old list goes to the reapers, and a copy here would end last.
    std::shared_ptr<const NodeRowList> cached = in.node_list_cache ? in.node_list_cache->rows() : nullptr;
    if (cached && cached->key == key) return {cached->list, false, std::nullopt};
  }
  uint64_t nodes = 0;
  for (const SourceSnapshot& s : frame.sources) nodes += s.snapshot->node_count();
  // Small trees are built right here, sparing them a frame with old rows. A view root is too,
  // whatever the size, since only its children are listed.
  if (worker != nullptr && nodes >= worker_nodes && !in.view_root) {
    if (auto built = worker->rows_for(frame, key, std::move(repaint), focused)) {
      if (in.node_list_cache)
        in.node_list_cache->set_rows(std::make_shared<const NodeRowList>(NodeRowList{key, built->rows}));
      ListRows out{built->rows, false, std::nullopt};
      // The key not listed: the first row.
      if (built->focused == focused)
        out.focus_row = built->focus_row || built->rows->empty() ? built->focus_row
                                                                  : std::pair{built->rows->front(), size_t{0}};
      return out;
    }
    // Meanwhile the last finished rows stay on screen: the cached ones, or
    // (once the cache was cleared by whatever changed the order) the
    // worker's.
    static const KeyList none = std::make_shared<const std::vector<NodeKey>>();
    // These rows were built for another key, or the check above would have returned them; the true
    // flag tells the caller so.
    if (auto cached = in.node_list_cache ? in.node_list_cache->rows() : nullptr)
      return {cached->list, true, std::nullopt};
    if (KeyList shown = worker->last_shown(frame)) return {std::move(shown), true, std::nullopt};
    return {none, true, std::nullopt};
  }
  const auto start = std::chrono::steady_clock::now();
  auto list = std::make_shared<const std::vector<NodeKey>>(build_flat_list(frame));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  emit_task_log(4, std::nullopt, "view-cache-rebuild cache=flat-list elapsed={} rows={}",
                format_duration(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed)), list->size());
  // Stored with the key worked out before the build, so the next frame with the same inputs stops
  // at the cache check.
  if (in.node_list_cache) in.node_list_cache->set_rows(std::make_shared<const NodeRowList>(NodeRowList{key, list}));
  return {list, false, std::nullopt};
}

}  // namespace qv
