#include "app_fs/view_model/tree_rows.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <optional>

#include "app_fs/search/search_state.hpp"
#include "fstree/node_grouping.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/huge_pages.hpp"

namespace qv {

ViewFilter children_filter(const ViewInputs& in) {
  return ViewFilter{in.group_filter, in.show_files, in.show_folders, in.show_hidden, in.show_collapsed(), false,
                    in.errors_only};
}

SortKey frame_sort_key(const ViewInputs& in) { return search_sort_key(in.sort_column); }

SortDirection frame_sort_direction(const ViewInputs& in) {
  return in.sort_descending ? SortDirection::descending : SortDirection::ascending;
}

void regroup_sort_ids(const Snapshot& snapshot, const ViewFilter& filter, std::vector<NodeId>& ids, SortKey key,
                      SortDirection direction) {
  if (!filter.group_filter.present() || ids.size() < 2) return;
  if (key != SortKey::size && key != SortKey::files && key != SortKey::folders) return;
  const std::optional<NodeGrouping> grouping = compute_grouping(snapshot, filter.group_filter);
  if (!grouping) return;
  std::vector<std::pair<uint64_t, size_t>> order(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    const NodeStats s = grouping->node_stats(snapshot, ids[i]);
    const uint64_t total = key == SortKey::size ? s.logical : key == SortKey::files ? s.files : s.folders;
    order[i] = {direction == SortDirection::ascending ? total : ~total, i};
  }
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<NodeId> sorted(ids.size());
  for (size_t i = 0; i < order.size(); ++i) sorted[i] = ids[order[i].second];
  ids = std::move(sorted);
}

namespace {

// Appends the key's shown children, sorted, to `out`.
void append_view_children(const ViewFrame& frame, NodeKey key, std::vector<NodeKey>& out) {
  if (key.is_empty()) return;
  const Snapshot* s = frame.snapshot(key.source);
  if (s == nullptr || !s->contains(key.node)) return;
  const ViewInputs& in = frame.inputs;
  const SortKey sort = frame_sort_key(in);
  const SortDirection direction = frame_sort_direction(in);
  std::vector<NodeId> ids = s->sorted_children(key.node, in.show_files, in.show_folders, in.show_hidden, sort, direction);
  const ViewFilter filter = children_filter(in);
  NodeGrouping::filter_ids(filter, *s, ids);
  regroup_sort_ids(*s, filter, ids, sort, direction);
  for (NodeId id : ids) out.push_back(NodeKey{id, key.source});
}

}  // namespace

std::vector<NodeKey> view_children(const ViewFrame& frame, NodeKey key) {
  std::vector<NodeKey> out;
  append_view_children(frame, key, out);
  return out;
}

bool has_visible_children(const ViewFrame& frame, NodeKey key) {
  if (key.is_empty()) return false;
  const Snapshot* s = frame.snapshot(key.source);
  if (s == nullptr || !s->contains(key.node)) return false;
  const uint32_t flags = s->node(key.node).flags;
  // Files first, from their flags: only expanded archives have members.
  if (!(flags & (flag::FOLDER | flag::EXPANDED_ARCHIVE))) return false;
  const bool show_collapsed = frame.inputs.show_collapsed();
  if (!show_collapsed && (flags & flag::COLLAPSE)) return false;
  const bool show_files = frame.inputs.show_files;
  for (NodeId c : s->children(key.node)) {
    const uint32_t f = s->node(c).flags;
    if (f & flag::REMOVED) continue;
    if (!(f & flag::FOLDER) && !show_files) continue;
    if (!show_collapsed && inside_collapsed_folder(*s, c)) continue;
    return true;
  }
  return false;
}

std::optional<NodeKey> parent_key(const ViewFrame& frame, NodeKey key) {
  if (key.is_empty() || key.node == kRootId) return std::nullopt;
  const Snapshot* s = frame.snapshot(key.source);
  if (s == nullptr || !s->contains(key.node)) return std::nullopt;
  return NodeKey{s->node(key.node).parent, key.source};
}

std::optional<std::pair<NodeKey, size_t>> nearest_shown_row(const ViewFrame& frame, const std::vector<NodeKey>& rows,
                                                             NodeKey key) {
  return first_listed_row(rows, focus_chain(key, [&](const NodeKey& k) { return parent_key(frame, k); }));
}

std::optional<std::pair<NodeKey, size_t>> first_listed_row(const std::vector<NodeKey>& rows,
                                                           const std::vector<NodeKey>& chain) {
  using At = std::optional<std::pair<size_t, size_t>>;
  const std::span<const NodeKey> keys(chain);
  // Parts side by side; the nearest key of the chain found wins (a key is
  // at most one row).
  At at = tbb::parallel_reduce(
      tbb::blocked_range<size_t>(0, rows.size(), size_t{1} << 16), At{},
      [&](const tbb::blocked_range<size_t>& r, At best) {
        At part = first_chain_row<NodeKey, NodeKeyHash>(rows, keys, r.begin(), r.end());
        return part && (!best || part->first < best->first) ? part : best;
      },
      [](At a, At b) { return b && (!a || b->first < a->first) ? b : a; });
  if (!at) return std::nullopt;
  return std::pair{chain[at->first], at->second};
}

void FrameRowSource::append_children(const NodeKey& key, std::vector<NodeKey>& out) const {
  append_view_children(frame_, key, out);
}

namespace {

constexpr uint32_t kNone = 0xffffffff;
// How many keys ahead of the one at hand the expansion map's places are
// asked for, where many keys go to or are looked up in it in a row.
constexpr size_t kAhead = 16;

// Sizes the rows and keys for a fill of `n`, in the storage's spare
// storage when there is one.
void size_for_fill(FlatRows<NodeKey>& out, std::vector<NodeKey>& keys, size_t n, const TreeRowStorage* storage) {
  if (storage != nullptr) {
    out.rows = storage->rows->take();
    keys = storage->keys->take();
  }
  resize_for_fill(out.rows, n);
  resize_for_fill(keys, n);
}

std::shared_ptr<const std::vector<NodeKey>> share_keys(std::vector<NodeKey>&& keys, const TreeRowStorage* storage) {
  return storage != nullptr ? storage->keys->share(std::move(keys))
                            : std::make_shared<const std::vector<NodeKey>>(std::move(keys));
}

// Subtrees of at most this many files are walked as one piece of a
// parallel walk; larger ones are split at their children.
uint64_t piece_grain(const ViewFrame& frame) {
  uint64_t files = 0;
  for (const SourceSnapshot& s : frame.sources) files += s.snapshot->node(kRootId).count;
  return std::max<uint64_t>(4096, files / 512);
}

uint64_t subtree_files(const ViewFrame& frame, NodeKey key) {
  const Snapshot* s = frame.snapshot(key.source);
  return s != nullptr && s->contains(key.node) ? s->node(key.node).count : 0;
}

// The nodes below the key (folders, and files when shown): what bounds
// its rows, when the counts are right.
size_t subtree_nodes(const ViewFrame& frame, NodeKey key, bool files) {
  const Snapshot* s = frame.snapshot(key.source);
  if (s == nullptr || !s->contains(key.node)) return 0;
  return (files ? size_t{s->node(key.node).count} : 0) + s->folder_count(key.node);
}

// The folders among the key's shown children, in the stored order: the
// expansion map needs which folders are shown, not their order, so nothing
// is sorted and files are not looked at.
void append_shown_child_folders(const ViewFrame& frame, NodeKey key, std::vector<NodeId>& ids,
                                std::vector<NodeKey>& out) {
  const Snapshot* s = frame.snapshot(key.source);
  const ViewInputs& in = frame.inputs;
  if (s == nullptr || !s->contains(key.node) || !in.show_folders) return;
  ids.clear();
  for (NodeId c : s->children(key.node)) {
    const uint32_t flags = s->node(c).flags;
    if (is_folder(flags) && (in.show_hidden || !(flags & kHiddenMask))) ids.push_back(c);
  }
  NodeGrouping::filter_ids(children_filter(in), *s, ids);
  for (NodeId id : ids) out.push_back(NodeKey{id, key.source});
}

// Calls `visit` on the node and on every shown folder below it, depth
// first with an explicit stack; stops early once `cancel` is set.
template <class Visit>
void walk_shown_folders(const ViewFrame& frame, NodeKey key, const std::atomic<bool>* cancel, Visit&& visit) {
  std::vector<NodeKey> pending{key};
  std::vector<NodeId> ids;
  for (size_t visited = 0; !pending.empty(); ++visited) {
    if (cancel != nullptr && (visited & 0x3ff) == 0 && cancel->load(std::memory_order_relaxed)) return;
    const NodeKey k = pending.back();
    pending.pop_back();
    if (visit(k)) append_shown_child_folders(frame, k, ids, pending);
  }
}

}  // namespace

void expand_subtree_in(const ViewFrame& frame, TreeState::ExpandedMap& expanded, NodeKey key, uint8_t value,
                       const std::atomic<bool>* cancel) {
  // Large subtrees are split into pieces walked side by side; each piece
  // collects its folders, which then go into the map in one pass.
  const uint64_t grain = piece_grain(frame);
  std::vector<NodeKey> pieces;
  walk_shown_folders(frame, key, cancel, [&](NodeKey k) {
    if (k != key && subtree_files(frame, k) <= grain) {
      pieces.push_back(k);
      return false;
    }
    expanded[k] = value;
    return true;
  });
  std::vector<std::vector<NodeKey>> folders(pieces.size());
  tbb::parallel_for(size_t{0}, pieces.size(), [&](size_t i) {
    walk_shown_folders(frame, pieces[i], cancel, [&](NodeKey k) {
      folders[i].push_back(k);
      return true;
    });
  });
  size_t count = 0;
  for (const auto& f : folders) count += f.size();
  expanded.reserve(expanded.size() + count);
  // Each key lands at a scattered place of a large table: the places a
  // few keys ahead are asked for while this one is set.
  for (const auto& f : folders)
    for (size_t i = 0; i < f.size(); ++i) {
      if (i + kAhead < f.size()) expanded.prefetch(f[i + kAhead]);
      expanded[f[i]] = value;
    }
}

namespace {

// A row's children, read once: whether the row gets an expansion control
// (has_visible_children's rule) and, when it shows its children, which
// ones in display order (append_view_children's). The table's generic
// flattening asks for the list twice and makes a new one per folder, which
// shows at ten million rows. Keeps its grouping and buffer between rows.
class ChildrenReader {
 public:
  explicit ChildrenReader(const ViewFrame& frame)
      : frame_(frame),
        filter_(children_filter(frame.inputs)),
        sort_(frame_sort_key(frame.inputs)),
        direction_(frame_sort_direction(frame.inputs)) {}

