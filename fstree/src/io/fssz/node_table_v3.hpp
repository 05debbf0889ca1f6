#pragma once
// nodes.bin of format version 3, read and never written.
//
// Little-endian, without gaps: the magic "FS3\0", then records up to the
// end of the member (no count, no end marker). A record is 20 fixed bytes,
// u32 flags, i64 modified, u64 size, then u16 var_len and var_len bytes of
// variable section: u16 options (when var_len >= 2), u32 name id (when
// var_len >= 6), then, from offset 6 and in this order, the fields whose
// option bit is set and which end within var_len:
//   0x01 u32 child count
//   0x02 u32 length n + n bytes UTF-8 error text (the text only when its
//        bytes fit too; the next field starts after the length either way)
//   0x04 u64 native link count
//   0x08 u64 allocated size in blocks
//   0x10 u64 own scan time in milliseconds
// A field that does not fit is skipped and the next is looked for at the
// same offset; other option bits and bytes after the last field are
// ignored. All of this is a stored format: never renumber a field or a bit.

#include "fstree/io/buffered_reader.hpp"
#include "io/fssz/loaded_node_table.hpp"

#include <cstdint>

namespace qv {

namespace node_table_v3 {
inline constexpr char magic[4] = {'F', 'S', '3', '\0'};  // stored
inline constexpr size_t fixed_size = 20;                 // stored layout
inline constexpr size_t min_record_size = 22;            // fixed part and var_len
}  // namespace node_table_v3

// Reads the table from `source`, a buffered reader over nodes.bin whose
// declared size is `member_size`. `allocation_block_size` multiplies the
// allocated blocks (0 counts as 1); `node_count` sizes the node list (never
// beyond what `member_size` can hold) and bounds the ids that may have
// children, but not the number of records.
//
// The table ends where the member ends, a last record cut inside its 20
// fixed bytes included; a read, decompression or CRC-32 error is an error
// of the load, never the end of the table. Errors: "Failed to read nodes.bin
// v3 magic", "nodes.bin invalid v3 magic", "Failed to read v3 node record",
// "Failed to read v3 var_len", "Failed to read v3 variable section", "v3
// error not UTF-8" and the tree errors of LegacyTreeBuilder.
Result<LoadedNodeTable> read_nodes_v3(BufferedReader& source, uint64_t member_size, uint64_t allocation_block_size,
                                      uint64_t node_count);

}  // namespace qv
