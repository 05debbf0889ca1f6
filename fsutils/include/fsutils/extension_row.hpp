#pragma once
// The rows of the extension breakdown: one row per file-name extension of a
// snapshot with the total size of the files that carry it. The grouping
// panel builds the rows; this gives them their display order.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qv {

struct ExtensionRow {
  std::string extension;       // UTF-8; the empty extension is a row like any other
  uint64_t total_size = 0;     // saturates at 2^64-1 instead of wrapping
  int64_t newest_modified = 0; // stays 0 when every counted time is 0 or negative
  uint32_t file_count = 0;

  // Counts one file node of this extension.
  void add(uint64_t size, int64_t modified);
};

// The display order of `rows` (which arrive sorted by extension text): the
// indices 0 … n-1, largest total first, equal totals in list order. The rows
// themselves are not moved. Reads nothing of a row but its total.
std::vector<size_t> sort_extension_rows(std::span<const ExtensionRow> rows);

}  // namespace qv
