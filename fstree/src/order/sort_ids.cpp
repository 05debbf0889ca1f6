// Snapshot::sort_ids: picks the kernel by key, direction and length, and
// sorts the text keys as (text, id) pairs.
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <bit>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fstree/name_sort_entry.hpp"
#include "fstree/node_order.hpp"
#include "fstree/snapshot.hpp"
#include "fstree/sort_kernels.hpp"
#include "fstree/sort_text_builder.hpp"
#include "order/path_groups.hpp"
#include "order/quicksort.hpp"
#include "order/text_sort.hpp"
#include "fsutils/huge_pages.hpp"

namespace qv {
namespace {

// Lists from this length go to the pool.
constexpr size_t kParallelMin = 0x4000;

// Pair order: text bytes in the direction, then ascending ids.
template <SortDirection D>
struct EntryOrder {
  bool operator()(const NameSortEntry& a, const NameSortEntry& b) const {
    int c = a.name().compare(b.name());
    if (c != 0) return D == SortDirection::ascending ? c < 0 : c > 0;
    return a.id < b.id;
  }
};

uint32_t parallel_budget(size_t n) { return static_cast<uint32_t>(std::bit_width(n)); }

// Lists shorter than kParallelMin, on the calling thread. Kept apart from
// sort_by_length so that orders without a parallel kernel (names) never
// name one: whether the optimiser drops an unreachable call is not a link
// guarantee.
template <class Order>
void sort_short(std::span<NodeId> ids, const Order& order) {
  const size_t n = ids.size();
  if (n < 2) return;
  if (n <= order::kInsertionMax) {
    insertion_sort(ids, 1, order);
  } else {
    sort_ids_sequential(ids, order);
  }
}

template <class Order>
void sort_by_length(std::span<NodeId> ids, const Order& order) {
  if (ids.size() < kParallelMin) {
    sort_short(ids, order);
  } else {
    parallel_sort_ids(ids, order, nullptr, parallel_budget(ids.size()));
  }
}

template <template <SortDirection> class Order>
void sort_numeric(const Snapshot& snapshot, std::span<NodeId> ids, SortDirection direction) {
  if (is_descending(direction)) {
    sort_by_length(ids, Order<SortDirection::descending>(snapshot));
  } else {
    sort_by_length(ids, Order<SortDirection::ascending>(snapshot));
  }
}

void sort_entries(NameSortEntry* entries, size_t n, SortDirection direction) {
  if (is_descending(direction)) {
    order::parallel_sort(entries, n, EntryOrder<SortDirection::descending>{}, nullptr, parallel_budget(n));
  } else {
    order::parallel_sort(entries, n, EntryOrder<SortDirection::ascending>{}, nullptr, parallel_budget(n));
  }
}

void write_back(std::span<NodeId> ids, const NameSortEntry* entries) {
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = entries[i].id;
}

// A fresh array of `n` elements for a fill in one pass (huge pages, the
// page faults taken on several threads).
template <class T>
std::unique_ptr<T[]> fill_array(size_t n) {
  auto out = std::make_unique_for_overwrite<T[]>(n);
  prefer_huge_pages(out.get(), n * sizeof(T));
  fault_in_parallel(out.get(), n * sizeof(T));
  return out;
}

// A numeric key of a long list, read once per id: the group (nodes with a
// value before those without), the value in the sort's direction, the id.
// The sort then compares these records in place instead of reading two
// scattered node records per comparison.
struct PreparedKey {
  uint64_t value;
  uint32_t group;
  NodeId id;
};

struct PreparedOrder {
  bool operator()(const PreparedKey& a, const PreparedKey& b) const {
    if (a.group != b.group) return a.group < b.group;
    if (a.value != b.value) return a.value < b.value;
    return a.id < b.id;
  }
};

// `prepare(id, group, value)` sets the group and the ascending value.
template <class Prepare>
void sort_prepared(std::span<NodeId> ids, SortDirection direction, const Prepare& prepare) {
  const size_t n = ids.size();
  const bool descending = is_descending(direction);
  auto keys = fill_array<PreparedKey>(n);
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 8192), [&](const tbb::blocked_range<size_t>& r) {
      for (size_t i = r.begin(); i != r.end(); ++i) {
        uint32_t group = 0;
        uint64_t value = 0;
        prepare(ids[i], group, value);
        keys[i] = PreparedKey{descending ? ~value : value, group, ids[i]};
      }
    });
  });
  order::parallel_sort(keys.get(), n, PreparedOrder{}, nullptr, parallel_budget(n));
  for (size_t i = 0; i < n; ++i) ids[i] = keys[i].id;
}

