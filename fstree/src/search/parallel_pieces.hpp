#pragma once
// Order-keeping parallel loops of the search: an index range is cut into
// pieces that the oneTBB pool's threads take in any order; each piece
// appends its results to a list of its own, and the lists are joined in
// piece order, so the result is what one thread walking the range from the
// start would have produced.
//
// The calling thread takes part and is isolated from unrelated pool work
// while it waits: a search holds snapshot read locks that such work might
// be waiting for.

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace qv::search_detail {

// Pieces small enough to balance the pool, large enough to amortise a task.
inline constexpr size_t kPieceSize = 16384;

// Runs body(begin, end, out) for consecutive pieces of [0, n) and joins the
// `out` lists in piece order.
template <class T, class Body>
std::vector<T> collect_in_pieces(size_t n, const Body& body, size_t piece_size = kPieceSize) {
  if (n == 0) return {};
  const size_t pieces = (n + piece_size - 1) / piece_size;
  std::vector<std::vector<T>> parts(pieces);
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, pieces, 1), [&](const tbb::blocked_range<size_t>& r) {
      for (size_t p = r.begin(); p != r.end(); ++p)
        body(p * piece_size, std::min(n, (p + 1) * piece_size), parts[p]);
    });
  });
  if (pieces == 1) return std::move(parts[0]);
  size_t total = 0;
  for (const auto& part : parts) total += part.size();
  std::vector<T> out;
  out.reserve(total);
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Runs body(begin, end) for pieces of [0, n) on the pool.
template <class Body>
void for_each_piece(size_t n, const Body& body, size_t piece_size = kPieceSize) {
  if (n == 0) return;
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, piece_size),
                      [&](const tbb::blocked_range<size_t>& r) { body(r.begin(), r.end()); });
  });
}

}  // namespace qv::search_detail
