#pragma once
// The sort algorithms behind the kernels, generic over the element (node
// ids, or text pairs) and the comparator. `less` must be a strict total
// order; elements are trivially copyable. Internal to fstree: the kernels of
// sort_kernels.hpp instantiate these once per node order.
//
// quicksort() is a pattern-defeating quicksort: median-of-three (ninther
// from 50 elements) pivots, a partial insertion pass on likely sorted
// ranges, block partitioning without branches on comparisons, a budget of
// badly balanced partitions before heapsort, and a "predecessor" pivot that
// lets runs of equal elements be split off in one pass. It recurses only
// into the smaller side (depth O(log n)) and, in parallel mode, forks both
// sides onto the oneTBB pool when one holds more than 2000 elements.

#include <tbb/parallel_invoke.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "fsutils/error.hpp"

namespace qv::order {

// Lists up to this length go to insertion in the parallel kernel and the dispatcher.
inline constexpr size_t kInsertionMax = 20;
// Sub-lists up to this length go to the network kernel in the sequential kernel.
inline constexpr size_t kSmallSortMax = 32;
// Partitions with both sides at most this long are not forked.
inline constexpr size_t kForkMin = 2000;

// First `offset` elements sorted; moves each later one left into place by
// shifting one gap rather than swapping pairs.
template <class T, class Less>
void insertion_sort_from(T* v, size_t n, size_t offset, const Less& less) {
  if (offset == 0 || offset > n) fatal("insertion sort offset out of range");
  for (size_t i = offset; i < n; ++i) {
    if (!less(v[i], v[i - 1])) continue;
    T taken = v[i];
    size_t gap = i;
    do {
      v[gap] = v[gap - 1];
      --gap;
    } while (gap > 0 && less(taken, v[gap - 1]));
    v[gap] = taken;
  }
}

// Swaps v[i] and v[j] when v[j] goes first; both are written either way so
// that the compiler emits conditional moves.
template <class T, class Less>
inline void compare_exchange(T* v, size_t i, size_t j, const Less& less) {
  bool swap = less(v[j], v[i]);
  T a = v[i], b = v[j];
  v[i] = swap ? b : a;
  v[j] = swap ? a : b;
}

using NetworkStep = std::pair<uint8_t, uint8_t>;
inline constexpr std::array<NetworkStep, 25> kNetwork9{{
    {0, 3}, {1, 7}, {2, 5}, {4, 8}, {0, 7}, {2, 4}, {3, 8}, {5, 6}, {0, 2}, {1, 3}, {4, 5}, {7, 8}, {1, 4},
    {3, 6}, {5, 7}, {0, 1}, {2, 4}, {3, 5}, {6, 8}, {2, 3}, {4, 5}, {6, 7}, {1, 2}, {3, 4}, {5, 6},
}};
inline constexpr std::array<NetworkStep, 45> kNetwork13{{
    {0, 12}, {1, 10}, {2, 9}, {3, 7},  {5, 11},  {6, 8}, {1, 6},   {2, 3},  {4, 11},  {7, 9}, {8, 10}, {0, 4},
    {1, 2},  {3, 6},  {7, 8}, {9, 10}, {11, 12}, {4, 6}, {5, 9},   {8, 11}, {10, 12}, {0, 5}, {3, 8},  {4, 7},
    {6, 11}, {9, 10}, {0, 1}, {2, 5},  {6, 9},   {7, 8}, {10, 11}, {1, 3},  {2, 4},   {5, 6}, {9, 10}, {1, 2},
    {3, 4},  {5, 7},  {6, 8}, {2, 3},  {4, 5},   {6, 7}, {8, 9},   {3, 4},  {5, 6},
}};

template <class T, class Less, size_t N>
inline void apply_network(T* v, const std::array<NetworkStep, N>& steps, const Less& less) {
  for (const NetworkStep& s : steps) compare_exchange(v, s.first, s.second, less);
}

// Sorts one run: a network on its head when long enough, insertion for the rest.
template <class T, class Less>
void small_sort_run(T* v, size_t n, const Less& less) {
  size_t presorted = 1;
  if (n >= 13) {
    apply_network(v, kNetwork13, less);
    presorted = 13;
  } else if (n >= 9) {
    apply_network(v, kNetwork9, less);
    presorted = 9;
  }
  insertion_sort_from(v, n, presorted, less);
}

// At most 32 elements: one run below 18, else two halves merged from both
// ends at once into a stack buffer.
template <class T, class Less>
void small_sort(T* v, size_t n, const Less& less) {
  if (n < 2) return;
  if (n > kSmallSortMax) fatal("small sort given more than 32 elements");
  if (n < 18) {
    small_sort_run(v, n, less);
    return;
  }
  const size_t h = n / 2;
  small_sort_run(v, h, less);
  small_sort_run(v + h, n - h, less);

  // Front cursors take the smaller head, back cursors the larger tail. With
  // a total order every read stays inside v (front reads at step k lie
  // below h + k, back reads above n - 1 - k - h).
  T buffer[kSmallSortMax];
  size_t left = 0, right = h;
  ptrdiff_t left_back = static_cast<ptrdiff_t>(h) - 1, right_back = static_cast<ptrdiff_t>(n) - 1;
  size_t front = 0;
  ptrdiff_t back = static_cast<ptrdiff_t>(n) - 1;
  for (size_t k = 0; k < h; ++k) {
    bool take_right = less(v[right], v[left]);
    buffer[front++] = take_right ? v[right] : v[left];
    right += take_right;
    left += !take_right;

    bool take_left = less(v[right_back], v[left_back]);
    buffer[back--] = take_left ? v[left_back] : v[right_back];
    left_back -= take_left;
    right_back -= !take_left;
  }
  if (n % 2 != 0) {
    bool left_remains = static_cast<ptrdiff_t>(left) <= left_back;
    buffer[front] = left_remains ? v[left] : v[right];
    left += left_remains;
    right += !left_remains;
  }
  if (static_cast<ptrdiff_t>(left) != left_back + 1 || static_cast<ptrdiff_t>(right) != right_back + 1)
    fatal("sort comparator is not a total order");
  std::copy(buffer, buffer + n, v);
}

// Max-heap by `less`: the element that goes last on top.
template <class T, class Less>
void heapsort(T* v, size_t n, const Less& less) {
  auto sift_down = [&](size_t node, size_t len) {
    for (;;) {
      size_t child = 2 * node + 1;
      if (child >= len) return;
      if (child + 1 < len && less(v[child], v[child + 1])) ++child;
      if (!less(v[node], v[child])) return;
      std::swap(v[node], v[child]);
      node = child;
    }
  };
  for (size_t i = n / 2; i-- > 0;) sift_down(i, n);
  for (size_t end = n; end-- > 1;) {
    std::swap(v[0], v[end]);
    sift_down(0, end);
  }
}

// Swaps the three middle elements with pseudo-random ones (xorshift seeded
// with n, so the result stays deterministic). For n above 20.
template <class T>
void break_patterns(T* v, size_t n) {
  uint64_t x = n;
  const uint64_t mask = std::bit_ceil(n) - 1;
  const size_t pos = (n / 4) * 2;
  for (size_t i = 0; i < 3; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    size_t other = static_cast<size_t>(x & mask);
    if (other >= n) other -= n;
    std::swap(v[pos - 1 + i], v[other]);
  }
}

struct PivotChoice {
  size_t index;
  bool likely_sorted;
};

// Median of three candidates (each the median of its neighbourhood from 50
// elements on). Twelve exchanges mean the range looks reversed: it is
// reversed in place and counts as likely sorted.
template <class T, class Less>
PivotChoice choose_pivot(T* v, size_t n, const Less& less) {
  size_t a = n / 4, b = 2 * (n / 4), c = 3 * (n / 4);
  unsigned exchanges = 0;
  auto sort2 = [&](size_t& x, size_t& y) {
    if (less(v[y], v[x])) {
      std::swap(x, y);
      ++exchanges;
    }
  };
  auto sort3 = [&](size_t& x, size_t& y, size_t& z) {
    sort2(x, y);
    sort2(y, z);
    sort2(x, y);
  };
  if (n >= 50) {
    auto sort_adjacent = [&](size_t& x) {
      size_t before = x - 1, after = x + 1;
      sort3(before, x, after);
    };
    sort_adjacent(a);
    sort_adjacent(b);
    sort_adjacent(c);
  }
  sort3(a, b, c);
  if (exchanges < 12) return {b, exchanges == 0};
  std::reverse(v, v + n);
  return {n - 1 - b, true};
}

// Fixes up to five adjacent pairs out of order; true when the range is
// then sorted. Gives up at the first pair below 50 elements.
template <class T, class Less>
bool partial_insertion_sort(T* v, size_t n, const Less& less) {
  size_t i = 1;
  for (int step = 0; step < 5; ++step) {
    while (i < n && !less(v[i], v[i - 1])) ++i;
    if (i == n) return true;
    if (n < 50) return false;
    std::swap(v[i - 1], v[i]);
    if (i >= 2) insertion_sort_from(v, i, i - 1, less);
  }
  return false;
}

// Block partition of v[0, n) around `pivot`: returns the number of
// elements that go before it, which end up in front. Misplaced elements of
// a 128-element block on each side are recorded as byte offsets without
// branching on the comparison, then exchanged in one cyclic pass.
template <class T, class Less>
size_t partition_in_blocks(T* v, size_t n, const T& pivot, const Less& less) {
  constexpr size_t kBlock = 128;
  T* l = v;
  T* r = v + n;
  size_t block_l = kBlock, block_r = kBlock;
  uint8_t offsets_l[kBlock], offsets_r[kBlock];
  uint8_t *start_l = offsets_l, *end_l = offsets_l;
  uint8_t *start_r = offsets_r, *end_r = offsets_r;

  for (;;) {
    const size_t width = static_cast<size_t>(r - l);
    const bool is_done = width <= 2 * kBlock;
    if (is_done) {
      // The last blocks share what is left; a block with pending offsets keeps its size.
      size_t rem = width;
      if (start_l < end_l || start_r < end_r) rem -= kBlock;
      if (start_l < end_l) {
        block_r = rem;
      } else if (start_r < end_r) {
        block_l = rem;
      } else {
        block_l = rem / 2;
        block_r = rem - block_l;
      }
    }
    if (start_l == end_l) {
      start_l = end_l = offsets_l;
      for (size_t i = 0; i < block_l; ++i) {
        *end_l = static_cast<uint8_t>(i);
        end_l += !less(l[i], pivot);
      }
    }
    if (start_r == end_r) {
      start_r = end_r = offsets_r;
      for (size_t i = 0; i < block_r; ++i) {
        *end_r = static_cast<uint8_t>(i);
        end_r += less(*(r - 1 - i), pivot);
      }
    }
    const size_t count = static_cast<size_t>(std::min(end_l - start_l, end_r - start_r));
    if (count > 0) {
      T* left = l + *start_l;
      T* right = r - *start_r - 1;
      T taken = *left;
      *left = *right;
      for (size_t k = 1; k < count; ++k) {
        left = l + *++start_l;
        *right = *left;
        right = r - *++start_r - 1;
        *left = *right;
      }
      *right = taken;
      ++start_l;
      ++start_r;
    }
    if (start_l == end_l) l += block_l;
    if (start_r == end_r) r -= block_r;
    if (is_done) break;
  }

  // At most one block still has misplaced elements: move them to the other end.
  if (start_l < end_l) {
    while (start_l < end_l) {
      --end_l;
      std::swap(l[*end_l], *(r - 1));
      --r;
    }
    return static_cast<size_t>(r - v);
  }
  while (start_r < end_r) {
    --end_r;
    std::swap(*l, *(r - *end_r - 1));
    ++l;
  }
  return static_cast<size_t>(l - v);
}

struct PartitionResult {
  size_t mid;             // final index of the pivot
  bool already_in_order;  // the two scans met: nothing needed moving
};

template <class T, class Less>
PartitionResult partition(T* v, size_t n, size_t pivot_index, const Less& less) {
  std::swap(v[0], v[pivot_index]);
  const T pivot = v[0];
  T* rest = v + 1;
  size_t l = 0, r = n - 1;
  while (l < r && less(rest[l], pivot)) ++l;
  while (l < r && !less(rest[r - 1], pivot)) --r;
  size_t mid = l + partition_in_blocks(rest + l, r - l, pivot, less);
  std::swap(v[0], v[mid]);
  return {mid, l >= r};
}

// Moves every element that does not go after the pivot to the front, pivot
// first; returns their number. Used when the pivot equals the predecessor.
template <class T, class Less>
size_t partition_equal(T* v, size_t n, size_t pivot_index, const Less& less) {
  std::swap(v[0], v[pivot_index]);
  const T pivot = v[0];
  T* rest = v + 1;
  size_t l = 0, r = n - 1;
  for (;;) {
    while (l < r && !less(pivot, rest[l])) ++l;
    while (l < r && less(pivot, rest[r - 1])) --r;
    if (l >= r) break;
    --r;
    std::swap(rest[l], rest[r]);
    ++l;
  }
  return l + 1;
}

template <bool Parallel, class T, class Less>
void quicksort(T* v, size_t n, const Less& less, const std::type_identity_t<T>* predecessor, uint32_t budget) {
  bool was_balanced = true, was_partitioned = true;
  for (;;) {
    if constexpr (Parallel) {
      if (n <= kInsertionMax) {
        if (n >= 2) insertion_sort_from(v, n, 1, less);
        return;
      }
    } else {
      if (n <= kSmallSortMax) {
        small_sort(v, n, less);
        return;
      }
    }
    if (budget == 0) {
      heapsort(v, n, less);
      return;
    }
    if (!was_balanced) {
      break_patterns(v, n);
      --budget;
    }
    const PivotChoice choice = choose_pivot(v, n, less);
    if (was_balanced && was_partitioned && choice.likely_sorted && partial_insertion_sort(v, n, less)) return;

    if (predecessor && !less(*predecessor, v[choice.index])) {
      const size_t equal = partition_equal(v, n, choice.index, less);
      v += equal;
      n -= equal;
      continue;
    }

    const PartitionResult part = partition(v, n, choice.index, less);
    was_balanced = std::min(part.mid, n - part.mid) >= n / 8;
    was_partitioned = part.already_in_order;
    T* left = v;
    const size_t left_n = part.mid;
    const T* pivot = v + part.mid;
    T* right = v + part.mid + 1;
    const size_t right_n = n - part.mid - 1;

    if constexpr (Parallel) {
      if (std::max(left_n, right_n) > kForkMin) {
        tbb::parallel_invoke([&] { quicksort<true>(left, left_n, less, predecessor, budget); },
                             [&] { quicksort<true>(right, right_n, less, pivot, budget); });
        return;
      }
    }
    // Recurse into the smaller side, loop on the larger one.
    if (left_n < right_n) {
      quicksort<Parallel>(left, left_n, less, predecessor, budget);
      v = right;
      n = right_n;
      predecessor = pivot;
    } else {
      quicksort<Parallel>(right, right_n, less, pivot, budget);
      n = left_n;
    }
  }
}

// The sequential kernel: whole runs are settled in one scan, anything else
// is quicksorted on the calling thread.
template <class T, class Less>
void sequential_sort(T* v, size_t n, const Less& less) {
  if (n < 2) return;
  const bool descending = less(v[1], v[0]);
  size_t run = 2;
  if (descending) {
    while (run < n && less(v[run], v[run - 1])) ++run;
  } else {
    while (run < n && !less(v[run], v[run - 1])) ++run;
  }
  if (run == n) {
    if (descending) std::reverse(v, v + n);
    return;
  }
  quicksort<false>(v, n, less, nullptr, static_cast<uint32_t>(std::bit_width(n)));
}

// The parallel kernel. Isolated: a pool thread waiting inside this sort runs
// only this sort's tasks, never unrelated pool work that might block on a
// lock the caller holds (such as the path-order cache's mutex).
template <class T, class Less>
void parallel_sort(T* v, size_t n, const Less& less, const std::type_identity_t<T>* predecessor, uint32_t budget) {
  tbb::this_task_arena::isolate([&] { quicksort<true>(v, n, less, predecessor, budget); });
}

}  // namespace qv::order
