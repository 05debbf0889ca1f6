/*
 * Decodes one node message in a single pass over its bytes. Each round reads a key, sorts its
 * field number into varint, length-delimited or unknown, checks the wire type of the known ones
 * and stores the value. Fields absent from the bytes leave the node as it was. A failure returns
 * at once, with the fields decoded before it already written to the node.
 */
#include "io/fssz/legacy_node_message.hpp"

#include "fsutils/unicode.hpp"
#include "io/fssz/load_bounds.hpp"

namespace qv {

namespace {

using protobuf_wire::FieldKey;
using protobuf_wire::WireType;

// Field numbers of both messages. Stored values.
constexpr uint32_t kNameId = 1;
constexpr uint32_t kFlags = 2;
constexpr uint32_t kModified = 3;
constexpr uint32_t kSize = 4;
constexpr uint32_t kError = 7;
constexpr uint32_t kNlink = 8;
constexpr uint32_t kAllocatedBlocks = 9;
constexpr uint32_t kScanTimeMs = 10;
constexpr uint32_t kChildCount = 11;  // FlatNode

// Field 11 counts as known only in a flat node; in a nested node it falls through to the skip,
// whatever its wire type.
bool is_varint_field(uint32_t field, LegacyNodeMessage kind) {
  switch (field) {
    case kNameId:
    case kFlags:
    case kModified:
    case kSize:
    case kNlink:
    case kAllocatedBlocks:
    case kScanTimeMs: return true;
    case kChildCount: return kind == LegacyNodeMessage::flat_node;
    default: return false;
  }
}

}  // namespace

Status decode_legacy_node(std::string_view bytes, LegacyNodeMessage kind, LegacyNodeFields& node) {
  protobuf_wire::Reader in(bytes);
  while (!in.at_end()) {
    auto key = in.read_key();
    if (!key) return fail(std::move(key.error()));
    const uint32_t field = key->field;
    if (is_varint_field(field, kind)) {
      if (key->type != WireType::varint) return fail(protobuf_wire::wrong_wire_type(*key, WireType::varint));
      auto value = in.read_varint();
      if (!value) return fail(std::move(value.error()));
      switch (field) {
        case kNameId: node.name = static_cast<uint32_t>(*value); break;
        case kFlags: node.flags = static_cast<uint32_t>(*value); break;
        // Plain two's complement, not zigzag: a stored varint of 2^64 - 1 becomes -1.
        case kModified: node.modified = static_cast<int64_t>(*value); break;
        case kSize: node.size = *value; break;
        case kNlink: node.link_count = *value; break;
        case kAllocatedBlocks: node.allocated_blocks = *value; break;
        case kScanTimeMs: node.scan_time_ms = *value; break;
        case kChildCount: node.child_count = static_cast<uint32_t>(*value); break;
      }
    } else if (field == kError ||
               (field == legacy_node_field::children && kind == LegacyNodeMessage::nested_node)) {
      if (key->type != WireType::length_delimited)
        return fail(protobuf_wire::wrong_wire_type(*key, WireType::length_delimited));
      auto value = in.read_length_delimited();
      if (!value) return fail(std::move(value.error()));
      // For children the bytes are consumed but neither stored nor decoded here;
      // for_each_nested_child walks the same message again to hand them out.
      if (field == kError) {
        if (!unicode::is_valid_utf8(*value)) return fail("error text is not valid UTF-8");
        if (value->size() > load_bounds::max_error_text) return fail("FSSZ error message too long");
        node.error = *value;
      }
    } else if (auto st = in.skip(*key); !st) {
      return st;
    }
  }
  return {};
}

}  // namespace qv
