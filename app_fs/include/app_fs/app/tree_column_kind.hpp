#pragma once
// The column kinds of the tree views. The codes are stored (preferences):
// never renumber them.

#include <array>
#include <utility>
#include <cstdint>
#include <vector>

namespace qv {

enum class TreeColumnKind : uint8_t {
  Name = 0,
  Percent = 1,
  Size = 2,
  Folders = 3,
  Files = 4,
  Modified = 5,
  Duplicates = 6,
  ScanTime = 7,
  CompressedSize = 8,
  CompressionRatio = 9,
  Folder = 10,  // the folder column of search results
  Classification = 11,
};

// A column list as stored: codes, possibly unknown ones (above 11).
using ColumnCodes = std::vector<uint8_t>;

// The visible columns of the three column sets (the Size, Files and Search
// column modes), in display order.
struct ColumnVisibility {
  ColumnCodes size;
  ColumnCodes files;
  ColumnCodes advanced;  // the Search column mode
  friend bool operator==(const ColumnVisibility&, const ColumnVisibility&) = default;
};

// The place of a code in the display order Name, Folder, Classification,
// Percent, Size, Modified, Folders, Files, Duplicates, ScanTime,
// CompressedSize, CompressionRatio; codes above 11 rank after all of them.
uint8_t column_display_rank(uint8_t code);

// Normalises one list of `lists` (which: 0 the Size list, 1 the Files list,
// any other value the Search list): Name is put in front when
// missing, the list is sorted stably by display rank, and runs of equal
// neighbouring codes collapse to one. A normal list stays as it is.
void normalize_column_kinds(ColumnVisibility& lists, uint8_t which);

}  // namespace qv

namespace qv {

// Widths the user gave columns: (column code, width in points) per column set.
using ColumnWidthList = std::vector<std::pair<uint8_t, float>>;
struct ColumnWidths {
  ColumnWidthList size;
  ColumnWidthList files;
  ColumnWidthList search;
  friend bool operator==(const ColumnWidths&, const ColumnWidths&) = default;
};

}  // namespace qv