  // Whether the key has an expansion control. When it has and
  // `expanded(default expansion)` is 1, `out` gets its shown children in
  // display order (else it is left empty). Rows that cannot have children
  // (files other than expanded archives) are answered from their flags,
  // without asking for their expansion.
  template <class Expanded>
  bool read(NodeKey key, uint8_t fallback, Expanded&& expanded, std::vector<NodeKey>& out) {
    out.clear();
    if (key.is_empty()) return false;
    const Snapshot* s = frame_.snapshot(key.source);
    if (s == nullptr || !s->contains(key.node)) return false;
    const uint32_t flags = s->node(key.node).flags;
    const bool show_collapsed = frame_.inputs.show_collapsed();
    const bool show_files = frame_.inputs.show_files;
    if (!(flags & (flag::FOLDER | flag::EXPANDED_ARCHIVE))) return false;
    if (!show_collapsed && (flags & flag::COLLAPSE)) return false;
    if (expanded(fallback) != 1) return has_visible_children(frame_, key);
    if (filter_.group_filter.present() && key.source != grouped_source_) {
      grouping_ = compute_grouping(*s, filter_.group_filter);
      grouped_source_ = key.source;
    }
    bool has = false;
    ids_.clear();
    for (NodeId c : s->children(key.node)) {
      const uint32_t f = s->node(c).flags;
      if (!has && !(f & flag::REMOVED) && ((f & flag::FOLDER) || show_files) &&
          (show_collapsed || !inside_collapsed_folder(*s, c)))
        has = true;
      if (NodeGrouping::contains(filter_, *s, c, grouping_)) ids_.push_back(c);
    }
    if (!has) return false;
    s->sort_ids(ids_, sort_, direction_);
    regroup_sort_ids(*s, filter_, ids_, sort_, direction_);
    for (NodeId id : ids_) out.push_back(NodeKey{id, key.source});
    return true;
  }

