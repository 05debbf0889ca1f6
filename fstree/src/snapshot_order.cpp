// Sorted views of the tree: filtered, sorted children and node lists, the
// cached path order, and the name order of the stored children lists.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>

#include "fstree/node_order.hpp"
#include "fstree/snapshot.hpp"
#include "fstree/sort_kernels.hpp"
#include "fsutils/huge_pages.hpp"
#include "fsutils/unicode.hpp"
#include "order/lowered_name_keys.hpp"
#include "order/quicksort.hpp"

namespace qv {
namespace {

bool passes_kind(uint32_t flags, bool include_files, bool include_folders) {
  return is_folder(flags) ? include_folders : include_files;
}

}  // namespace

int compare_ids_by_lowercased_name(std::span<const NodeRecord> nodes, const LowercasedPool& lower, NodeId a, NodeId b) {
  if (a >= nodes.size() || b >= nodes.size()) fatal("node id outside the node table");
  std::string_view na = lower.name(nodes[a].name), nb = lower.name(nodes[b].name);
  size_t common = std::min(na.size(), nb.size());
  if (common) {
    int c = std::memcmp(na.data(), nb.data(), common);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (na.size() != nb.size()) return na.size() < nb.size() ? -1 : 1;
  return a < b ? -1 : (a > b ? 1 : 0);
}

bool name_order_less(std::span<const NodeRecord> nodes, const LowercasedPool& lower, NodeId a, NodeId b) {
  return compare_ids_by_lowercased_name(nodes, lower, a, b) < 0;
}

void compare_children_by_name(std::span<NodeId> ids, std::span<const NodeRecord> nodes, const LowercasedPool& lower) {
  if (ids.size() < 2) return;
  insertion_sort(ids, 1, NameOrder<SortDirection::ascending>(nodes, lower));
}

std::vector<NodeId> Snapshot::sorted_children(NodeId folder, bool include_files, bool include_folders, bool show_hidden,
                                              SortKey key, SortDirection direction) const {
  if (folder >= nodes_.size()) fatal("node id outside the node table");
  std::vector<NodeId> out;
  if (const ChildList* list = children_of(folder)) {
    out.reserve(list->size());
    for (NodeId child : *list) {
      if (child >= nodes_.size()) fatal("child id outside the node table");
      uint32_t flags = nodes_[child].flags;
      if (!passes_kind(flags, include_files, include_folders)) continue;
      if (!show_hidden && (flags & kHiddenMask)) continue;
      out.push_back(child);
    }
  }
  sort_ids(out, key, direction);
  return out;
}

std::vector<NodeId> Snapshot::sorted_nodes(bool include_files, bool include_folders, bool show_hidden, SortKey key,
                                           SortDirection direction) const {
  auto passes = [&](NodeId id) {
    uint32_t flags = nodes_[id].flags;
    if (!passes_kind(flags, include_files, include_folders)) return false;
    return id == kRootId || show_hidden || !(flags & kHiddenMask);
  };
  std::vector<NodeId> out;
  if (key == SortKey::path && !is_descending(direction)) {
    std::shared_ptr<const std::vector<NodeId>> order;
    {
      std::lock_guard lock(sorted_nodes_mutex_);
      if (!sorted_nodes_) {
        // Built under the lock so that concurrent askers wait for one build
        // instead of each sorting every path. The sort's pool work is
        // isolated: no thread inside it picks up other pool work that could
        // be waiting for this mutex.
        auto all = std::make_shared<std::vector<NodeId>>(nodes_.size());
        std::iota(all->begin(), all->end(), NodeId{0});
        tbb::this_task_arena::isolate([&] { sort_ids(*all, SortKey::path, SortDirection::ascending); });
        sorted_nodes_ = std::move(all);
        has_sorted_nodes_.store(true, std::memory_order_release);
      }
      order = sorted_nodes_;
    }
    reserve_huge(out, order->size());
    for (NodeId id : *order)
      if (passes(id)) out.push_back(id);
    return out;
  }
  reserve_huge(out, nodes_.size());
  for (NodeId id = 0; id < nodes_.size(); ++id)
    if (passes(id)) out.push_back(id);
  sort_ids(out, key, direction);
  return out;
}

namespace {

// A child of one list with its name's first eight lowered bytes (zero
// padded, big-endian: integer order is byte order, shorter first) and, for
// a name that is not ASCII, the index of its key among the list's keys.
// Most comparisons are settled by the heads alone, without touching the
// name pool again. An ASCII name also carries its next eight lowered bytes
// (`next`): names of a folder often share their first eight (a package's
// files, numbered series), and two such names are then mostly told apart
// without reading their bytes again.
struct KeyedChild {
  uint64_t head;
  uint64_t next;  // zero for a name that is not ASCII (not used)
  NodeId id;
  uint32_t wide;  // kAsciiName: the name's bytes, lowered while compared
};
constexpr uint32_t kAsciiName = UINT32_MAX;

inline unsigned char lower_ascii(unsigned char c) { return static_cast<unsigned>(c - 'A') < 26u ? c + 32 : c; }

uint64_t head_of(std::string_view key, bool lower) {
  uint64_t head = 0;
  const size_t n = std::min<size_t>(key.size(), 8);
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(key[i]);
    head |= uint64_t{lower ? lower_ascii(c) : c} << (56 - 8 * i);
  }
  return head;
}

// Eight bytes of an ASCII name from `at` (zero padded past its end),
// lowered and big-endian: integer order is the lowered byte order, a name
// that ends first comes first (names hold no zero byte).
uint64_t ascii_word(std::string_view name, size_t at) {
  uint64_t word = 0;
  if (at < name.size()) std::memcpy(&word, name.data() + at, std::min<size_t>(8, name.size() - at));
  // Bytes below 0x80: 'A'..'Z' are those reaching 0x80 when 63 is added
  // but not when 37 is; adding 32 lowers them. No carry crosses a byte.
  const uint64_t upper = (word + 0x3f3f3f3f3f3f3f3fULL) & ~(word + 0x2525252525252525ULL) & 0x8080808080808080ULL;
  return __builtin_bswap64(word | (upper >> 2));
}

// Two ASCII names whose first sixteen lowered bytes are equal, compared as
// LoweredNameKeys::compare does, eight bytes at a time: names of a folder
// often share long beginnings.
int compare_ascii_tails(std::string_view a, std::string_view b) {
  for (size_t at = 16; at < std::max(a.size(), b.size()); at += 8) {
    const uint64_t x = ascii_word(a, at), y = ascii_word(b, at);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Puts the children lists in name order (lowercased NFC bytes, shorter
// first, then the id); the scratch is kept across calls. Equal heads mean
// equal first eight bytes, so the full comparison is consistent with theirs.
class ChildNameSorter {
 public:
  ChildNameSorter(std::span<const NodeRecord> nodes, const NamePool& names) : nodes_(nodes), names_(names) {}

  void sort(ChildList& list) {
    make_keys(list);
    sort_keyed(list, keyed_.data());
  }

  // Sorts each list on its own, but makes the keys of all their children
  // in one run: most lists are short, and a list's node records, name
  // offsets and name bytes are each a round of cache misses, which the
  // lists of a batch then wait for together instead of one after another.
  void sort(std::span<ChildList* const> lists) {
    ids_.clear();
    for (const ChildList* list : lists) ids_.insert(ids_.end(), list->begin(), list->end());
    make_keys(ids_);
    KeyedChild* keyed = keyed_.data();
    for (ChildList* list : lists) {
      sort_keyed(*list, keyed);
      keyed += list->size();
    }
  }

 private:
  // Sorts the keys of `list`'s children, which start at `keyed`, and
  // writes the ids back in their order.
  void sort_keyed(ChildList& list, KeyedChild* keyed) {
    auto less = [this](const KeyedChild& a, const KeyedChild& b) {
      if (a.head != b.head) return a.head < b.head;
      const bool ascii = a.wide == kAsciiName && b.wide == kAsciiName;
      if (ascii && a.next != b.next) return a.next < b.next;
      const int c = ascii ? compare_ascii_tails(names_.bytes(nodes_[a.id].name), names_.bytes(nodes_[b.id].name))
                          : LoweredNameKeys::compare(key_of(a), key_of(b));
      return c != 0 ? c < 0 : a.id < b.id;
    };
    const size_t n = list.size();
    if (n <= order::kInsertionMax)
      order::insertion_sort_from(keyed, n, 1, less);
    else
      order::sequential_sort(keyed, n, less);
    for (size_t i = 0; i < n; ++i) list[i] = keyed[i].id;
  }

  // The key of each id, in order, into keyed_ (and keys_ for names that
  // are not ASCII). The names lie far apart in the pool: the node records,
  // then the offsets, then the bytes of a run of children are fetched
  // before any is read, instead of one cache miss after another.
  void make_keys(std::span<const NodeId> ids) {
    keyed_.clear();
    keys_.clear();
    constexpr size_t kRun = 32;
    NameId name_ids[kRun];
    std::string_view names[kRun];
    for (size_t at = 0; at < ids.size(); at += kRun) {
      const size_t n = std::min(kRun, ids.size() - at);
      const NodeId* run = ids.data() + at;
      for (size_t i = 0; i < n; ++i) {
        if (run[i] >= nodes_.size()) fatal("child id outside the node table");
        __builtin_prefetch(&nodes_[run[i]]);
      }
      for (size_t i = 0; i < n; ++i) {
        name_ids[i] = nodes_[run[i]].name;
        names_.prefetch_offsets(name_ids[i]);
      }
      for (size_t i = 0; i < n; ++i) {
        names[i] = names_.bytes(name_ids[i]);
        __builtin_prefetch(names[i].data());
      }
      for (size_t i = 0; i < n; ++i) {
        if (unicode::is_ascii(names[i])) {
          keyed_.push_back(KeyedChild{head_of(names[i], true), ascii_word(names[i], 8), run[i], kAsciiName});
        } else {
          std::string& key = keys_.emplace_back();
          append_name_key(key, names[i]);
          keyed_.push_back(KeyedChild{head_of(key, false), 0, run[i], static_cast<uint32_t>(keys_.size() - 1)});
        }
      }
    }
  }

 private:
  LoweredNameKeys::Key key_of(const KeyedChild& k) const {
    if (k.wide != kAsciiName) return {keys_[k.wide], false};
    return {names_.bytes(nodes_[k.id].name), true};
  }

  std::span<const NodeRecord> nodes_;
  const NamePool& names_;
  std::vector<NodeId> ids_;
  std::vector<KeyedChild> keyed_;
  std::vector<std::string> keys_;
};

// Sorts, side by side over slices of the node table (a table of more than
// Snapshot::kPoolPassNodes nodes), the lists of the nodes in each slice
// that have children: a list belongs to the slice of
// its own node's id, so exactly one task sorts it, however its children's
// ids are spread, and the work is linear in the lists' total. A list whose
// node lacks the child-kind flags is not met. Returns the number of lists
// of two or more sorted.
size_t sort_lists_by_node_slices(ChildMap& children, std::span<const NodeRecord> nodes,
                                 const NamePool& names) {
  constexpr NodeId kNodesPerSlice = 8192;
  constexpr uint32_t kHasChildren = flag::HAS_FILE_CHILD | flag::HAS_FOLDER_CHILD;
  std::atomic<size_t> sorted{0};
  // Short lists are sorted in batches of about this many children (see
  // ChildNameSorter::sort); a list of this many or more is sorted alone, so
  // that a batch's keys never take more memory than the longest list's.
  constexpr size_t kBatchChildren = 512;
  auto sweep = [&](NodeId begin, NodeId end) {
    ChildNameSorter sorter(nodes, names);
    std::vector<ChildList*> batch;
    size_t in_batch = 0;
    size_t count = 0;
    for (NodeId n = begin; n != end; ++n) {
      if (!(nodes[n].flags & kHasChildren)) continue;
      auto it = children.find(n);
      if (it == children.end() || it->second.size() < 2) continue;
      ++count;
      if (it->second.size() >= kBatchChildren) {
        sorter.sort(it->second);
        continue;
      }
      batch.push_back(&it->second);
      in_batch += it->second.size();
      if (in_batch >= kBatchChildren) {
        sorter.sort(batch);
        batch.clear();
        in_batch = 0;
      }
    }
    sorter.sort(batch);
    sorted.fetch_add(count, std::memory_order_relaxed);
  };
  const auto count = static_cast<NodeId>(nodes.size());
  if (nodes.size() <= Snapshot::kPoolPassNodes) {
    sweep(0, count);
  } else {
    tbb::this_task_arena::isolate([&] {
      tbb::parallel_for(tbb::blocked_range<NodeId>(0, count, kNodesPerSlice),
                        [&](const tbb::blocked_range<NodeId>& r) { sweep(r.begin(), r.end()); });
    });
  }
  return sorted.load(std::memory_order_relaxed);
}

}  // namespace

void Snapshot::sort_children_by_name() {
  if (children_.empty()) return;
  // Lists are independent: after a large scan there are hundreds of
  // thousands of them, so they are sorted side by side, each with its names' keys made
  // where it is sorted. Nothing here takes a lock. When only some lists
  // changed, they are taken a slice at a time, so that no array of all of
  // them is held (0.8 MiB after a scan of a million entries, when the
  // scan's memory is at its peak).
  constexpr size_t kSlice = 16384;
  std::vector<ChildList*> lists;
  lists.reserve(std::min(kSlice, children_.size()));
  auto sort_lists = [&] {
    if (lists.size() < 64 || nodes_.size() <= kPoolPassNodes) {
      ChildNameSorter sorter(nodes_, names_);
      for (ChildList* list : lists) sorter.sort(*list);
    } else {
      tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, lists.size(), 256), [&](const tbb::blocked_range<size_t>& r) {
          ChildNameSorter sorter(nodes_, names_);
          for (size_t i = r.begin(); i != r.end(); ++i) sorter.sort(*lists[i]);
        });
      });
    }
    lists.clear();
  };
  auto add = [&](ChildList& list) {
    if (list.size() < 2) return;
    lists.push_back(&list);
    if (lists.size() == kSlice) sort_lists();
  };
  if (!all_children_unsorted_ && !dirty_children_.empty()) {
    for (NodeId folder : dirty_children_)
      if (auto it = children_.find(folder); it != children_.end()) add(it->second);
    dirty_children_.clear();
    dirty_memo_ = kNoNode;
  } else {
    // Every list is sorted in the pass over the node table when each node
    // with a list carries the child-kind flags, as after a scan; should the
    // pass miss one, every list is sorted again in the map's order.
    size_t lists_to_sort = 0;
    for (const auto& [folder, list] : children_) lists_to_sort += list.size() >= 2 ? 1 : 0;
    if (sort_lists_by_node_slices(children_, nodes_, names_) != lists_to_sort)
      for (auto& [folder, list] : children_) add(list);
    dirty_children_.clear();
    dirty_memo_ = kNoNode;
    all_children_unsorted_ = false;
  }
  sort_lists();
  // The path-order cache does not depend on the stored order of children:
  // it stays.
}

}  // namespace qv