// The prepared keys of the numeric orders (node_order.hpp): the same
// order, ties by ascending id in both directions.
bool sort_numeric_prepared(const Snapshot& snapshot, std::span<NodeId> ids, SortKey key, SortDirection direction) {
  if (ids.size() < kParallelMin) return false;
  const NodeTableView nodes(snapshot.nodes());
  switch (key) {
    case SortKey::size:
      sort_prepared(ids, direction, [&](NodeId id, uint32_t&, uint64_t& v) { v = nodes[id].size; });
      return true;
    case SortKey::files:
      sort_prepared(ids, direction, [&](NodeId id, uint32_t&, uint64_t& v) { v = nodes[id].count; });
      return true;
    case SortKey::folders: {
      const FolderCountOrder<SortDirection::ascending> folders(snapshot);
      sort_prepared(ids, direction, [&](NodeId id, uint32_t&, uint64_t& v) { v = folders.value(id); });
      return true;
    }
    case SortKey::modified:
      // Times above 0 first; signed values in unsigned order.
      sort_prepared(ids, direction, [&](NodeId id, uint32_t& g, uint64_t& v) {
        const int64_t m = nodes[id].modified;
        g = m > 0 ? 0 : 1;
        v = static_cast<uint64_t>(m) ^ (uint64_t{1} << 63);
      });
      return true;
    case SortKey::scan_time: {
      // Folders with a scan time first; the others by id alone.
      const ScanTimeOrder<SortDirection::ascending> times(snapshot);
      sort_prepared(ids, direction, [&](NodeId id, uint32_t& g, uint64_t& v) { g = times.scan_time(id, v) ? 0 : 1; });
      return true;
    }
    default:
      return false;
  }
}

void sort_by_name(const Snapshot& snapshot, std::span<NodeId> ids, SortDirection direction) {
  // The pool is built or extended whatever the length: callers rely on it
  // covering every name afterwards.
  std::shared_ptr<const LowercasedPool> lower = snapshot.lowercased_pool();
  if (ids.size() < kParallelMin) {
    if (is_descending(direction)) {
      sort_short(ids, NameOrder<SortDirection::descending>(snapshot.nodes(), *lower));
    } else {
      sort_short(ids, NameOrder<SortDirection::ascending>(snapshot.nodes(), *lower));
    }
    return;
  }
  // Prefixes of the lowercased names, compared as integers.
  const NodeTableView nodes(snapshot.nodes());
  const size_t n = ids.size();
  auto entries = std::make_unique_for_overwrite<order::TextSortEntry[]>(n);
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 8192), [&](const tbb::blocked_range<size_t>& r) {
      for (size_t i = r.begin(); i != r.end(); ++i) entries[i] = {0, ids[i], nodes[ids[i]].name};
    });
  });
  order::sort_by_text(
      std::span(entries.get(), n), [&](const order::TextSortEntry& e) { return order::SortText{lower->name(e.text)}; },
      is_descending(direction));
  for (size_t i = 0; i < n; ++i) ids[i] = entries[i].id;
}

// From this length on, path and folder orders come from the tree (one walk
// of the whole snapshot) rather than from a text per id.
constexpr size_t kTreeOrderMin = 0x10000;

