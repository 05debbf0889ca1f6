#pragma once
// nodes.dat of format version 1, read and never written: one Protocol
// Buffers message `SnapshotBody` whose root `Node` nests the whole tree
// (see legacy_node_message.hpp for the fields of `Node`).
//
// SnapshotBody fields (stored values, never renumber):
//   1 string_pool  repeated UTF-8 string; checked, then discarded (names
//                  come from names.txt)
//   2 root         Node; required
//   3 allocation_block_size  varint uint64; absent or 0 counts as 1
// A repeated root merges as the format prescribes for message fields.

#include "fstree/io/zip_reader.hpp"
#include "io/fssz/loaded_node_table.hpp"

#include <cstdint>
#include <string_view>

namespace qv {

namespace node_message_table {
// A Node this many levels below the root fails to decode, so trees reach 99
// levels below the root at most. Stored limit: files were written within it.
inline constexpr unsigned nesting_budget = 100;
// nodes.dat is read whole; a message may not exceed 2 GiB - 1 in the wire
// format, and neither may this member.
inline constexpr uint64_t max_member_size = 0x7FFFFFFF;
}  // namespace node_message_table

// Reads nodes.dat from the snapshot archive and flattens its tree in
// depth-first pre-order (root 0, each folder's children after it with
// their subtrees, in message order). `path` (the snapshot file) serves only
// in messages. The member is read whole, its declared size bounded by
// max_member_size, its CRC-32 checked.
//
// A folder's hidden bit reaches all its descendants. Refused: a root or a
// child of a node that is not a folder. Errors: "Failed to find nodes.dat in
// FSSZ: {path}", "Failed to read nodes.dat from FSSZ: {path}" (each with the
// archive's error), "Failed to deserialize nodes.dat" (with the decoding
// error), "FSSZ snapshot missing root node", "nodes.dat root must be a
// folder", "nodes.dat file has children".
Result<LoadedNodeTable> read_nodes_dat(const ZipReader& archive, std::string_view path);

}  // namespace qv
