#pragma once
// The keys and directions by which node ids are put in order.
//
// Every order is total: nodes that tie on the key stand in ascending id
// order, in both directions, so a sorted list depends only on the set of
// ids, the key and the direction. Texts are compared as lowercased UTF-8
// bytes, without locale or collation.

#include <cstdint>
#include <string>
#include <utility>

#include "fstree/node.hpp"

namespace qv {

class Snapshot;

// Stored by the views' settings as one byte; the values never change.
enum class SortKey : uint8_t {
  name = 0,       // lowercased name (the LowercasedPool's bytes)
  path = 1,       // lowercased full path text
  folder = 2,     // lowercased full path text of the parent ("" for the root)
  size = 3,       // size field, unsigned
  files = 4,      // file count, unsigned
  folders = 5,    // folder count of a folder, 0 for a file
  modified = 6,   // modified time; times <= 0 go last in both directions
  scan_time = 7,  // rolled-up scan time of a live folder; nodes without one go last
};

// Any value other than `ascending` sorts descending.
enum class SortDirection : uint8_t { ascending = 0, descending = 1 };

inline bool is_descending(SortDirection direction) { return direction != SortDirection::ascending; }

// The text by which the path key (any key but `folder`) or the folder key
// orders node `id`, paired with the id: the root path joined with the
// relative path (the root's own text ends with "/"), invalid UTF-8 replaced
// by U+FFFD, then lowercased character by character. The folder key gives
// the parent's text, and "" for the root. Allocates; walks the parent chain
// (SortTextBuilder builds many texts at less cost).
std::pair<std::string, NodeId> sort_key_string(SortKey key, const Snapshot& snapshot, NodeId id);

// Appends the same text to `out`, with per-thread scratch space instead of
// new allocations. Thread-safe.
void append_sort_key_text(std::string& out, SortKey key, const Snapshot& snapshot, NodeId id);

}  // namespace qv
