#include "fssnap/analysis/name_pair.hpp"

#include <algorithm>
#include <atomic>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <absl/hash/hash.h>

namespace qv {

namespace {

// Work between two looks at a cancel flag: a piece of 64 Ki pairs is sorted
// or merged in a few milliseconds even on a loaded machine.
constexpr size_t kPiece = size_t{1} << 16;

bool is_set(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

}  // namespace

std::vector<NamePair> pair_names_by_source(std::span<const NameSource> sources, const std::atomic<bool>* cancel) {
  std::vector<NamePair> pairs;
  size_t names = 0;
  for (const NameSource& s : sources) names += s.snapshot->names().size();
  pairs.reserve(names);
  for (size_t p = 0; p < sources.size(); ++p) {
    const NameNodes& index = *sources[p].index;
    const size_t count = sources[p].snapshot->names().size();
    for (NameId name = 0; name < count; ++name) {
      if (name % kPiece == 0 && is_set(cancel)) return pairs;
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
  const size_t n = pairs.size();
  std::atomic<bool> stopped{false};
  auto stop_now = [&] {
    if (is_set(cancel)) stopped.store(true, std::memory_order_relaxed);
    return stopped.load(std::memory_order_relaxed);
  };
  tbb::this_task_arena::isolate([&] {
    // Runs of one piece each, sorted side by side.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, (n + kPiece - 1) / kPiece, 1),
                      [&](const tbb::blocked_range<size_t>& r) {
                        for (size_t c = r.begin(); c < r.end(); ++c) {
                          if (stop_now()) return;
                          std::sort(pairs.begin() + c * kPiece, pairs.begin() + std::min(n, (c + 1) * kPiece), less);
                        }
                      });
    // Then rounds that merge neighbouring runs into runs twice as long. Each
    // merge is cut into pieces of the output; a piece finds where it starts
    // in both runs by a binary search along its diagonal (equal names take
    // the left run's first, which keeps the merge stable).
    std::vector<NamePair> other(stopped ? 0 : n);
    std::vector<NamePair>* from = &pairs;
    std::vector<NamePair>* to = &other;
    for (size_t width = kPiece; width < n && !stopped; width *= 2) {
      const size_t pieces = (n + kPiece - 1) / kPiece;
      tbb::parallel_for(tbb::blocked_range<size_t>(0, pieces, 1), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t piece = r.begin(); piece < r.end(); ++piece) {
          if (stop_now()) return;
          const size_t out_begin = piece * kPiece, out_end = std::min(n, out_begin + kPiece);
          const size_t run = out_begin / (2 * width) * (2 * width);
          const size_t mid = std::min(n, run + width), end = std::min(n, run + 2 * width);
          const NamePair* a = from->data() + run;
          const NamePair* b = from->data() + mid;
          const size_t na = mid - run, nb = end - mid;
          auto split = [&](size_t d) {  // left-run pairs among the first d outputs
            size_t lo = d > nb ? d - nb : 0, hi = std::min(d, na);
            while (lo < hi) {
              const size_t m = (lo + hi) / 2;
              if (less(b[d - m - 1], a[m])) hi = m;
              else lo = m + 1;
            }
            return lo;
          };
          const size_t d0 = out_begin - run, d1 = out_end - run;
          const size_t i0 = split(d0), i1 = split(d1);
          std::merge(a + i0, a + i1, b + (d0 - i0), b + (d1 - i1), to->data() + out_begin, less);
        }
      });
      std::swap(from, to);
    }
    if (!stopped && from != &pairs) pairs.swap(*from);
  });
  return !stopped.load() && !is_set(cancel);
}

}  // namespace qv
