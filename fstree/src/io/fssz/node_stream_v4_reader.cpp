// Reading node stream v4. The stream comes from a file and is treated as
// hostile: every count is checked against what is left before it is used
// to reserve memory or to loop, and parents are rebuilt from the stream's
// structure, so they always point to an earlier node.
#include "fsutils/huge_pages.hpp"
#include "fsutils/unicode.hpp"
#include "io/fssz/little_endian.hpp"
#include "io/fssz/load_bounds.hpp"
#include "io/fssz/node_stream_v4.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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

// One record's fields as the stream gives them, optional ones included.
struct StreamRecord {
  uint32_t name = 0;
  uint32_t stored = 0;
  uint64_t size = 0;
  int64_t modified = 0;
  uint32_t child_count = 0;
  std::optional<uint32_t> group;  // stream group index
  bool new_group = false;         // the first member of its group
  std::optional<uint64_t> allocated;
  std::optional<std::string> error;
  std::optional<uint64_t> scan_time;
};

// Reads the stream from its magic to its end with every check of the
// format, handing each record to `visit` (a Status(NodeId, StreamRecord&)
// callable) and each link count to `link_count` (Status(uint32_t group,
// uint64_t)). Holds nothing per record itself: the tree's shape is checked
// through the count of children announced and not yet read, and groups
// through their member counts. Returns the largest name id used.
template <class Visit, class LinkCount>
Result<uint32_t> walk_nodes_v4(BufferedReader& source, uint64_t node_count, uint64_t name_count, Visit visit,
                               LinkCount link_count) {
  char head[4];
  if (auto st = source.read_exact(head, sizeof head); !st) return fail(truncated(std::move(st.error())));
  if (std::memcmp(head, magic, sizeof magic) != 0) return fail("nodes.bin invalid v4 magic");
  if (node_count == 0 || node_count > std::numeric_limits<uint32_t>::max()) return fail("Invalid v4 node count");

  std::vector<uint32_t> group_members;  // per stream group
  uint64_t open_children = 0;           // announced by open folders, not read yet
  uint64_t budget = node_count - 1;     // children that may still be announced
  uint32_t max_name = 0;
  for (uint64_t i = 0; i < node_count; ++i) {
    if (i > 0 && open_children == 0) return fail("Extra v4 root node");
    char bytes[fixed_record_size];
    if (auto st = source.read_exact(bytes, sizeof bytes); !st) return fail(truncated(std::move(st.error())));
    StreamRecord record;
    record.name = le::load<uint32_t>(bytes);
    record.stored = le::load<uint32_t>(bytes + 4);
    record.size = le::load<uint64_t>(bytes + 8);
    record.modified = le::load<int64_t>(bytes + 16);
    record.child_count = le::load<uint32_t>(bytes + 24);
    const uint8_t options = static_cast<uint8_t>(bytes[28]);
    const bool folder = record.stored & flag::FOLDER;

    if (record.name >= name_count) return fail("Invalid v4 name ID");
    max_name = std::max(max_name, record.name);
    if (record.child_count > node_count - i - 1) return fail("Invalid v4 child count");
    if (record.child_count > budget) return fail("Invalid v4 total child count");
    budget -= record.child_count;
    if (!folder && record.child_count != 0) return fail("v4 file has children");
    if (i == 0 && !folder) return fail("v4 root must be a folder");
    if (options > known_options) return fail("Unknown v4 options");
    if (bool(options & option_group) != bool(record.stored & flag::HARDLINK)) return fail("v4 hardlink flag mismatch");

    if (options & option_group) {
      if (folder) return fail("v4 folder belongs to hardlink group");
      auto g = read_le<uint32_t>(source);
      if (!g) return fail(std::move(g.error()));
      if (*g > group_members.size()) return fail("Invalid v4 group ID");
      record.new_group = *g == group_members.size();
      if (record.new_group)
        group_members.push_back(1);
      else
        ++group_members[*g];
      record.group = *g;
    }
    if (options & option_allocation) {
      if (folder) return fail("v4 folder has allocation override");
      auto allocated = read_le<uint64_t>(source);
      if (!allocated) return fail(std::move(allocated.error()));
      record.allocated = *allocated;
    }
    if (options & option_error) {
      auto length = read_le<uint32_t>(source);
      if (!length) return fail(std::move(length.error()));
      auto text = read_error_text(source, *length);
      if (!text) return fail(std::move(text.error()));
      record.error = std::move(*text);
    }
    if (options & option_scan_time) {
      auto ms = read_le<uint64_t>(source);
      if (!ms) return fail(std::move(ms.error()));
      record.scan_time = *ms;
    }
    if (i > 0) --open_children;
    open_children += record.child_count;
    if (auto st = visit(static_cast<NodeId>(i), record); !st) return fail(std::move(st.error()));
  }
  if (open_children != 0) return fail("Incomplete v4 tree");

  auto groups = read_le<uint32_t>(source);
  if (!groups) return fail(std::move(groups.error()));
  if (*groups != group_members.size()) return fail("v4 group table count mismatch");
  for (uint32_t g = 0; g < group_members.size(); ++g) {
    auto links = read_le<uint64_t>(source);
    if (!links) return fail(std::move(links.error()));
    if (*links < 2 || *links < group_members[g]) return fail("Invalid v4 native link count");
    if (auto st = link_count(g, *links); !st) return fail(std::move(st.error()));
  }

  auto end = source.at_end();
  if (!end) return fail(std::move(end.error()));
  if (!*end) return fail("Trailing v4 node data");
  return max_name;
}

}  // namespace

