#pragma once
// The node messages of older snapshot files, Protocol Buffers wire format:
// `FlatNode` of nodes.bin v2 and `Node` of nodes.dat (version 1). Both
// carry the same fields under the same numbers; `Node` nests its children
// as messages in field 6 where `FlatNode` counts them in field 11.
//
// Field numbers (stored values, never renumber):
//   1 name_id varint uint32      7 error length-delimited UTF-8 string
//   2 flags varint uint32        8 nlink varint uint64
//   3 modifiedBottomUp varint int64   9 allocated_blocks varint uint64
//   4 size varint uint64        10 scan_time_ms varint uint64
//   6 children (Node only)      11 child_count varint uint32 (FlatNode only)
// Other field numbers are skipped by their wire type; a scalar that occurs
// twice keeps its last value; 32-bit fields keep the low 32 bits.

#include "fsutils/error.hpp"
#include "io/fssz/legacy_node_fields.hpp"
#include "io/fssz/protobuf_wire.hpp"

#include <string_view>

namespace qv {

namespace legacy_node_field {
inline constexpr uint32_t children = 6;  // stored field number of Node
}

enum class LegacyNodeMessage { flat_node, nested_node };

// Decodes the message's own fields into `node`, on top of what it holds
// (so that decoding two pieces of one message in turn merges them). The
// children of a nested node are checked to be length-delimited and
// skipped. The error text stays a view into `bytes`. Fails with the
// decoding error as a plain text: a malformed key or varint, a wire type
// that does not match a known field, a length past the end, an error text
// that is not UTF-8.
Status decode_legacy_node(std::string_view bytes, LegacyNodeMessage kind, LegacyNodeFields& node);

// Calls `visit(child bytes)` for every child message of a nested node, in
// order. For bytes that decode_legacy_node accepted; stops at the first
// failure of `visit` and returns it.
template <class Visit>
Status for_each_nested_child(std::string_view bytes, Visit&& visit) {
  protobuf_wire::Reader in(bytes);
  while (!in.at_end()) {
    auto key = in.read_key();
    if (!key) return fail(std::move(key.error()));
    if (key->field == legacy_node_field::children && key->type == protobuf_wire::WireType::length_delimited) {
      auto child = in.read_length_delimited();
      if (!child) return fail(std::move(child.error()));
      if (auto st = visit(*child); !st) return st;
    } else if (auto st = in.skip(*key); !st) {
      return st;
    }
  }
  return {};
}

}  // namespace qv
