#pragma once
// Node stream v4, the content of "nodes.bin" in format versions 4 and 5.
//
// Little-endian, without gaps: the magic "FS4\0"; exactly node_count
// records, root first, depth-first pre-order over the live tree; the u32
// count of hardlink groups; one u64 link count per group. Nothing follows.
//
// A record is 29 fixed bytes: u32 name id (line of names.txt), u32 flags
// (the node's flags & 0x33F), u64 size, i64 modified (both 0 for folders),
// u32 number of children that follow in the stream, u8 options; then the
// optional fields its option bits announce, in this order: 0x01 u32 stream
// hardlink group, 0x02 u64 allocation override (files only), 0x04 u32
// length + UTF-8 error text, 0x08 u64 own scan time in milliseconds.
// All of this is a stored format: never renumber a field or a bit.

#include "fstree/io/buffered_reader.hpp"
#include "fstree/io/buffered_writer.hpp"
#include "fstree/io/hash_companion.hpp"
#include "fstree/snapshot.hpp"
#include "io/fssz/loaded_node_table.hpp"
#include "io/fssz/skipped_directory_record.hpp"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace qv {

namespace node_stream_v4 {
inline constexpr char magic[4] = {'F', 'S', '4', '\0'};  // stored
inline constexpr size_t fixed_record_size = 29;            // stored layout
inline constexpr uint32_t stored_flags = 0x33F;            // stored mask
// Option bits. Stored values.
inline constexpr uint8_t option_group = 0x01;
inline constexpr uint8_t option_allocation = 0x02;
inline constexpr uint8_t option_error = 0x04;
inline constexpr uint8_t option_scan_time = 0x08;
inline constexpr uint8_t known_options = 0x0F;
// Pool name ids that no written node uses map to this in a name translation.
inline constexpr uint32_t unused_name = 0xFFFFFFFFu;
}  // namespace node_stream_v4

// What the writers of the other members need, in stream order (ascending
// file node id).
struct NodeStreamSideLists {
  std::vector<SkippedDirectoryRecord> skipped_directories;
  // (file node id, snapshot node id) of nodes with an archive member binding
  // and of expanded archive containers.
  std::vector<std::pair<uint32_t, uint32_t>> archive_nodes;
  std::vector<ContentRecord> content_records;
};

// Writes the live tree of `snapshot` to `sink`. `name_translation` maps
// every pool name id to its line in names.txt (unused_name for names no
// written node uses). Sink errors come back unchanged; a node the reader
// would refuse fails the write with its own message (see write_fssz). The
// caller flushes the sink.
Result<NodeStreamSideLists> write_nodes_v4(BufferedWriter& sink, const Snapshot& snapshot,
                                           std::span<const uint32_t> name_translation);

// What a whole stream proved without being kept: it holds exactly its
// node count of records, in a complete tree, with a consistent group
// table and nothing after it.
struct NodeStreamCheck {
  uint32_t max_name = 0;  // the largest name id a record uses
};

// Reads a whole stream with every check of read_nodes_v4 but the one of
// name ids against the names list, keeping nothing of it but a count per
// hardlink group: a stream that claims millions of records costs their
// reading, not their memory, before it is refused. Same errors as
// read_nodes_v4.
Result<NodeStreamCheck> check_nodes_v4(BufferedReader& source, uint64_t node_count);

// Reads and validates a whole stream. `node_count` comes from the metadata
// (the caller has checked node_count * 29 + 8 against the member's size);
// `name_count` is the number of names loaded from names.txt; `file_size`
// (of the snapshot file) bounds what is reserved before records arrive.
// Every count is checked before it is used to reserve or loop. Errors: the
// fixed texts of the format ("Truncated v4 node stream", "Invalid v4 child
// count", ..., "FSSZ error message too long" past 1 MiB).
Result<LoadedNodeTable> read_nodes_v4(BufferedReader& source, uint64_t node_count, uint64_t name_count,
                                      uint64_t file_size = 0);
// The most bytes a v4 stream of `node_count` records can hold: every
// optional field present, error texts of the longest stored length, and a
// hardlink group per node.
uint64_t max_nodes_v4_size(uint64_t node_count);

}  // namespace qv
