/*
 * Accumulates file sizes, counts and newest times into rows, and ranks rows by total size, largest
 * first, as indices.
 */
#include "fsutils/extension_row.hpp"

#include <algorithm>
#include <limits>
#include <numeric>

namespace qv {

void ExtensionRow::add(uint64_t size, int64_t modified) {
  // Saturates instead of wrapping: the room left is compared first, so with 5 bytes left a size of
  // 6 gives the maximum.
  total_size = size > std::numeric_limits<uint64_t>::max() - total_size ? std::numeric_limits<uint64_t>::max()
                                                                       : total_size + size;
  newest_modified = std::max(newest_modified, modified);
  ++file_count;
}

std::vector<size_t> sort_extension_rows(std::span<const ExtensionRow> rows) {
  std::vector<size_t> order(rows.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // The index breaks ties, so the order is total and any sort gives it.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (rows[a].total_size != rows[b].total_size) return rows[a].total_size > rows[b].total_size;
    return a < b;
  });
  return order;
}

}  // namespace qv
