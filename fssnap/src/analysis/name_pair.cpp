#include "fssnap/analysis/name_pair.hpp"

#include <algorithm>
#include <atomic>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <absl/hash/hash.h>

#include "piecewise_sort.hpp"

namespace qv {

std::vector<NamePair> pair_names_by_source(std::span<const NameSource> sources, const std::atomic<bool>* cancel) {
  std::vector<NamePair> pairs;
  size_t names = 0;
  for (const NameSource& s : sources) names += s.snapshot->names().size();
  pairs.reserve(names);
  for (size_t p = 0; p < sources.size(); ++p) {
    const NameNodes& index = *sources[p].index;
    const size_t count = sources[p].snapshot->names().size();
    for (NameId name = 0; name < count; ++name) {
      if (name % kSortPiece == 0 && is_set(cancel)) return pairs;
      const NodeId head = index.head(name);
      if (head == NameNodes::kEnd) continue;
      if (head >= index.covered_nodes()) fatal("name index head outside its nodes");
      pairs.push_back({static_cast<uint16_t>(p), name});
    }
  }
  return pairs;
}

void drop_unshared_name_pairs(std::vector<NamePair>& pairs, std::span<const NameSource> sources,
                              const std::atomic<bool>* cancel) {
  const size_t n = pairs.size();
  // Two bits per hash bucket, set by every pair whose name lands there: seen
  // once, seen twice. Equal names land in one bucket, so a pair borne by one
  // node in a bucket seen once has no equal name anywhere. Other names that
  // share its bucket only keep it for the sort, which is harmless. About 16
  // buckets per pair keep those few.
  size_t buckets = 1024;
  while (buckets < 16 * n) buckets *= 2;
  std::vector<std::atomic<uint64_t>> once(buckets / 64), twice(buckets / 64);
  auto bucket_of = [&](size_t i) { return absl::HashOf(pair_name(sources, pairs[i])) & (buckets - 1); };
  std::vector<uint8_t> keep(n, 0);
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 4096), [&](const tbb::blocked_range<size_t>& r) {
      if (is_set(cancel)) return;
      for (size_t i = r.begin(); i < r.end(); ++i) {
        const uint64_t b = bucket_of(i), bit = uint64_t{1} << (b % 64);
        if (once[b / 64].fetch_or(bit, std::memory_order_relaxed) & bit)
          twice[b / 64].fetch_or(bit, std::memory_order_relaxed);
      }
    });
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 4096), [&](const tbb::blocked_range<size_t>& r) {
      if (is_set(cancel)) return;
      for (size_t i = r.begin(); i < r.end(); ++i) {
        const NameNodes& index = *sources[pairs[i].source_position].index;
        if (index.next(index.head(pairs[i].name)) != NameNodes::kEnd) {
          keep[i] = 1;
          continue;
        }
        const uint64_t b = bucket_of(i);
        keep[i] = (twice[b / 64].load(std::memory_order_relaxed) >> (b % 64)) & 1;
      }
    });
  });
  if (is_set(cancel)) return;
  size_t out = 0;
  for (size_t i = 0; i < n; ++i)
    if (keep[i]) pairs[out++] = pairs[i];
  pairs.resize(out);
}

bool sort_name_pairs(std::vector<NamePair>& pairs, std::span<const NameSource> sources,
                     const std::atomic<bool>* cancel) {
  // string_view compares through char_traits<char>: bytes as unsigned
  // values, the shorter first on a common prefix.
  auto less = [sources](NamePair a, NamePair b) { return pair_name(sources, a) < pair_name(sources, b); };
  return piecewise_sort(pairs, less, cancel);
}

}  // namespace qv
