// Reading nodes.bin v2: length-prefixed FlatNode messages.
#include "io/fssz/legacy_node_message.hpp"
#include "io/fssz/legacy_record_start.hpp"
#include "io/fssz/legacy_tree_builder.hpp"
#include "io/fssz/little_endian.hpp"
#include "io/fssz/load_bounds.hpp"
#include "io/fssz/node_table_v2.hpp"

#include <cstring>
#include <vector>

namespace qv {

using namespace node_table_v2;

Result<LoadedNodeTable> read_nodes_v2(BufferedReader& source, uint64_t member_size, uint64_t allocation_block_size,
                                      uint64_t node_count) {
  char head[sizeof magic];
  if (auto st = source.read_exact(head, sizeof head); !st)
    return fail(Error("Failed to read nodes.bin header").with_cause(std::move(st.error())));
  if (std::memcmp(head, magic, sizeof magic) != 0) return fail("nodes.bin invalid magic");

  LegacyTreeBuilder tree("v2", node_count, allocation_block_size);
  if (auto st = tree.reserve((member_size - sizeof magic) / min_record_size); !st) return fail(std::move(st.error()));

  uint64_t consumed = sizeof magic;  // the member never delivers more than member_size
  std::vector<char> body;            // reused; grows to the largest message seen
  for (;;) {
    char len_bytes[4];
    auto got = read_record_start(source, len_bytes, sizeof len_bytes);
    if (!got) return fail(Error("Failed to read FlatNode length").with_cause(std::move(got.error())));
    if (*got < sizeof len_bytes) break;
    consumed += sizeof len_bytes;

    const uint32_t length = le::load<uint32_t>(len_bytes);
    // A length the member cannot back is refused before it becomes an allocation.
    if (length > member_size - consumed)
      return fail(Error("Failed to read FlatNode body").with_cause("Unexpected end of data"));
    // A node's fields and an error text of the longest stored length fit well within this.
    if (length > load_bounds::max_error_text + 65536)
      return fail(Error("Failed to read FlatNode body").with_cause("FlatNode message is too long"));
    if (body.size() < length) body.resize(length);
    if (auto st = length ? source.read_exact(body.data(), length) : Status{}; !st)
      return fail(Error("Failed to read FlatNode body").with_cause(std::move(st.error())));
    consumed += length;

    LegacyNodeFields node;
    if (auto st = decode_legacy_node(std::string_view(body.data(), length), LegacyNodeMessage::flat_node, node); !st)
      return fail(Error("Failed to decode FlatNode").with_cause(std::move(st.error())));
    if (auto st = tree.add(node); !st) return fail(std::move(st.error()));
  }
  return std::move(tree).finish();
}

}  // namespace qv
