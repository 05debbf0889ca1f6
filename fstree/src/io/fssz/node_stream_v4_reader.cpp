// Reading node stream v4. The stream comes from a file and is treated as
// hostile: every count is checked against what is left before it is used
// to reserve memory or to loop, and parents are rebuilt from the stream's
// structure, so they always point to an earlier node.
#include "fsutils/huge_pages.hpp"
#include "fsutils/unicode.hpp"
#include "io/fssz/little_endian.hpp"
#include "io/fssz/load_bounds.hpp"
#include "io/fssz/node_stream_v4.hpp"

#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>

namespace qv {

namespace {

using namespace node_stream_v4;

// An error text is read in pieces of at most this much, so that a length
// that the stream does not back never becomes an allocation.
constexpr size_t kErrorTextPiece = 65536;

struct OpenFolder {
  NodeId id = 0;
  uint32_t expected = 0;  // children still to come
  ChildList children;
};

Error truncated(Error cause) { return Error("Truncated v4 node stream").with_cause(std::move(cause)); }
Error allocation_failure(const char* what) { return Error(what).with_cause("memory allocation failed"); }

template <class T>
Result<T> read_le(BufferedReader& source) {
  char bytes[sizeof(T)];
  if (auto st = source.read_exact(bytes, sizeof bytes); !st) return fail(truncated(std::move(st.error())));
  return le::load<T>(bytes);
}

// Reads n bytes of error text, growing the buffer only as bytes arrive.
Result<std::string> read_error_text(BufferedReader& source, uint32_t n) {
  if (n > load_bounds::max_error_text) {
    // A length the rest of the stream cannot hold is a cut stream, however
    // long it claims to be; only a text that is really there is too long.
    if (n > source.remaining()) return fail("Truncated v4 error message");
    return fail("FSSZ error message too long");
  }
  std::string text;
  while (text.size() < n) {
    size_t want = std::min<size_t>(n - text.size(), kErrorTextPiece);
    size_t at = text.size();
    text.resize(at + want);
    auto got = source.read(text.data() + at, want);
    if (!got) return fail(std::move(got.error()));
    text.resize(at + *got);
    if (*got == 0) {
      if (!unicode::is_valid_utf8(text)) return fail(Error("stream did not contain valid UTF-8"));
      return fail("Truncated v4 error message");
    }
  }
  if (!unicode::is_valid_utf8(text)) return fail(Error("stream did not contain valid UTF-8"));
  return text;
}

}  // namespace

uint64_t max_nodes_v4_size(uint64_t node_count) {
  // Per record: the fixed part, group, allocation, error length and text,
  // scan time; per group a link count. Magic and group count besides.
  constexpr uint64_t kLongestRecord = fixed_record_size + 4 + 8 + 4 + load_bounds::max_error_text + 8 + 8;
  return load_bounds::bound(node_count, kLongestRecord, 8);
}

Result<LoadedNodeTable> read_nodes_v4(BufferedReader& source, uint64_t node_count, uint64_t name_count,
                                      uint64_t file_size) {
  char head[4];
  if (auto st = source.read_exact(head, sizeof head); !st) return fail(truncated(std::move(st.error())));
  if (std::memcmp(head, magic, sizeof magic) != 0) return fail("nodes.bin invalid v4 magic");
  if (node_count == 0 || node_count > std::numeric_limits<uint32_t>::max()) return fail("Invalid v4 node count");

  LoadedNodeTable table;
  try {
    // Room for what the file can justify; a larger table grows as records arrive.
    const uint64_t room = load_bounds::reservable(node_count, sizeof(NodeRecord), file_size);
    table.nodes.reserve(static_cast<size_t>(room));
    prefer_huge_pages(table.nodes.data(), static_cast<size_t>(room) * sizeof(NodeRecord));
  } catch (const std::bad_alloc&) {
    return fail(allocation_failure("Reserving v4 nodes"));
  } catch (const std::length_error&) {
    return fail(allocation_failure("Reserving v4 nodes"));
  }
  HardlinkTable& hardlinks = table.hardlinks.emplace();
  std::vector<uint32_t> group_slots;  // stream group index -> slot in `hardlinks`

  std::vector<OpenFolder> open;
  uint64_t budget = node_count - 1;  // children that may still be announced
  for (uint64_t i = 0; i < node_count; ++i) {
    if (i > 0 && open.empty()) return fail("Extra v4 root node");
    char record[fixed_record_size];
    if (auto st = source.read_exact(record, sizeof record); !st) return fail(truncated(std::move(st.error())));
    const uint32_t name = le::load<uint32_t>(record);
    const uint32_t stored = le::load<uint32_t>(record + 4);
    const uint64_t size = le::load<uint64_t>(record + 8);
    const int64_t modified = le::load<int64_t>(record + 16);
    const uint32_t child_count = le::load<uint32_t>(record + 24);
    const uint8_t options = static_cast<uint8_t>(record[28]);
    const bool folder = stored & flag::FOLDER;

    if (name >= name_count) return fail("Invalid v4 name ID");
    if (child_count > node_count - i - 1) return fail("Invalid v4 child count");
    if (child_count > budget) return fail("Invalid v4 total child count");
    budget -= child_count;
    if (!folder && child_count != 0) return fail("v4 file has children");
    if (i == 0 && !folder) return fail("v4 root must be a folder");
    if (options > known_options) return fail("Unknown v4 options");
    if (bool(options & option_group) != bool(stored & flag::HARDLINK)) return fail("v4 hardlink flag mismatch");

    const NodeId id = static_cast<NodeId>(i);
    if (options & option_group) {
      if (folder) return fail("v4 folder belongs to hardlink group");
      auto g = read_le<uint32_t>(source);
      if (!g) return fail(std::move(g.error()));
      if (*g > group_slots.size()) return fail("Invalid v4 group ID");
      if (*g == group_slots.size())
        group_slots.push_back(hardlinks.create_group(id, 2));  // the real count comes with the group table
      else
        hardlinks.link_node(id, group_slots[*g]);
    }
    if (options & option_allocation) {
      if (folder) return fail("v4 folder has allocation override");
      auto allocated = read_le<uint64_t>(source);
      if (!allocated) return fail(std::move(allocated.error()));
      table.allocated_sizes[id] = *allocated;
    }
    bool has_error = false;
    if (options & option_error) {
      auto length = read_le<uint32_t>(source);
      if (!length) return fail(std::move(length.error()));
      auto text = read_error_text(source, *length);
      if (!text) return fail(std::move(text.error()));
      table.errors[id] = std::move(*text);
      has_error = true;
    }
    if (options & option_scan_time) {
      auto ms = read_le<uint64_t>(source);
      if (!ms) return fail(std::move(ms.error()));
      table.scan_times[id] = *ms;
    }

    const NodeId parent = open.empty() ? kRootId : open.back().id;
    uint32_t flags = stored & stored_flags;
    if (i > 0 && (table.nodes[parent].flags & kHiddenMask)) flags |= flag::HIDDEN_INHERITED;
    if (has_error) flags |= flag::HAS_ERROR;
    table.nodes.push_back(NodeRecord{size, modified, parent, flags, name, 0});

    if (!open.empty()) {
      open.back().children.push_back(id);
      --open.back().expected;
    }
    if (child_count > 0) {
      OpenFolder& f = open.emplace_back(OpenFolder{id, child_count, {}});
      try {
        f.children.reserve(static_cast<size_t>(load_bounds::reservable(child_count, sizeof(NodeId), file_size)));
      } catch (const std::bad_alloc&) {
        return fail(allocation_failure("Reserving v4 children"));
      } catch (const std::length_error&) {
        return fail(allocation_failure("Reserving v4 children"));
      }
    }
    while (!open.empty() && open.back().expected == 0) {
      table.children.emplace(open.back().id, std::move(open.back().children));
      open.pop_back();
    }
  }
  if (!open.empty()) return fail("Incomplete v4 tree");

  auto groups = read_le<uint32_t>(source);
  if (!groups) return fail(std::move(groups.error()));
  if (*groups != group_slots.size()) return fail("v4 group table count mismatch");
  for (uint32_t slot : group_slots) {
    auto links = read_le<uint64_t>(source);
    if (!links) return fail(std::move(links.error()));
    HardlinkGroup& g = hardlinks.group(slot);
    if (*links < 2 || *links < g.member_count) return fail("Invalid v4 native link count");
    g.link_count = *links;
  }

  auto end = source.at_end();
  if (!end) return fail(std::move(end.error()));
  if (!*end) return fail("Trailing v4 node data");
  return table;
}

}  // namespace qv
