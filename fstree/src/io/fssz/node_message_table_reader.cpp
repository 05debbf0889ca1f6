// Reading nodes.dat: the member read whole, the SnapshotBody's own fields
// decoded, then the root's tree flattened node by node. Each Node is
// decoded in two passes over its bytes: its own fields first (its flags
// decide what its children inherit, and they may follow the children on
// the wire), then its children in order.
#include "fsutils/unicode.hpp"
#include "io/fssz/fssz_archive.hpp"
#include "io/fssz/legacy_node_message.hpp"
#include "io/fssz/load_bounds.hpp"
#include "io/fssz/node_message_table.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace qv {

namespace {

using namespace node_message_table;
using protobuf_wire::WireType;

// SnapshotBody field numbers. Stored values.
constexpr uint32_t kStringPool = 1;
constexpr uint32_t kRoot = 2;
constexpr uint32_t kAllocationBlockSize = 3;

// The member is read in pieces of this size, so that a declared size the
// data does not back never becomes memory.
constexpr size_t kReadPiece = size_t{1} << 20;

Error undecodable(Error cause) { return Error("Failed to deserialize nodes.dat").with_cause(std::move(cause)); }

Result<std::string> read_whole(const ZipReader& archive, std::string_view path) {
  auto member = archive.open_member(fssz_member::legacy_nodes);
  if (!member)
    return fail(Error("Failed to find nodes.dat in FSSZ: " + std::string(path)).with_cause(std::move(member.error())));
  auto unreadable = [&](Error cause) {
    return Error("Failed to read nodes.dat from FSSZ: " + std::string(path)).with_cause(std::move(cause));
  };
  if (member->size() > max_member_size) return fail(unreadable(Error("nodes.dat is larger than 2 GiB")));
  // The table is read whole: only as far as the file's own size justifies
  // (four times it and 64 MiB besides), not as far as it claims.
  if (member->size() > load_bounds::reservation_limit(archive.file_size()))
    return fail(unreadable(Error("nodes.dat is larger than its file justifies")));
  std::string bytes;
  for (;;) {
    const size_t at = bytes.size();
    bytes.resize(at + kReadPiece);
    auto got = member->read(bytes.data() + at, kReadPiece);
    if (!got) return fail(unreadable(std::move(got.error())));
    bytes.resize(at + *got);
    if (*got == 0) return bytes;
  }
}

struct SnapshotBody {
  // The root's pieces: a root given more than once is one message merged
  // from all of them, in order.
  std::vector<std::string_view> root;
  uint64_t allocation_block_size = 0;
};

Result<SnapshotBody> decode_body(std::string_view bytes) {
  SnapshotBody body;
  protobuf_wire::Reader in(bytes);
  while (!in.at_end()) {
    auto key = in.read_key();
    if (!key) return fail(std::move(key.error()));
    switch (key->field) {
      case kStringPool:
      case kRoot: {
        if (key->type != WireType::length_delimited)
          return fail(protobuf_wire::wrong_wire_type(*key, WireType::length_delimited));
        auto value = in.read_length_delimited();
        if (!value) return fail(std::move(value.error()));
        if (key->field == kRoot)
          body.root.push_back(*value);
        else if (!unicode::is_valid_utf8(*value))
          return fail("string_pool entry is not valid UTF-8");
        break;
      }
      case kAllocationBlockSize: {
        if (key->type != WireType::varint) return fail(protobuf_wire::wrong_wire_type(*key, WireType::varint));
        auto value = in.read_varint();
        if (!value) return fail(std::move(value.error()));
        body.allocation_block_size = *value;
        break;
      }
      default:
        if (auto st = in.skip(*key); !st) return fail(std::move(st.error()));
    }
  }
  return body;
}

class Flattener {
 public:
  explicit Flattener(uint64_t block_size) : block_size_(block_size) {}

  // flatten_legacy_node: appends the node and, depth first, its subtree.
  // Recursion is bounded by the nesting budget.
  Result<NodeId> flatten(std::span<const std::string_view> pieces, NodeId parent, bool hidden_by_ancestor,
                         unsigned depth) {
    if (depth >= nesting_budget) return fail(undecodable(Error("nodes nested more than 99 levels deep")));
    LegacyNodeFields node;
    for (std::string_view piece : pieces)
      if (auto st = decode_legacy_node(piece, LegacyNodeMessage::nested_node, node); !st)
        return fail(undecodable(std::move(st.error())));
    if (depth == 0 && !is_folder(node.flags)) return fail("nodes.dat root must be a folder");

    const NodeId id = append_legacy_node(table_, node, parent, hidden_by_ancestor, block_size_);
    const bool pass_hidden = hidden_by_ancestor || (node.flags & flag::HIDDEN_NAME);
    ChildList children;
    for (std::string_view piece : pieces) {
      auto st = for_each_nested_child(piece, [&](std::string_view child) -> Status {
        if (!is_folder(node.flags)) return fail("nodes.dat file has children");
        auto child_id = flatten(std::span(&child, 1), id, pass_hidden, depth + 1);
        if (!child_id) return fail(std::move(child_id.error()));
        children.push_back(*child_id);
        return {};
      });
      if (!st) return fail(std::move(st.error()));
    }
    if (!children.empty()) table_.children.emplace(id, std::move(children));
    return id;
  }

  LoadedNodeTable take() && { return std::move(table_); }

 private:
  uint64_t block_size_;
  LoadedNodeTable table_;
};

}  // namespace

Result<LoadedNodeTable> read_nodes_dat(const ZipReader& archive, std::string_view path) {
  auto bytes = read_whole(archive, path);
  if (!bytes) return fail(std::move(bytes.error()));
  auto body = decode_body(*bytes);
  if (!body) return fail(undecodable(std::move(body.error())));
  if (body->root.empty()) return fail("FSSZ snapshot missing root node");

  // A node takes at least two bytes of its parent (key and length), so the
  // ids of a member within max_member_size stay far below kNoNode.
  Flattener flattener(body->allocation_block_size == 0 ? 1 : body->allocation_block_size);
  auto root = flattener.flatten(body->root, kRootId, false, 0);
  if (!root) return fail(std::move(root.error()));
  return std::move(flattener).take();
}

}  // namespace qv
