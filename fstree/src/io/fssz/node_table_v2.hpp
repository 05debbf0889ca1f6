#pragma once
// nodes.bin of format version 2, read and never written.
//
// Little-endian: the magic "FS2\0", then messages up to the end of the
// member (no count, no end marker), each a u32 length followed by that many
// bytes of one Protocol Buffers message `FlatNode` (see
// legacy_node_message.hpp for its fields). Stored format: never change it.

#include "fstree/io/buffered_reader.hpp"
#include "io/fssz/loaded_node_table.hpp"

#include <cstdint>

namespace qv {

namespace node_table_v2 {
inline constexpr char magic[4] = {'F', 'S', '2', '\0'};  // stored
inline constexpr size_t min_record_size = 4;             // an empty message
}  // namespace node_table_v2

// Reads the table from `source`, a buffered reader over nodes.bin whose
// declared size is `member_size`; the arguments mean what they mean for
// read_nodes_v3. A message length beyond what is left of the member fails
// before anything is allocated for it.
//
// The table ends where the member ends, a last length cut short included; a
// read, decompression or CRC-32 error is an error of the load. Errors:
// "Failed to read nodes.bin header", "nodes.bin invalid magic", "Failed to
// read FlatNode length", "Failed to read FlatNode body", "Failed to decode
// FlatNode" and the tree errors of LegacyTreeBuilder.
Result<LoadedNodeTable> read_nodes_v2(BufferedReader& source, uint64_t member_size, uint64_t allocation_block_size,
                                      uint64_t node_count);

}  // namespace qv