 private:
  const ViewFrame& frame_;
  const ViewFilter filter_;
  const SortKey sort_;
  const SortDirection direction_;
  std::optional<NodeGrouping> grouping_;
  uint16_t grouped_source_ = 0xffff;
  std::vector<NodeId> ids_;
};

}  // namespace

std::shared_ptr<const FlatRows<NodeKey>> TreeRowStorage::share(FlatRows<NodeKey>&& rows) const {
  std::weak_ptr<RecycledBuffers<FlatRow<NodeKey>>> home = this->rows;
  return std::shared_ptr<const FlatRows<NodeKey>>(new FlatRows<NodeKey>(std::move(rows)),
                                                  [home](const FlatRows<NodeKey>* p) {
                                                    std::unique_ptr<FlatRows<NodeKey>> owned(
                                                        const_cast<FlatRows<NodeKey>*>(p));
                                                    if (auto pool = home.lock()) pool->give(std::move(owned->rows));
                                                  });
}

FlatRows<NodeKey> build_tree_rows(const ViewFrame& frame, const TreeState& state, const std::atomic<bool>* cancel,
                                  const TreeRowStorage* storage, std::span<const NodeKey> expanding) {
  const std::vector<NodeKey> roots = frame.roots();
  const FrameRowSource source(frame);
  // Below a root being expanded whole, a folder counts as expanded and any
  // other row as the map says: what the expand-all leaves in the map for
  // every row it can reach (a shown row's shown folders are the folders
  // the expand-all visits below it).
  auto expansion = [&](NodeKey key, uint8_t fallback, bool below_expanding) -> uint8_t {
    if (below_expanding) {
      const Snapshot* s = frame.snapshot(key.source);
      if (s != nullptr && s->contains(key.node) && is_folder(s->node(key.node).flags)) return 1;
    }
    return state.expansion(key, fallback);
  };
  auto is_expanding = [&](NodeKey root) {
    return std::find(expanding.begin(), expanding.end(), root) != expanding.end();
  };
  // The rows down to the subtrees of at most `grain` files (the spine),
  // then those subtrees' rows side by side, then all put in order. Fresh
  // memory is costly to touch on a virtual machine: each piece reserves
  // room for the nodes below it (untouched room costs nothing), and the
  // result's storage is faulted in on several threads before the copy.
  const uint64_t grain = piece_grain(frame);
  const bool files = frame.inputs.show_files;
  struct Piece {
    NodeKey key;
    uint64_t depth = 0;  // of the piece's top rows
    size_t after = 0;    // spine rows before it
    bool below_expanding = false;
    std::vector<NodeKey> tops;
    std::vector<FlatRow<NodeKey>> rows;
  };
  std::vector<FlatRow<NodeKey>> spine;
  std::vector<Piece> pieces;
  struct Level {
    std::vector<NodeKey> keys;
    size_t next = 0;
  };
  std::vector<Level> stack;
  stack.push_back(Level{roots, 0});
  ChildrenReader spine_reader(frame);
  bool below_expanding = false;  // the current root is being expanded whole
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.keys.size()) {
      stack.pop_back();
      continue;
    }
    if (cancel != nullptr && (spine.size() & 0xfff) == 0 && cancel->load(std::memory_order_relaxed)) break;
    const NodeKey key = level.keys[level.next++];
    const uint64_t depth = stack.size() - 1;
    if (depth == 0) below_expanding = is_expanding(key);
    const uint8_t fallback = source.default_expanded(key);
    std::vector<NodeKey> children;
    const bool has = spine_reader.read(key, fallback, [&](uint8_t f) -> uint8_t {
      return depth == 0 && below_expanding ? 1 : expansion(key, f, below_expanding);
    }, children);
    spine.push_back(FlatRow<NodeKey>{key, depth, static_cast<uint8_t>(has), fallback});
    if (children.empty()) continue;
    if (subtree_files(frame, key) <= grain) {
      pieces.push_back(Piece{key, depth + 1, spine.size(), below_expanding, std::move(children), {}});
      continue;
    }
    stack.push_back(Level{std::move(children), 0});
  }
  // Each piece in pre-order with one stack of pending rows (the next one
  // last) and each row's children read once.
  tbb::parallel_for(size_t{0}, pieces.size(), [&](size_t i) {
    Piece& p = pieces[i];
    p.rows.reserve(subtree_nodes(frame, p.key, files));
    ChildrenReader reader(frame);
    std::vector<std::pair<NodeKey, uint64_t>> pending;
    for (auto it = p.tops.rbegin(); it != p.tops.rend(); ++it) pending.emplace_back(*it, p.depth);
    std::vector<NodeKey> children;
    while (!pending.empty()) {
      if (cancel != nullptr && (p.rows.size() & 0xfff) == 0 && cancel->load(std::memory_order_relaxed)) break;
      const auto [key, depth] = pending.back();
      pending.pop_back();
      const uint8_t fallback = source.default_expanded(key);
      const bool has = reader.read(
          key, fallback, [&](uint8_t f) { return expansion(key, f, p.below_expanding); }, children);
      p.rows.push_back(FlatRow<NodeKey>{key, depth, static_cast<uint8_t>(has), fallback});
      for (auto it = children.rbegin(); it != children.rend(); ++it) pending.emplace_back(*it, depth + 1);
    }
  });
  // Where each spine run and piece goes, then the copies side by side.
  size_t total = spine.size();
  for (const Piece& p : pieces) total += p.rows.size();
  FlatRows<NodeKey> out;
  std::vector<NodeKey> keys;
  size_for_fill(out, keys, total, storage);
  struct Run {
    const FlatRow<NodeKey>* from;
    size_t count;
    size_t at;
  };
  std::vector<Run> runs;
  size_t at = 0, spine_at = 0;
  for (const Piece& p : pieces) {
    runs.push_back(Run{spine.data() + spine_at, p.after - spine_at, at});
    at += p.after - spine_at;
    spine_at = p.after;
    runs.push_back(Run{p.rows.data(), p.rows.size(), at});
    at += p.rows.size();
  }
  runs.push_back(Run{spine.data() + spine_at, spine.size() - spine_at, at});
  tbb::parallel_for(size_t{0}, runs.size(), [&](size_t i) {
    const Run& r = runs[i];
    for (size_t j = 0; j < r.count; ++j) {
      out.rows[r.at + j] = r.from[j];
      keys[r.at + j] = r.from[j].key;
    }
  });
  out.keys = share_keys(std::move(keys), storage);
  return out;
}

