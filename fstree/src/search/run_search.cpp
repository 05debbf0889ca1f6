// The parallel search over the open snapshots and the merged order of its
// matches.
#include <tbb/parallel_sort.h>

#include <chrono>
#include <functional>

#include "fstree/node_grouping.hpp"
#include "fstree/search_query.hpp"
#include "fstree/snapshot.hpp"
#include "fstree/snapshot_collection.hpp"
#include "fsutils/huge_pages.hpp"
#include "fsutils/log.hpp"
#include "search/parallel_pieces.hpp"
#include "search/subtree_walk.hpp"

namespace qv {
namespace {

using search_detail::collect_in_pieces;
using search_detail::for_each_piece;
using Clock = std::chrono::steady_clock;

// Levels of the tree a path-mode search walks on its own thread before it
// hands the subtrees below to the pool.
constexpr size_t kSequentialDepth = 3;

bool cancelled(const std::atomic<bool>& cancel) { return cancel.load(std::memory_order_relaxed); }

uint64_t saturating_add(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// Calls on_match(id) for each name id in [begin, end) whose lowercased name
// matches, in ascending order. The names of one chunk of the pool lie back
// to back, so the first term is searched once across the whole range and
// only the names that hold it are tested in full: a rare term costs one
// vectorised pass over the bytes rather than one search per name.
template <class OnMatch>
void match_names(const LowercasedPool& lower, const TermSequence& terms, size_t begin, size_t end,
                 const std::atomic<bool>& cancel, const OnMatch& on_match) {
  static_assert(LowercasedPool::kChunkSize % search_detail::kPieceSize == 0, "pieces must not cross chunks");
  const SubstringFinder* first = terms.first();
  if (!first) {
    for (size_t id = begin; id < end; ++id) on_match(static_cast<NameId>(id));
    return;
  }
  const std::string_view last = lower.name(static_cast<NameId>(end - 1));
  const char* stop = last.data() + last.size();
  size_t id = begin;
  const char* from = lower.name(static_cast<NameId>(id)).data();
  while (from < stop) {
    if (cancelled(cancel)) return;
    size_t at = first->find(std::string_view(from, static_cast<size_t>(stop - from)));
    if (at == std::string_view::npos) return;
    const char* hit = from + at;
    std::string_view name = lower.name(static_cast<NameId>(id));
    while (name.data() + name.size() <= hit) name = lower.name(static_cast<NameId>(++id));
    // A hit across the end of a name is no hit; the name holds no later one.
    if (hit + first->size() <= name.data() + name.size() && terms.matches(name)) on_match(static_cast<NameId>(id));
    if (++id >= end) return;
    from = lower.name(static_cast<NameId>(id)).data();
  }
}

// The request's later filters (wildcard, scope, group, collapsed contents)
// as one test, applied while the candidates are collected: the same list
// as filtering afterwards, without a second pass over it.
using KeepFn = std::function<bool(NodeId)>;

// Name mode: names first, then the nodes that bear the matching names.
std::vector<NodeId> name_candidates(const Snapshot& s, const LowercasedPool& lower, std::string_view search_text,
                                    const SearchNodeFilter& filter, const KeepFn& keep,
                                    const std::atomic<bool>& cancel) {
  if (!search_term_text(search_text)) return {};
  // Built from the search text, whose "*" (unlike white space) lets two
  // terms meet.
  const TermSequence terms(search_text);
  std::span<const NodeRecord> nodes = s.nodes();

  if (filter.errors_only) {
    // Few nodes have errors: test the flags before touching any name.
    return collect_in_pieces<NodeId>(nodes.size(), [&](size_t begin, size_t end, std::vector<NodeId>& out) {
      for (size_t id = begin; id < end; ++id) {
        if (cancelled(cancel)) return;
        const NodeRecord& r = nodes[id];
        if (filter.passes(static_cast<NodeId>(id), r.flags) && terms.matches(lower.name(r.name)) &&
            keep(static_cast<NodeId>(id)))
          out.push_back(static_cast<NodeId>(id));
      }
    });
  }

  const size_t name_count = lower.covered();
  std::vector<NameId> matched =
      collect_in_pieces<NameId>(name_count, [&](size_t begin, size_t end, std::vector<NameId>& out) {
        match_names(lower, terms, begin, end, cancel, [&](NameId id) { out.push_back(id); });
      });
  if (matched.empty() || cancelled(cancel)) return {};

  if (matched.size() > name_count / 4) {
    // Many names match: one pass over the node table beats following lists.
    std::vector<uint8_t> table(name_count, 0);
    for (NameId n : matched) table[n] = 1;
    return collect_in_pieces<NodeId>(nodes.size(), [&](size_t begin, size_t end, std::vector<NodeId>& out) {
      for (size_t id = begin; id < end; ++id) {
        if (cancelled(cancel)) return;
        const NodeRecord& r = nodes[id];
        if (r.name < name_count && table[r.name] && filter.passes(static_cast<NodeId>(id), r.flags) &&
            keep(static_cast<NodeId>(id)))
          out.push_back(static_cast<NodeId>(id));
      }
    });
  }

  std::optional<NameNodesReader> index = s.name_nodes(&cancel);
  if (!index) return {};
  const NameNodes& links = **index;
  return collect_in_pieces<NodeId>(
      matched.size(),
      [&](size_t begin, size_t end, std::vector<NodeId>& out) {
        for (size_t k = begin; k < end; ++k) {
          for (NodeId n = links.head(matched[k]); n != NameNodes::kEnd; n = links.next(n)) {
            if (cancelled(cancel)) return;
            if (filter.passes(n, nodes[n].flags) && keep(n)) out.push_back(n);
          }
        }
      },
      256);
}

// Path mode: the name part of the query picks names; the walk from the root
// tests the whole term text against the paths of the nodes whose names matched.
std::vector<NodeId> path_candidates(const Snapshot& s, const LowercasedPool& lower, std::string_view search_text,
                                    const SearchNodeFilter& filter, const KeepFn& keep,
                                    const std::atomic<bool>& cancel) {
  if (!search_term_text(search_text)) return {};
  std::optional<TermSequence> path_terms;
  size_t slash = search_text.rfind('/');
  if (slash != std::string_view::npos) path_terms.emplace(search_text);
  const TermSequence name_terms(slash == std::string_view::npos ? search_text : search_text.substr(slash + 1));
  const size_t name_count = lower.covered();
  std::vector<uint8_t> name_table(name_count, 0);
  for_each_piece(name_count, [&](size_t begin, size_t end) {
    match_names(lower, name_terms, begin, end, cancel, [&](NameId id) { name_table[id] = 1; });
  });
  if (cancelled(cancel)) return {};

  // The top of the tree is walked here; the subtrees below it are walked
  // on the pool's threads, one thread per subtree.
  std::vector<uint8_t> marks(s.node_count(), 0);
  const search_detail::SubtreeWalk walk{s, marks, name_table, path_terms ? &*path_terms : nullptr, &lower, filter, cancel};
  std::vector<search_detail::DeferredNode> below;
  if (!search_detail::walk_subtree(walk, kRootId, false, kSequentialDepth, &below)) return {};
  std::atomic<bool> stopped{false};
  for_each_piece(
      below.size(),
      [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
          if (!search_detail::walk_subtree(walk, below[i].node, below[i].inherited, search_detail::kNoDepthLimit,
                                           nullptr, &below[i].parent_path))
            stopped = true;
      },
      1);
  if (stopped) return {};
  return collect_in_pieces<NodeId>(marks.size(), [&](size_t begin, size_t end, std::vector<NodeId>& out) {
    for (size_t id = begin; id < end; ++id)
      if (marks[id] && keep(static_cast<NodeId>(id))) out.push_back(static_cast<NodeId>(id));
  });
}

struct Totals {
  uint64_t files = 0, folders = 0, size = 0;
};

Totals total_of(std::span<const NodeRecord> nodes, std::span<const NodeId> ids) {
  constexpr size_t kPiece = 65536;
  std::vector<Totals> parts((ids.size() + kPiece - 1) / kPiece);
  for_each_piece(
      parts.size(),
      [&](size_t first, size_t last) {
        for (size_t p = first; p < last; ++p) {
          Totals& t = parts[p];
          for (size_t i = p * kPiece; i < std::min(ids.size(), (p + 1) * kPiece); ++i) {
            const NodeRecord& r = nodes[ids[i]];
            ++((r.flags & flag::FOLDER) ? t.folders : t.files);
            t.size = saturating_add(t.size, r.size);
          }
        }
      },
      1);
  Totals sum;
  for (const Totals& t : parts) {
    sum.files += t.files;
    sum.folders += t.folders;
    sum.size = saturating_add(sum.size, t.size);
  }
  return sum;
}

struct SourceMatches {
  SourceSnapshot source;
  std::shared_ptr<const LowercasedPool> lower;
  std::vector<NodeId> ids;
};

// ---- Merged order ---------------------------------------------------------------

// A node's sort text (a lowercased name or a path text) viewed in place.
struct TextTuple {
  const char* data;
  uint32_t size;
  uint16_t source;
  NodeId id;
  std::string_view text() const { return {data, size}; }
};

struct SizeTuple {
  uint64_t size;
  uint16_t source;
  NodeId id;
};

// Equal keys in ascending source, then node id, whatever the direction.
template <class T>
bool source_then_id(const T& a, const T& b) {
  if (a.source != b.source) return a.source < b.source;
  return a.id < b.id;
}

// Room for the answer's n keys, to be filled. A long answer stays on
// screen until the next one replaces it, and is then freed while the next
// search and the frames run: in 4 KiB pages the tens of megabytes of a
// short term take milliseconds to unmap, a page at a time on every
// processor that ran the search; in 2 MiB pages a fraction of one (and
// filling them takes far fewer faults).
std::vector<NodeKey> answer_keys(size_t n) {
  std::vector<NodeKey> keys;
  resize_for_fill(keys, n);
  return keys;
}

template <class T, class Less>
void parallel_sort(std::vector<T>& v, const Less& less) {
  tbb::this_task_arena::isolate([&] { tbb::parallel_sort(v.begin(), v.end(), less); });
}

std::vector<NodeKey> sort_text_tuples(std::vector<TextTuple>& tuples, SortDirection direction) {
  const bool descending = is_descending(direction);
  parallel_sort(tuples, [descending](const TextTuple& a, const TextTuple& b) {
    int c = a.text().compare(b.text());
    if (c != 0) return descending ? c > 0 : c < 0;
    return source_then_id(a, b);
  });
  std::vector<NodeKey> keys = answer_keys(tuples.size());
  for_each_piece(tuples.size(), [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) keys[i] = {tuples[i].id, tuples[i].source};
  });
  return keys;
}

std::vector<NodeKey> merge_by_name(const std::vector<SourceMatches>& sources, size_t total, SortDirection direction) {
  std::vector<TextTuple> tuples(total);
  size_t offset = 0;
  for (const SourceMatches& m : sources) {
    std::span<const NodeRecord> nodes = m.source.snapshot->nodes();
    for_each_piece(m.ids.size(), [&, offset](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        std::string_view name = m.lower->name(nodes[m.ids[i]].name);
        tuples[offset + i] = {name.data(), static_cast<uint32_t>(name.size()), m.source.source, m.ids[i]};
      }
    });
    offset += m.ids.size();
  }
  return sort_text_tuples(tuples, direction);
}

std::vector<NodeKey> merge_by_text(const std::vector<SourceMatches>& sources, size_t total, SortKey key,
                                   SortDirection direction) {
  constexpr size_t kBlock = 4096;
  std::vector<TextTuple> tuples(total);
  // One text buffer per block of ids; views are taken once a block's
  // buffer is complete. The buffers are all made before any is filled: a
  // short text lives inside its string object, so growing the list later
  // would move it away from the views.
  size_t all_blocks = 0;
  for (const SourceMatches& m : sources) all_blocks += (m.ids.size() + kBlock - 1) / kBlock;
  std::vector<std::string> arena(all_blocks);
  size_t offset = 0;
  size_t base = 0;
  for (const SourceMatches& m : sources) {
    const size_t blocks = (m.ids.size() + kBlock - 1) / kBlock;
    for_each_piece(
        blocks,
        [&, offset, base](size_t first_block, size_t last_block) {
          std::vector<size_t> ends;
          for (size_t b = first_block; b < last_block; ++b) {
            std::string& text = arena[base + b];
            const size_t begin = b * kBlock, end = std::min(m.ids.size(), begin + kBlock);
            ends.clear();
            for (size_t i = begin; i < end; ++i) {
              append_sort_key_text(text, key, *m.source.snapshot, m.ids[i]);
              ends.push_back(text.size());
            }
            size_t start = 0;
            for (size_t i = begin; i < end; ++i) {
              size_t stop = ends[i - begin];
              if (stop - start > UINT32_MAX) fatal("sort text longer than 4 GiB");
              tuples[offset + i] = {text.data() + start, static_cast<uint32_t>(stop - start), m.source.source,
                                    m.ids[i]};
              start = stop;
            }
          }
        },
        1);
    offset += m.ids.size();
    base += blocks;
  }
  return sort_text_tuples(tuples, direction);
}

std::vector<NodeKey> merge_by_size(const std::vector<SourceMatches>& sources, size_t total, SortDirection direction) {
  std::vector<SizeTuple> tuples(total);
  size_t offset = 0;
  for (const SourceMatches& m : sources) {
    std::span<const NodeRecord> nodes = m.source.snapshot->nodes();
    for_each_piece(m.ids.size(), [&, offset](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) tuples[offset + i] = {nodes[m.ids[i]].size, m.source.source, m.ids[i]};
    });
    offset += m.ids.size();
  }
  const bool descending = is_descending(direction);
  parallel_sort(tuples, [descending](const SizeTuple& a, const SizeTuple& b) {
    if (a.size != b.size) return descending ? a.size > b.size : a.size < b.size;
    return source_then_id(a, b);
  });
  std::vector<NodeKey> keys = answer_keys(tuples.size());
  for_each_piece(tuples.size(), [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) keys[i] = {tuples[i].id, tuples[i].source};
  });
  return keys;
}

