// The parallel search over the open snapshots and the merged order of its
// matches.
#include <tbb/parallel_sort.h>

#include <chrono>

#include "fstree/node_grouping.hpp"
#include "fstree/search_query.hpp"
#include "fstree/snapshot.hpp"
#include "fstree/snapshot_collection.hpp"
#include "fsutils/log.hpp"
#include "search/parallel_pieces.hpp"

namespace qv {
namespace {

using search_detail::collect_in_pieces;
using search_detail::for_each_piece;
using Clock = std::chrono::steady_clock;

bool cancelled(const std::atomic<bool>& cancel) { return cancel.load(std::memory_order_relaxed); }

uint64_t saturating_add(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// Name mode: names first, then the nodes that bear the matching names.
std::vector<NodeId> name_candidates(const Snapshot& s, const LowercasedPool& lower, std::string_view search_text,
                                    const SearchNodeFilter& filter, const std::atomic<bool>& cancel) {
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
        if (filter.passes(static_cast<NodeId>(id), r.flags) && terms.matches(lower.name(r.name)))
          out.push_back(static_cast<NodeId>(id));
      }
    });
  }

  const size_t name_count = lower.covered();
  std::vector<NameId> matched =
      collect_in_pieces<NameId>(name_count, [&](size_t begin, size_t end, std::vector<NameId>& out) {
        for (size_t i = begin; i < end; ++i) {
          if (cancelled(cancel)) return;
          if (terms.matches(lower.name(static_cast<NameId>(i)))) out.push_back(static_cast<NameId>(i));
        }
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
        if (r.name < name_count && table[r.name] && filter.passes(static_cast<NodeId>(id), r.flags))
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
            if (filter.passes(n, nodes[n].flags)) out.push_back(n);
          }
        }
      },
      256);
}

// Path mode: the name part of the query picks names; the walk from the root
// tests the whole term text against the paths of the nodes whose names matched.
std::vector<NodeId> path_candidates(const Snapshot& s, const LowercasedPool& lower, std::string_view search_text,
                                    const SearchNodeFilter& filter, const std::atomic<bool>& cancel) {
  if (!search_term_text(search_text)) return {};
  std::optional<TermSequence> path_terms;
  size_t slash = search_text.rfind('/');
  if (slash != std::string_view::npos) path_terms.emplace(search_text);
  const TermSequence name_terms(slash == std::string_view::npos ? search_text : search_text.substr(slash + 1));
  const size_t name_count = lower.covered();
  std::vector<uint8_t> name_table(name_count, 0);
  for_each_piece(name_count, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i)
      name_table[i] = !cancelled(cancel) && name_terms.matches(lower.name(static_cast<NameId>(i)));
  });
  std::vector<uint8_t> marks(s.node_count(), 0);
  if (!s.search_subtree(kRootId, false, marks, name_table, path_terms ? &*path_terms : nullptr, filter.include_files,
                        filter.include_folders, filter.show_hidden, filter.errors_only, cancel))
    return {};
  return collect_in_pieces<NodeId>(marks.size(), [&](size_t begin, size_t end, std::vector<NodeId>& out) {
    for (size_t id = begin; id < end; ++id)
      if (marks[id]) out.push_back(static_cast<NodeId>(id));
  });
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
  std::vector<NodeKey> keys(tuples.size());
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
  // buffer is complete and no longer moves.
  std::vector<std::string> arena;
  size_t offset = 0;
  for (const SourceMatches& m : sources) {
    const size_t blocks = (m.ids.size() + kBlock - 1) / kBlock;
    const size_t base = arena.size();
    arena.resize(base + blocks);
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
  std::vector<NodeKey> keys(tuples.size());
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
    std::vector<NodeKey> keys(m.ids.size());
    for (size_t i = 0; i < m.ids.size(); ++i) keys[i] = {m.ids[i], m.source.source};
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
  keys.reserve(total);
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
    std::vector<NodeId> candidates = request.path_mode ? path_candidates(s, *m.lower, search_text, filter, cancel)
                                                       : name_candidates(s, *m.lower, search_text, filter, cancel);
    if (cancelled(cancel)) return std::nullopt;

    std::span<const NodeRecord> nodes = s.nodes();
    const std::optional<NodeId> scope =
        request.scope ? std::optional<NodeId>(request.scope->node) : std::optional<NodeId>();
    const bool filtering = pattern || scope || grouping || drop_collapsed;
    if (filtering) {
      candidates = collect_in_pieces<NodeId>(
          candidates.size(),
          [&](size_t begin, size_t end, std::vector<NodeId>& out) {
            for (size_t k = begin; k < end; ++k) {
              NodeId id = candidates[k];
              if (pattern && !pattern->matches_node(request, search_text, s, *m.lower, id)) continue;
              if (scope && (id == *scope || !is_same_or_descendant(nodes, *scope, id))) continue;
              if (grouping && !grouping->group_of(nodes, id)) continue;
              if (drop_collapsed && inside_collapsed_folder(s, id)) continue;
              out.push_back(id);
            }
          },
          4096);
    }
    if (cancelled(cancel)) return std::nullopt;
    for (NodeId id : candidates) {
      const NodeRecord& r = nodes[id];
      ++((r.flags & flag::FOLDER) ? folders : files);
      size = saturating_add(size, r.size);
    }
    m.ids = std::move(candidates);
  }

  const Clock::time_point t1 = Clock::now();
  auto keys = std::make_shared<std::vector<NodeKey>>(order_matches(sources, request.sort_key, request.sort_direction));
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