std::optional<FlatRows<NodeKey>> reorder_tree_rows(const ViewFrame& frame, const TreeState& state,
                                                   const FlatRows<NodeKey>& old, const std::atomic<bool>* cancel,
                                                   const TreeRowStorage* storage) {
  const size_t n = old.size();
  if (old.flat || old.rows.size() != n || n >= kNone) return std::nullopt;
  auto cancelled = [&] { return cancel != nullptr && cancel->load(std::memory_order_relaxed); };
  // Per row: its parent row, the end of its subtree's rows, and (filled
  // below) its place relative to its parent's, then its new place.
  std::vector<uint32_t> scratch;
  if (storage != nullptr) scratch = storage->scratch->take();
  resize_for_fill(scratch, 3 * n);
  std::span<uint32_t> parent(scratch.data(), n), end(scratch.data() + n, n), place(scratch.data() + 2 * n, n);
  const std::span<const FlatRow<NodeKey>> rows = old.rows;
  // The open ancestors on a stack, in chunks side by side: first each
  // chunk's lowest depth and the rows it leaves open, from which the stack
  // each chunk starts with follows; then each chunk again from its stack,
  // filling parents and ends and checking that the rows fit the expansion
  // map (a row's children follow it exactly when it has some and is
  // expanded). A row's end is written by the one chunk that closes it.
  const size_t chunk = std::max<size_t>(4096, n / 64);
  const size_t chunks = (n + chunk - 1) / chunk;
  struct Chunk {
    uint64_t lowest = ~uint64_t{0};
    std::vector<uint32_t> left_open;
    std::vector<uint32_t> start;  // the stack at its first row
  };
  std::vector<Chunk> parts(chunks);
  auto close_while = [&](std::vector<uint32_t>& stack, uint64_t depth, auto&& closed) {
    while (!stack.empty() && rows[stack.back()].depth >= depth) {
      closed(stack.back());
      stack.pop_back();
    }
  };
  tbb::parallel_for(size_t{0}, chunks, [&](size_t k) {
    Chunk& part = parts[k];
    for (size_t i = k * chunk, last = std::min(n, i + chunk); i < last; ++i) {
      const uint64_t depth = rows[i].depth;
      part.lowest = std::min(part.lowest, depth);
      close_while(part.left_open, depth, [](uint32_t) {});
      part.left_open.push_back(static_cast<uint32_t>(i));
    }
  });
  std::vector<uint32_t> open;
  for (Chunk& part : parts) {
    part.start = open;
    close_while(open, part.lowest, [](uint32_t) {});
    open.insert(open.end(), part.left_open.begin(), part.left_open.end());
  }
  std::atomic<bool> fits = true;
  tbb::parallel_for(size_t{0}, chunks, [&](size_t k) {
    std::vector<uint32_t> stack = std::move(parts[k].start);
    for (size_t i = k * chunk, last = std::min(n, i + chunk); i < last; ++i) {
      if (((i & 0xffff) == 0 && cancelled()) || !fits.load(std::memory_order_relaxed)) {
        fits = false;
        return;
      }
      // The expansion map's places for the rows a few ahead (see expand_subtree_in).
      if (i + kAhead < n && rows[i + kAhead].has_children) state.expanded->prefetch(rows[i + kAhead].key);
      const uint64_t depth = rows[i].depth;
      close_while(stack, depth, [&](uint32_t closed) { end[closed] = static_cast<uint32_t>(i); });
      if (depth != stack.size()) fits = false;  // not a pre-order of whole subtrees
      parent[i] = stack.empty() ? kNone : stack.back();
      const FlatRow<NodeKey>& r = rows[i];
      const bool shows_children = i + 1 < n && rows[i + 1].depth == depth + 1;
      if (shows_children != (r.has_children && state.expansion(r.key, r.default_expanded) == 1)) fits = false;
      stack.push_back(static_cast<uint32_t>(i));
    }
  });
  for (uint32_t i : open) end[i] = static_cast<uint32_t>(n);
  if (!fits) {
    if (storage != nullptr) storage->scratch->give(std::move(scratch));
    return std::nullopt;
  }
  // Each folder's children in the new order, their places one after the
  // other's subtree; the top rows (the roots) keep theirs.
  const ViewInputs& in = frame.inputs;
  const SortKey sort = frame_sort_key(in);
  const SortDirection direction = frame_sort_direction(in);
  const ViewFilter filter = children_filter(in);
  for (size_t at = 0, i = 0; i < n; i = end[i]) {
    place[i] = static_cast<uint32_t>(at);
    at += end[i] - i;
  }
  // Name ascending is the order the snapshot keeps its children lists in
  // (a list changed since it was last put in that order is marked dirty):
  // those lists give the order without comparing names.
  const bool stored_names = sort == SortKey::name && direction == SortDirection::ascending;
  // The sorts read each child's node record, scattered over the table:
  // every row is someone's child, so the records a few rows ahead are
  // asked for while these are sorted; the stored name order reads each
  // folder's children list instead, whose place in the table of lists is
  // asked for ahead (one snapshot: the usual case).
  const Snapshot* ahead = frame.sources.size() == 1 ? frame.sources.front().snapshot : nullptr;
  constexpr size_t kRowsAhead = 64;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 4096), [&](const tbb::blocked_range<size_t>& range) {
    std::vector<uint32_t> children;
    std::vector<NodeId> ids;
    std::vector<std::pair<NodeId, uint32_t>> by_id;
    for (size_t i = range.begin(); i < range.end(); ++i) {
      if (ahead != nullptr && i + kRowsAhead < n && ahead->contains(rows[i + kRowsAhead].key.node)) {
        const FlatRow<NodeKey>& r = rows[i + kRowsAhead];
        if (!stored_names)
          __builtin_prefetch(&ahead->node(r.key.node));
        else if (r.has_children)
          ahead->children_map().prefetch(r.key.node);
      }
      if (i + 1 >= n || parent[i + 1] != i) continue;
      if (cancelled()) return;
      children.clear();
      for (size_t c = i + 1; c < end[i]; c = end[c]) children.push_back(static_cast<uint32_t>(c));
      const Snapshot* s = frame.snapshot(rows[i].key.source);
      if (children.size() > 1 && s != nullptr) {
        // Few children are found again by a look through them; more by id.
        const bool look_through = children.size() <= 16;
        by_id.clear();
        for (uint32_t c : children) by_id.emplace_back(rows[c].key.node, c);
        if (!look_through) std::sort(by_id.begin(), by_id.end());
        auto row_of = [&](NodeId id) -> std::optional<uint32_t> {
          if (look_through) {
            for (const auto& [node, c] : by_id)
              if (node == id) return c;
            return std::nullopt;
          }
          auto it = std::lower_bound(by_id.begin(), by_id.end(), std::pair<NodeId, uint32_t>{id, 0});
          if (it == by_id.end() || it->first != id) return std::nullopt;
          return it->second;
        };
        const NodeId folder = rows[i].key.node;
        size_t placed = 0;
        if (stored_names && !s->children_unsorted(folder))
          for (NodeId id : s->children(folder))
            if (std::optional<uint32_t> c = row_of(id); c && placed < children.size()) children[placed++] = *c;
        if (placed != children.size()) {
          ids.clear();
          for (const auto& [node, c] : by_id) ids.push_back(node);
          s->sort_ids(ids, sort, direction);
          regroup_sort_ids(*s, filter, ids, sort, direction);
          for (size_t k = 0; k < ids.size(); ++k) children[k] = *row_of(ids[k]);
        }
      }
      uint32_t at = 1;
      for (uint32_t c : children) {
        place[c] = at;
        at += end[c] - c;
      }
    }
  });
  if (cancelled()) {
    if (storage != nullptr) storage->scratch->give(std::move(scratch));
    return std::nullopt;
  }
  // Relative places become rows: a parent comes before its children.
  for (size_t i = 0; i < n; ++i)
    if (parent[i] != kNone) place[i] += place[parent[i]];
  FlatRows<NodeKey> out;
  std::vector<NodeKey> keys;
  size_for_fill(out, keys, n, storage);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 1 << 16), [&](const tbb::blocked_range<size_t>& range) {
    for (size_t i = range.begin(); i < range.end(); ++i) {
      out.rows[place[i]] = rows[i];
      keys[place[i]] = rows[i].key;
    }
  });
  if (storage != nullptr) storage->scratch->give(std::move(scratch));
  out.keys = share_keys(std::move(keys), storage);
  return out;
}

