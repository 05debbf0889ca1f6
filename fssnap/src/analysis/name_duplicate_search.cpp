/*
 * Finds nodes that share both name and size across several snapshots. name_and_size_groups pairs
 * names with their sources, sorts the pairs so that equal names adjoin, cuts them into runs and
 * has the thread pool split each run by size in add_groups_of_run. The groups are then joined in
 * name order and their members sorted by path. An empty optional means that the search was
 * cancelled or a name index could not be read, while an empty list means no duplicates.
 */
#include "name_duplicate_search.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <tuple>

#include "fssnap/analysis/duplicate_group_order.hpp"
#include "fssnap/analysis/duplicate_member.hpp"
#include "fssnap/analysis/name_pair.hpp"
#include "fsutils/unicode.hpp"

namespace qv {
namespace {

struct SizeRunCandidate {
  uint64_t size;
  uint16_t source;
  NodeId node;
  // Size leads so that equal sizes adjoin after sorting; source and node make the order of ties
  // fixed. The tuple holds references, so it must not outlive the candidate.
  auto key() const { return std::tie(size, source, node); }
};

struct NameRun {
  size_t begin, end;  // pairs of one name
};

// Appends the groups of one name, ascending by size.
void add_groups_of_run(std::span<const SourceSnapshot> sources, std::span<const NameSource> named,
                       std::span<const NamePair> run, bool show_hidden, bool include_collapsed,
                       std::vector<SizeRunCandidate>& candidates, std::vector<DuplicateGroup>& out) {
  // The caller lends this buffer to one run after another, which reuses its capacity.
  candidates.clear();
  for (const NamePair& pair : run) {
    const SourceSnapshot& source = sources[pair.source_position];
    // A pair's source_position indexes both sources and named, so the two must list the snapshots
    // in the same order.
    const NameNodes& index = *named[pair.source_position].index;
    for (NodeId n = index.head(pair.name); n != NameNodes::kEnd; n = index.next(n))
      if (qualifies_by_name_and_size(*source.snapshot, n, show_hidden, include_collapsed))
        candidates.push_back({source.snapshot->node(n).size, source.source, n});
  }
  if (candidates.size() < 2) return;
  std::sort(candidates.begin(), candidates.end(),
            [](const SizeRunCandidate& a, const SizeRunCandidate& b) { return a.key() < b.key(); });
  const std::string_view name = pair_name(named, run.front());
  // Sizes 5, 5, 7, 9, 9, 9 give a group of two wasting 5 bytes and a group of three wasting 18;
  // the lone 7 is skipped.
  for (size_t a = 0, b; a < candidates.size(); a = b) {
    b = a + 1;
    while (b < candidates.size() && candidates[b].size == candidates[a].size) ++b;
    if (b - a < 2) continue;
    auto members = std::make_shared<std::vector<NodeKey>>();
    members->reserve(b - a);
    for (size_t m = a; m < b; ++m) members->push_back({candidates[m].node, candidates[m].source});
    DuplicateGroup group;
    group.key_text = unicode::is_valid_utf8(name) ? std::string(name) : unicode::to_lossy(name);
    group.size = candidates[a].size;
    // No identities are compared here, so every member after the first counts as waste, even if it
    // is a hard link to another one.
    group.wasted = (b - a - 1) * group.size;
    group.members = std::move(members);
    out.push_back(std::move(group));
  }
}

}  // namespace

std::optional<std::vector<DuplicateGroup>> name_and_size_groups(std::span<const SourceSnapshot> sources,
                                                                bool show_hidden, bool include_collapsed,
                                                                SortDirection direction,
                                                                const std::atomic<bool>* cancel) {
  const std::atomic<bool> never_cancelled{false};
  // Stands in for a null cancel, so the calls below can be given &flag without a null check.
  const std::atomic<bool>& flag = cancel ? *cancel : never_cancelled;
  auto cancelled = [&flag] { return flag.load(std::memory_order_relaxed); };
  std::vector<NameNodesReader> readers;
  std::vector<NameSource> named;
  readers.reserve(sources.size());
  for (const SourceSnapshot& s : sources) {
    std::optional<NameNodesReader> reader = s.snapshot->name_nodes(&flag);
    if (!reader) return std::nullopt;
    readers.push_back(std::move(*reader));
  }
  for (size_t p = 0; p < sources.size(); ++p) named.push_back({sources[p].snapshot, &*readers[p]});

  if (cancelled()) return std::nullopt;
  std::vector<NamePair> pairs = pair_names_by_source(named, &flag);
  if (cancelled()) return std::nullopt;
  drop_unshared_name_pairs(pairs, named, &flag);
  if (cancelled()) return std::nullopt;
  // The run cutting below only looks at neighbours, so a name whose pairs were not adjacent would
  // split into several runs.
  if (!sort_name_pairs(pairs, named, &flag)) return std::nullopt;

  std::vector<NameRun> runs;
  for (size_t i = 0, j; i < pairs.size(); i = j) {
    if (runs.size() % 65536 == 0 && cancelled()) return std::nullopt;
    const std::string_view name = pair_name(named, pairs[i]);
    for (j = i + 1; j < pairs.size() && pair_name(named, pairs[j]) == name;) ++j;
    runs.push_back({i, j});
  }
  // Runs are independent: chunks of them are walked on the pool, and their
  // groups joined in run order, which is the name order.
  constexpr size_t kRunsPerChunk = 64;
  // Rounded up: 130 runs make three chunks, the last one holding runs 128 and 129.
  std::vector<std::vector<DuplicateGroup>> chunks((runs.size() + kRunsPerChunk - 1) / kRunsPerChunk);
  // Isolation keeps this thread from picking up unrelated pool tasks while it waits, which matters
  // because name_path holds read locks during the call.
  tbb::this_task_arena::isolate([&] {
    // Each task writes only to its own chunks[c], so the results need no lock.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, chunks.size(), 1), [&](const tbb::blocked_range<size_t>& r) {
      std::vector<SizeRunCandidate> candidates;
      for (size_t c = r.begin(); c < r.end(); ++c) {
        // Leaves this chunk unfilled; the check after the loop then discards the whole result.
        if (cancelled()) return;
        const size_t end = std::min(runs.size(), (c + 1) * kRunsPerChunk);
        for (size_t k = c * kRunsPerChunk; k < end; ++k)
          add_groups_of_run(sources, named, std::span(pairs).subspan(runs[k].begin, runs[k].end - runs[k].begin),
                            show_hidden, include_collapsed, candidates, chunks[c]);
      }
    });
  });
  // The groups own copies of their names, so the readers can go before the path sort. The index
  // pointers in named dangle from here on.
  readers.clear();
  if (cancelled()) return std::nullopt;

  std::vector<DuplicateGroup> groups;
  size_t total = 0;
  for (const auto& chunk : chunks) total += chunk.size();
  groups.reserve(total);
  for (auto& chunk : chunks) std::move(chunk.begin(), chunk.end(), std::back_inserter(groups));
  if (!sort_group_members(sources, direction, groups, &flag)) return std::nullopt;
  return groups;
}

}  // namespace qv