uint64_t max_nodes_v4_size(uint64_t node_count) {
  // Per record: the fixed part, group, allocation, error length and text,
  // scan time; per group a link count. Magic and group count besides.
  constexpr uint64_t kLongestRecord = fixed_record_size + 4 + 8 + 4 + load_bounds::max_error_text + 8 + 8;
  return load_bounds::bound(node_count, kLongestRecord, 8);
}

Result<NodeStreamCheck> check_nodes_v4(BufferedReader& source, uint64_t node_count) {
  auto max_name = walk_nodes_v4(
      source, node_count, std::numeric_limits<uint64_t>::max(), [](NodeId, StreamRecord&) { return Status{}; },
      [](uint32_t, uint64_t) { return Status{}; });
  if (!max_name) return fail(std::move(max_name.error()));
  return NodeStreamCheck{*max_name};
}

Result<LoadedNodeTable> read_nodes_v4(BufferedReader& source, uint64_t node_count, uint64_t name_count,
                                      uint64_t file_size) {
  LoadedNodeTable table;
  try {
    // Room for what the file can justify; a larger table grows as records
    // arrive. The whole mapping is advised alike: advice on a part of it
    // would split it, and a split mapping cannot grow in place.
    table.nodes.reserve(static_cast<size_t>(load_bounds::reservable(node_count, sizeof(NodeRecord), file_size)));
    prefer_huge_pages(table.nodes.data(), table.nodes.capacity() * sizeof(NodeRecord));
  } catch (const std::bad_alloc&) {
    return fail(allocation_failure("Reserving v4 nodes"));
  } catch (const std::length_error&) {
    return fail(allocation_failure("Reserving v4 nodes"));
  }
  HardlinkTable& hardlinks = table.hardlinks.emplace();
  std::vector<uint32_t> group_slots;  // stream group index -> slot in `hardlinks`
  std::vector<OpenFolder> open;

  // Runs once per record: inlined into the walk.
  auto visit = [&](NodeId id, StreamRecord& record) __attribute__((always_inline)) -> Status {
    if (record.group) {
      if (record.new_group)
        group_slots.push_back(hardlinks.create_group(id, 2));  // the real count comes with the group table
      else
        hardlinks.link_node(id, group_slots[*record.group]);
    }
    if (record.allocated) table.allocated_sizes[id] = *record.allocated;
    if (record.error) table.errors[id] = std::move(*record.error);
    if (record.scan_time) table.scan_times[id] = *record.scan_time;

    const NodeId parent = open.empty() ? kRootId : open.back().id;
    uint32_t flags = record.stored & stored_flags;
    if (id > 0 && (table.nodes[parent].flags & kHiddenMask)) flags |= flag::HIDDEN_INHERITED;
    if (record.error) flags |= flag::HAS_ERROR;
    table.nodes.push_back(NodeRecord{record.size, record.modified, parent, flags, record.name, 0});

    if (!open.empty()) {
      open.back().children.push_back(id);
      --open.back().expected;
    }
    if (record.child_count > 0) {
      OpenFolder& f = open.emplace_back(OpenFolder{id, record.child_count, {}});
      try {
        f.children.reserve(static_cast<size_t>(load_bounds::reservable(record.child_count, sizeof(NodeId), file_size)));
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
    return {};
  };
  auto link_count = [&](uint32_t g, uint64_t links) -> Status {
    hardlinks.group(group_slots[g]).link_count = links;
    return {};
  };
  auto walked = walk_nodes_v4(source, node_count, name_count, visit, link_count);
  if (!walked) return fail(std::move(walked.error()));
  return table;
}

}  // namespace qv