void reveal_node_in_tree(const ViewFrame& frame, TreeState& state, NodeKey key) {
  const Snapshot* s = frame.snapshot(key.source);
  for (size_t steps = 0;; ++steps) {
    state.set_expanded(key, 1);
    if (key.node == kRootId || s == nullptr || !s->contains(key.node)) return;
    const NodeId parent = s->node(key.node).parent;
    if (parent == key.node || steps > s->node_count()) return;
    key.node = parent;
  }
}

void expand_subtree_rows(const ViewFrame& frame, TreeState& state, NodeKey key, uint8_t value) {
  // Copy-on-write as set_expanded does, once for the whole walk.
  if (state.expanded.use_count() > 1) state.expanded = std::make_shared<TreeState::ExpandedMap>(*state.expanded);
  state.cached_rows.reset();
  expand_subtree_in(frame, *state.expanded, key, value);
}

void collect_visible_rows(const ViewFrame& frame, const TreeState::ExpandedMap& expanded, NodeKey key,
                          std::vector<NodeKey>& out) {
  visit_visible_rows(frame, expanded, key, [&](NodeKey row) {
    out.push_back(row);
    return true;
  });
}

bool visit_visible_rows(const ViewFrame& frame, const TreeState::ExpandedMap& expanded, NodeKey key,
                        const std::function<bool(NodeKey)>& visit) {
  struct Level {
    std::vector<NodeKey> keys;
    size_t next = 0;
  };
  std::vector<Level> stack;
  stack.push_back(Level{view_children(frame, key), 0});
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.keys.size()) {
      stack.pop_back();
      continue;
    }
    const NodeKey child = level.keys[level.next++];
    if (!visit(child)) return false;
    auto it = expanded.find(child);
    if (it != expanded.end() && it->second != 0) stack.push_back(Level{view_children(frame, child), 0});
  }
  return true;
}

}  // namespace qv
