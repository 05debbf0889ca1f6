#pragma once
// One node as the older node tables (nodes.bin v3 and v2, nodes.dat) store
// it, and its entry into a LoadedNodeTable. Unlike node stream v4 these
// formats keep a native link count per node instead of hardlink groups and
// the allocated size in blocks instead of bytes.

#include "io/fssz/loaded_node_table.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv {

struct LegacyNodeFields {
  uint32_t name = 0;
  uint32_t flags = 0;  // as stored; only kPersistedFlags are kept
  int64_t modified = 0;
  uint64_t size = 0;
  // Records that follow as this node's children (v3 and v2 only).
  uint32_t child_count = 0;
  // A view into the caller's bytes, valid while the node is appended.
  std::optional<std::string_view> error;
  std::optional<uint64_t> link_count;
  std::optional<uint64_t> allocated_blocks;
  std::optional<uint64_t> scan_time_ms;
};

// Appends the node as the next id of `table` under `parent` and stores its
// optional data under that id: the error text, the link count, the
// allocation override (blocks times `block_size`, wrapping like any 64-bit
// product) and the scan time. Flags are the stored ones masked, plus
// HIDDEN_INHERITED when `hidden_by_ancestor`, plus HAS_ERROR when an error
// text is stored. Children lists are the caller's. Returns the new id; the
// caller keeps ids below kNoNode.
NodeId append_legacy_node(LoadedNodeTable& table, const LegacyNodeFields& node, NodeId parent,
                          bool hidden_by_ancestor, uint64_t block_size);

}  // namespace qv
