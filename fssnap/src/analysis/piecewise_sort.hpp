#pragma once
// A parallel sort that can be stopped: the duplicate finder's big
// sorts run while the window may be closing, so each looks at the cancel
// flag between pieces of work small enough to end within milliseconds.

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

namespace qv {

// Work between two looks at a cancel flag: a piece of 64 Ki elements is
// sorted or merged in a few milliseconds even on a loaded machine.
inline constexpr size_t kSortPiece = size_t{1} << 16;

inline bool is_set(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

// Sorts `items` by `less` on the oneTBB pool and returns true when done;
// equal elements end up in no particular order. The work goes in pieces of at most kSortPiece elements (sorting runs
// of them, then merging runs piece by piece), `cancel` (may be null) looked
// at before each: once it is set the call returns false within a piece, the
// elements in no useful order. Takes a second buffer of the items' size
// while merging.
template <typename T, typename Less>
bool piecewise_sort(std::vector<T>& items, Less less, const std::atomic<bool>* cancel) {
  const size_t n = items.size();
  std::atomic<bool> stopped{false};
  auto stop_now = [&] {
    if (is_set(cancel)) stopped.store(true, std::memory_order_relaxed);
    return stopped.load(std::memory_order_relaxed);
  };
  tbb::this_task_arena::isolate([&] {
    // Runs of one piece each, sorted side by side.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, (n + kSortPiece - 1) / kSortPiece, 1),
                      [&](const tbb::blocked_range<size_t>& r) {
                        for (size_t c = r.begin(); c < r.end(); ++c) {
                          if (stop_now()) return;
                          std::sort(items.begin() + c * kSortPiece, items.begin() + std::min(n, (c + 1) * kSortPiece), less);
                        }
                      });
    // Then rounds that merge neighbouring runs into runs twice as long. Each
    // merge is cut into pieces of the output; a piece finds where it starts
    // in both runs by a binary search along its diagonal (equal elements
    // take the left run's first).
    std::vector<T> other(stopped ? 0 : n);
    std::vector<T>* from = &items;
    std::vector<T>* to = &other;
    for (size_t width = kSortPiece; width < n && !stopped; width *= 2) {
      const size_t pieces = (n + kSortPiece - 1) / kSortPiece;
      tbb::parallel_for(tbb::blocked_range<size_t>(0, pieces, 1), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t piece = r.begin(); piece < r.end(); ++piece) {
          if (stop_now()) return;
          const size_t out_begin = piece * kSortPiece, out_end = std::min(n, out_begin + kSortPiece);
          const size_t run = out_begin / (2 * width) * (2 * width);
          const size_t mid = std::min(n, run + width), end = std::min(n, run + 2 * width);
          const T* a = from->data() + run;
          const T* b = from->data() + mid;
          const size_t na = mid - run, nb = end - mid;
          auto split = [&](size_t d) {  // left-run elements among the first d outputs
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
    if (!stopped && from != &items) items.swap(*from);
  });
  return !stopped.load() && !is_set(cancel);
}

}  // namespace qv
