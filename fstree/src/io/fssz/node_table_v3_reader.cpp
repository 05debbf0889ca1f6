// Reading nodes.bin v3: fixed records with a variable section whose
// optional fields are taken only where they fit.
#include "fsutils/unicode.hpp"
#include "io/fssz/legacy_record_start.hpp"
#include "io/fssz/legacy_tree_builder.hpp"
#include "io/fssz/little_endian.hpp"
#include "io/fssz/node_table_v3.hpp"

#include <cstring>
#include <vector>

namespace qv {

namespace {

using namespace node_table_v3;

// Option bits of the variable section. Stored values.
constexpr uint16_t kOptionChildCount = 0x01;
constexpr uint16_t kOptionError = 0x02;
constexpr uint16_t kOptionLinkCount = 0x04;
constexpr uint16_t kOptionAllocatedBlocks = 0x08;
constexpr uint16_t kOptionScanTime = 0x10;
constexpr size_t kFieldsStart = 6;  // after options and name id

// Takes the variable section's fields into `node`. Only a text that is not
// UTF-8 fails.
Status parse_variable_section(std::string_view section, LegacyNodeFields& node) {
  const size_t len = section.size();
  const char* p = section.data();
  const uint16_t options = len >= 2 ? le::load<uint16_t>(p) : 0;
  node.name = len >= 6 ? le::load<uint32_t>(p + 2) : 0;
  size_t pos = kFieldsStart;
  auto fits = [&](size_t n) { return pos <= len && n <= len - pos; };
  if ((options & kOptionChildCount) && fits(4)) {
    node.child_count = le::load<uint32_t>(p + pos);
    pos += 4;
  }
  if ((options & kOptionError) && fits(4)) {
    const uint32_t n = le::load<uint32_t>(p + pos);
    pos += 4;
    if (fits(n)) {
      std::string_view text = section.substr(pos, n);
      if (!unicode::is_valid_utf8(text))
        return fail(Error("v3 error not UTF-8").with_cause("invalid UTF-8 in the error text"));
      node.error = text;
      pos += n;
    }
  }
  auto take_u64 = [&](uint16_t bit, std::optional<uint64_t>& out) {
    if ((options & bit) && fits(8)) {
      out = le::load<uint64_t>(p + pos);
      pos += 8;
    }
  };
  take_u64(kOptionLinkCount, node.link_count);
  take_u64(kOptionAllocatedBlocks, node.allocated_blocks);
  take_u64(kOptionScanTime, node.scan_time_ms);
  return {};
}

}  // namespace

Result<LoadedNodeTable> read_nodes_v3(BufferedReader& source, uint64_t member_size, uint64_t allocation_block_size,
                                      uint64_t node_count) {
  char head[sizeof magic];
  if (auto st = source.read_exact(head, sizeof head); !st)
    return fail(Error("Failed to read nodes.bin v3 magic").with_cause(std::move(st.error())));
  if (std::memcmp(head, magic, sizeof magic) != 0) return fail("nodes.bin invalid v3 magic");

  LegacyTreeBuilder tree("v3", node_count, allocation_block_size);
  if (auto st = tree.reserve((member_size - sizeof magic) / min_record_size); !st) return fail(std::move(st.error()));

  std::vector<char> section;  // reused; grows to the largest section seen
  for (;;) {
    char fixed[fixed_size];
    auto got = read_record_start(source, fixed, sizeof fixed);
    if (!got) return fail(Error("Failed to read v3 node record").with_cause(std::move(got.error())));
    if (*got < sizeof fixed) break;

    char len_bytes[2];
    if (auto st = source.read_exact(len_bytes, sizeof len_bytes); !st)
      return fail(Error("Failed to read v3 var_len").with_cause(std::move(st.error())));
    const uint16_t var_len = le::load<uint16_t>(len_bytes);
    if (section.size() < var_len) section.resize(var_len);
    if (auto st = var_len ? source.read_exact(section.data(), var_len) : Status{}; !st)
      return fail(Error("Failed to read v3 variable section").with_cause(std::move(st.error())));

    LegacyNodeFields node;
    node.flags = le::load<uint32_t>(fixed);
    node.modified = le::load<int64_t>(fixed + 4);
    node.size = le::load<uint64_t>(fixed + 12);
    if (auto st = parse_variable_section(std::string_view(section.data(), var_len), node); !st)
      return fail(std::move(st.error()));
    if (auto st = tree.add(node); !st) return fail(std::move(st.error()));
  }
  return std::move(tree).finish();
}

}  // namespace qv