std::vector<NodeKey> order_matches(std::vector<SourceMatches>& sources, SortKey key, SortDirection direction) {
  if (sources.empty()) return {};
  if (sources.size() == 1) {
    SourceMatches& m = sources[0];
    m.source.snapshot->sort_ids(m.ids, key, direction);
    std::vector<NodeKey> keys = answer_keys(m.ids.size());
    for_each_piece(m.ids.size(), [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) keys[i] = {m.ids[i], m.source.source};
    });
    return keys;
  }
  size_t total = 0;
  for (const SourceMatches& m : sources) total += m.ids.size();
  switch (key) {
    case SortKey::name: return merge_by_name(sources, total, direction);
    case SortKey::path:
    case SortKey::folder: return merge_by_text(sources, total, key, direction);
    case SortKey::size: return merge_by_size(sources, total, direction);
    default: break;
  }
  std::vector<NodeKey> keys;
  reserve_huge(keys, total);  // as answer_keys
  std::vector<SourceSnapshot> selected;
  for (const SourceMatches& m : sources) {
    selected.push_back(m.source);
    for (NodeId id : m.ids) keys.push_back({id, m.source.source});
  }
  sort_merged_keys(keys, selected, key, direction);
  return keys;
}

}  // namespace

std::optional<SearchResult> run_search(const SearchRequest& request,
                                       std::span<const SnapshotCollection::Entry> entries,
                                       const std::atomic<bool>& cancel) {
  SearchResult result;
  result.request = request;
  result.matches = std::make_shared<const std::vector<NodeKey>>();
  if (!request.query) return result;

  const std::string search_text = search_query_text(*request.query).value_or(std::string());
  std::optional<WildcardPattern> pattern;
  if (!request.search_anywhere) pattern.emplace(search_text);
  const Clock::time_point t0 = Clock::now();

  std::vector<const SnapshotCollection::Entry*> selected;
  for (const SnapshotCollection::Entry& e : entries)
    if (!request.scope || e.source == request.scope->source) selected.push_back(&e);
  std::vector<SnapshotHandle::ReadGuard> guards;
  guards.reserve(selected.size());
  std::vector<SourceMatches> sources;
  for (const SnapshotCollection::Entry* e : selected) {
    if (cancelled(cancel)) return std::nullopt;
    auto guard = e->handle.read();
    if (!guard) {
      log::warn("fstree", "search leaves out source {}: {}", e->source, guard.error().display());
      continue;
    }
    guards.push_back(std::move(*guard));
    sources.push_back({{e->source, &*guards.back()}, nullptr, {}});
  }

  const SearchNodeFilter filter{request.include_files, request.include_folders, request.show_hidden,
                                request.errors_only};
  const bool grouped = request.group_filter.present();
  const bool drop_collapsed = !request.show_collapsed_contents && !grouped;
  uint64_t files = 0, folders = 0, size = 0;

  for (SourceMatches& m : sources) {
    if (cancelled(cancel)) return std::nullopt;
    const Snapshot& s = *m.source.snapshot;
    std::optional<NodeGrouping> grouping;
    if (grouped) {
      grouping = compute_grouping(s, request.group_filter);
      if (!grouping) return std::nullopt;
    }
    m.lower = s.lowercased_pool();
    std::span<const NodeRecord> nodes = s.nodes();
    const std::optional<NodeId> scope =
        request.scope ? std::optional<NodeId>(request.scope->node) : std::optional<NodeId>();
    KeepFn keep = [](NodeId) { return true; };
    if (pattern || scope || grouping || drop_collapsed) {
      keep = [&](NodeId id) {
        if (pattern && !pattern->matches_node(request, search_text, s, *m.lower, id)) return false;
        if (scope && (id == *scope || !is_same_or_descendant(nodes, *scope, id))) return false;
        if (grouping && !grouping->group_of(nodes, id)) return false;
        return !(drop_collapsed && inside_collapsed_folder(s, id));
      };
    }
    std::vector<NodeId> candidates = request.path_mode
                                         ? path_candidates(s, *m.lower, search_text, filter, keep, cancel)
                                         : name_candidates(s, *m.lower, search_text, filter, keep, cancel);
    if (cancelled(cancel)) return std::nullopt;
    Totals totals = total_of(nodes, candidates);
    files += totals.files;
    folders += totals.folders;
    size = saturating_add(size, totals.size);
    m.ids = std::move(candidates);
  }

  const Clock::time_point t1 = Clock::now();
  auto keys = std::make_shared<std::vector<NodeKey>>(order_matches(sources, request.sort_key, request.sort_direction));
  // The candidate lists are freed before the clock stops: a short term's
  // lists at ten million nodes take milliseconds to give back, and that is
  // the search's time, not the view's.
  for (SourceMatches& m : sources) std::vector<NodeId>().swap(m.ids);
  const Clock::time_point t2 = Clock::now();
  result.search_duration = std::max(Clock::duration::zero(), t2 - t0);
  result.sort_duration = std::max(Clock::duration::zero(), t2 - t1);
  result.matches = std::move(keys);
  result.files = files;
  result.folders = folders;
  result.size = size;
  return result;
}

}  // namespace qv