// Path and folder keys of a long list: (text group, id) pairs, the group
// taken from the path order of the whole tree. One buffer serves the tree's
// child table during the walk and the pairs afterwards: at ten million
// nodes a second one would cost as much as the walk in fresh pages.
void sort_by_path_groups(const Snapshot& snapshot, std::span<NodeId> ids, SortKey key, SortDirection direction) {
  const std::span<const NodeRecord> nodes = snapshot.nodes();
  const size_t n = ids.size();
  const size_t scratch_words = std::max(n, (path_groups_scratch(nodes.size()) + 1) / 2);
  // Raw storage (malloc) holds first the table's 32-bit ids and then the
  // 64-bit pairs.
  std::unique_ptr<void, decltype(&std::free)> scratch(std::malloc(scratch_words * sizeof(uint64_t)), &std::free);
  if (!scratch) throw std::bad_alloc();
  prefer_huge_pages(scratch.get(), scratch_words * sizeof(uint64_t));
  fault_in_parallel(scratch.get(), scratch_words * sizeof(uint64_t));
  const PathGroups groups =
      compute_path_groups(snapshot, std::span(static_cast<uint32_t*>(scratch.get()), 2 * scratch_words));
  uint64_t* keys = static_cast<uint64_t*>(scratch.get());
  const bool descending = is_descending(direction);
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 8192), [&](const tbb::blocked_range<size_t>& r) {
      for (size_t i = r.begin(); i != r.end(); ++i) {
        const NodeId id = ids[i];
        if (id >= nodes.size()) fatal("node id outside the node table");
        // Folder key: the root's empty text before every parent's text.
        uint64_t g;
        if (key == SortKey::folder)
          g = nodes[id].parent == id ? 0 : uint64_t{groups.group[nodes[id].parent]} + 1;
        else
          g = groups.group[id];
        if (descending) g = uint64_t{groups.count} + 1 - g;
        keys[i] = g << 32 | id;  // ties by ascending id in both directions
      }
    });
  });
  order::parallel_sort(keys, n, std::less<uint64_t>(), nullptr, parallel_budget(n));
  for (size_t i = 0; i < n; ++i) ids[i] = static_cast<NodeId>(keys[i]);
}

// Path and folder keys: every text built once, in parallel, into one buffer
// per chunk of ids (not one allocation per text), then the pairs sorted.
void sort_by_text(const Snapshot& snapshot, std::span<NodeId> ids, SortKey key, SortDirection direction) {
  const size_t n = ids.size();
  if (n >= kTreeOrderMin) return sort_by_path_groups(snapshot, ids, key, direction);
  constexpr size_t kChunk = 4096;
  const size_t chunks = (n + kChunk - 1) / kChunk;
  std::vector<std::string> texts(chunks);
  auto entries = fill_array<NameSortEntry>(n);
  // One builder per thread, so that the folder texts it remembers serve all
  // the chunks the thread builds.
  tbb::enumerable_thread_specific<SortTextBuilder> builders([&] { return SortTextBuilder(snapshot); });
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, chunks, 1), [&](const tbb::blocked_range<size_t>& range) {
      SortTextBuilder& builder = builders.local();
      std::vector<size_t> ends;
      for (size_t c = range.begin(); c < range.end(); ++c) {
        const size_t begin = c * kChunk, end = std::min(n, begin + kChunk);
        std::string& text = texts[c];
        ends.clear();
        for (size_t i = begin; i < end; ++i) {
          builder.append(text, key, ids[i]);
          ends.push_back(text.size());
        }
        // Views are taken once the chunk's buffer no longer moves.
        size_t start = 0;
        for (size_t i = begin; i < end; ++i) {
          size_t stop = ends[i - begin];
          if (stop - start > UINT32_MAX) fatal("sort text longer than 4 GiB");
          entries[i] = NameSortEntry{text.data() + start, static_cast<uint32_t>(stop - start), ids[i]};
          start = stop;
        }
      }
    });
  });
  if (n >= 2) sort_entries(entries.get(), n, direction);
  write_back(ids, entries.get());
}

}  // namespace

void Snapshot::sort_ids(std::span<NodeId> ids, SortKey key, SortDirection direction) const {
  if (sort_numeric_prepared(*this, ids, key, direction)) return;
  switch (key) {
    case SortKey::name:
      return sort_by_name(*this, ids, direction);
    case SortKey::path:
    case SortKey::folder:
      return sort_by_text(*this, ids, key, direction);
    case SortKey::size:
      return sort_numeric<SizeOrder>(*this, ids, direction);
    case SortKey::files:
      return sort_numeric<FileCountOrder>(*this, ids, direction);
    case SortKey::folders:
      return sort_numeric<FolderCountOrder>(*this, ids, direction);
    case SortKey::modified:
      return sort_numeric<ModifiedOrder>(*this, ids, direction);
    case SortKey::scan_time:
      return sort_numeric<ScanTimeOrder>(*this, ids, direction);
  }
  fatal("unknown sort key");
}

}  // namespace qv
