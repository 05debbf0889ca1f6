// Writing and reading the archive tables of a snapshot file.
#include "io/fssz/archive_tables.hpp"

#include "fstree/io/buffered_reader.hpp"
#include "fstree/io/buffered_writer.hpp"
#include "fsutils/unicode.hpp"
#include "io/fssz/fssz_archive.hpp"
#include "io/fssz/little_endian.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace qv {

namespace {

using namespace archive_tables;

// One row of the member table. Node and container are file ids, not snapshot ids; `path` points
// into the snapshot's binding, so the bindings must stay unchanged until write_members is done.
struct MemberRecord {
  uint32_t node = 0;
  uint32_t container = 0;
  uint32_t entry_order = 0;
  const std::string* path = nullptr;
};

Error binding_error(const Snapshot& snapshot, NodeId id, std::string_view why) {
  return Error("Cannot save an archive member binding").with_cause(snapshot.relative_path(id) + ": " + std::string(why));
}

// Gathers the rows to save and checks each binding against the conditions read_members sets, so
// that a bad one shows up on saving rather than on a later load. `archive_nodes` pairs a file id
// with a snapshot id, in that order.
Result<std::vector<MemberRecord>> member_records(const Snapshot& snapshot,
                                                 std::span<const std::pair<uint32_t, uint32_t>> archive_nodes) {
  // Reverse map from snapshot id to file id, needed because a binding names its container by
  // snapshot id.
  IdMap<uint32_t> file_id_of;
  file_id_of.reserve(archive_nodes.size());
  for (const auto& [file_id, id] : archive_nodes) file_id_of.emplace(id, file_id);
  std::vector<MemberRecord> records;
  for (const auto& [file_id, id] : archive_nodes) {
    const ArchiveMemberBinding* binding = snapshot.archive_member_binding(id);
    if (!binding) continue;
    if (binding->member_path.size() > max_member_path) return fail("Archive member name is too long");
    // The table stores the entry order in 32 bits; a larger index would be cut short and could
    // change the order of duplicates.
    if (binding->entry_index > std::numeric_limits<uint32_t>::max())
      return fail(Error("Archive member entry order is out of range")
                      .with_cause(std::to_string(binding->entry_index) + " does not fit in 32 bits"));
    if (!unicode::is_valid_utf8(binding->member_path)) {
      // A member whose stored name could not be decoded shows a replaced
      // name: its binding stays in memory only (the mark is saved).
      if (!snapshot.reachable_by_path(id)) continue;
      return fail(binding_error(snapshot, id, "the member path is not valid UTF-8"));
    }
    const NodeId container = binding->container;
    if (is_folder(snapshot.node(id).flags)) return fail(binding_error(snapshot, id, "a folder is bound"));
    if (!snapshot.contains(container) ||
        (snapshot.node(container).flags & kPlainFolderMask) != kPlainFolderMask)
      return fail(binding_error(snapshot, id, "its container is not an expanded archive"));
    if (!is_same_or_descendant(snapshot.nodes(), container, id))
      return fail(binding_error(snapshot, id, "it does not lie below its container"));
    auto container_file_id = file_id_of.find(container);
    if (container_file_id == file_id_of.end())
      return fail(binding_error(snapshot, id, "its container is not saved"));
    records.push_back(MemberRecord{file_id, container_file_id->second, static_cast<uint32_t>(binding->entry_index),
                                   &binding->member_path});
  }
  return records;
}

// Writes the magic and the row count, then for each row four 32-bit little-endian fields and the
// path bytes without a terminator. Two rows with paths of 3 and 5 bytes take 8 + 2 * 16 + 8 = 48
// bytes.
Status write_members(ZipWriter& zip, std::span<const MemberRecord> records) {
  if (auto st = zip.start_member(fssz_member::archive_members, ZipMemberOptions::zstd(1)); !st) return st;
  BufferedWriter out(zip);
  char field[member_record_fixed_size];
  std::memcpy(field, members_magic, 4);
  le::store<uint32_t>(field + 4, static_cast<uint32_t>(records.size()));
  if (auto st = out.write(field, 8); !st) return st;
  for (const MemberRecord& r : records) {
    le::store<uint32_t>(field, r.node);
    le::store<uint32_t>(field + 4, r.container);
    le::store<uint32_t>(field + 8, r.entry_order);
    le::store<uint32_t>(field + 12, static_cast<uint32_t>(r.path->size()));
    if (auto st = out.write(field, sizeof field); !st) return st;
    if (auto st = out.write(*r.path); !st) return st;
  }
  return out.flush();
}

// `count` must equal the number of rows the loop writes, because read_expanded requires the
// member's size to match it exactly. write_archive_tables counts with the same flag test.
Status write_expanded(ZipWriter& zip, const Snapshot& snapshot,
                      std::span<const std::pair<uint32_t, uint32_t>> archive_nodes, uint32_t count) {
  if (auto st = zip.start_member(fssz_member::expanded_archives, ZipMemberOptions::zstd(1)); !st) return st;
  BufferedWriter out(zip);
  char field[expanded_record_size];
  std::memcpy(field, expanded_magic, 4);
  le::store<uint32_t>(field + 4, count);
  if (auto st = out.write(field, 8); !st) return st;
  for (const auto& [file_id, id] : archive_nodes) {
    const NodeRecord& r = snapshot.node(id);
    if ((r.flags & kPlainFolderMask) != kPlainFolderMask) continue;
    // A row is the 4-byte file id, the 8-byte archive size and the 8-byte allocated size.
    le::store<uint32_t>(field, file_id);
    le::store<uint64_t>(field + 4, r.size);
    le::store<uint64_t>(field + 12, snapshot.allocated_size(id));
    if (auto st = out.write(field, sizeof field); !st) return st;
  }
  return out.flush();
}

Result<uint32_t> read_u32(BufferedReader& in) {
  char b[4];
  if (auto st = in.read_exact(b, 4); !st) return fail(std::move(st.error()));
  return le::load<uint32_t>(b);
}

// Opens an optional member: none when absent; other lookup failures come
// back unchanged.
Result<std::optional<ZipMemberReader>> open_optional(const ZipReader& archive, std::string_view name) {
  const ZipEntry* entry = archive.find(name);
  if (!entry) return std::optional<ZipMemberReader>();
  auto member = archive.open_member(*entry);
  if (!member) return fail(std::move(member.error()));
  return std::optional<ZipMemberReader>(std::move(*member));
}

// Tells read_archive_tables which layout was found; only `older` keeps it from reading the member
// table.
enum class ExpandedForm { absent, current, older };

// Marks the saved folders as expanded archives and restores their sizes. Count and size are
// checked before any row is used; rows are then applied one by one, so after an error the earlier
// ones remain in the snapshot.
Result<ExpandedForm> read_expanded(const ZipReader& archive, Snapshot& snapshot) {
  auto member = open_optional(archive, fssz_member::expanded_archives);
  if (!member) return fail(std::move(member.error()));
  if (!*member) return ExpandedForm::absent;
  const uint64_t size = (*member)->size();
  BufferedReader in(**member);
  char magic[4];
  if (auto st = in.read_exact(magic, 4); !st) return fail(std::move(st.error()));
  const bool older = std::memcmp(magic, expanded_magic_older, 4) == 0;
  if (!older && std::memcmp(magic, expanded_magic, 4) != 0) return fail("Unsupported expanded archive table");
  auto count = read_u32(in);
  if (!count) return fail(std::move(count.error()));
  const uint64_t record_size = older ? expanded_record_size_older : expanded_record_size;
  const uint64_t n = snapshot.node_count();
  // Bounding the count by the node count also bounds the reserve below, and the exact size leaves
  // no room for missing or trailing bytes.
  if (*count > n || size != 8 + *count * record_size) return fail("Invalid expanded archive count");
  if (older) {
    // The older ids are read through but not applied, so no folder is marked from them.
    for (uint32_t i = 0; i < *count; ++i)
      if (auto id = read_u32(in); !id) return fail(std::move(id.error()));
    return ExpandedForm::older;
  }
  IdSet seen;
  seen.reserve(*count);
  for (uint32_t i = 0; i < *count; ++i) {
    char record[expanded_record_size];
    if (auto st = in.read_exact(record, sizeof record); !st) return fail(std::move(st.error()));
    const uint32_t id = le::load<uint32_t>(record);
    const uint64_t archive_size = le::load<uint64_t>(record + 4);
    const uint64_t allocated = le::load<uint64_t>(record + 12);
    if (id >= n) return fail("Invalid expanded archive node");
    // An id that names a file is rejected, and so is a second row for the same folder.
    if (!is_folder(snapshot.node(id).flags) || !seen.insert(id).second)
      return fail("Invalid expanded archive identity");
    NodeRecord& r = snapshot.node_mut(id);
    r.flags |= flag::EXPANDED_ARCHIVE;
    r.size = archive_size;
    // An override is set only where the saved value differs from what the snapshot's own rounding
    // gives.
    if (allocated != snapshot.rounded_size(archive_size)) snapshot.set_allocation_override(id, allocated);
  }
  return ExpandedForm::current;
}

// Restores the bindings of archive members. It needs the folder flags set by read_expanded, since
// a row whose container is not marked is rejected.
Status read_members(const ZipReader& archive, Snapshot& snapshot) {
  auto member = open_optional(archive, fssz_member::archive_members);
  if (!member) return fail(std::move(member.error()));
  if (!*member) return {};
  const uint64_t size = (*member)->size();
  BufferedReader in(**member);
  char magic[4];
  if (auto st = in.read_exact(magic, 4); !st) return fail(std::move(st.error()));
  if (std::memcmp(magic, members_magic, 4) != 0) return fail("Unsupported archive member table");
  auto count = read_u32(in);
  if (!count) return fail(std::move(count.error()));
  const uint64_t n = snapshot.node_count();
  // Paths vary in length, so the size can only be held to a range: each row has its fixed part and
  // between 0 and max_member_path bytes of path.
  if (*count > n || size < 8 + *count * member_record_fixed_size ||
      size > 8 + *count * (member_record_fixed_size + max_member_path))
    return fail("Invalid archive member count");
  std::string path;
  for (uint32_t i = 0; i < *count; ++i) {
    char record[member_record_fixed_size];
    if (auto st = in.read_exact(record, sizeof record); !st) return fail(std::move(st.error()));
    const uint32_t id = le::load<uint32_t>(record);
    const uint32_t container = le::load<uint32_t>(record + 4);
    const uint32_t entry_order = le::load<uint32_t>(record + 8);
    const uint32_t length = le::load<uint32_t>(record + 12);
    // Checked before the resize, so a bad length cannot make the buffer grow past max_member_path.
    if (length > max_member_path) return fail("Archive member name too long");
    path.resize(length);
    if (auto st = in.read_exact(path.data(), length); !st) return fail(std::move(st.error()));
    if (id >= n) return fail("Invalid archive member node");
    if (container >= n) return fail("Invalid archive member container");
    // The last of these tests turns away a second row for the same node.
    if (is_folder(snapshot.node(id).flags) ||
        (snapshot.node(container).flags & kPlainFolderMask) != kPlainFolderMask ||
        !is_same_or_descendant(snapshot.nodes(), container, id) || snapshot.archive_member_binding(id))
      return fail("Invalid archive member identity");
    if (!unicode::is_valid_utf8(path)) return fail("Archive member path is not valid UTF-8");
    // The occurrence is not stored in the file; 0 stands in until number_duplicate_members works
    // it out from all the rows.
    snapshot.bind_archive_member(id, ArchiveMemberBinding{path, entry_order, 0, container});
  }
  number_duplicate_members(snapshot);
  // The range check above cannot detect surplus bytes, so the end of the member is tested once all
  // rows are read.
  auto end = in.at_end();
  if (!end) return fail(std::move(end.error()));
  if (!*end) return fail("Trailing archive member bytes");
  return {};
}

}  // namespace

// Writes each table only when it has rows; the readers take an absent table as empty. All bindings
// are checked before the first table is started, so a bad one leaves no half-written member.
Status write_archive_tables(ZipWriter& zip, const Snapshot& snapshot,
                            std::span<const std::pair<uint32_t, uint32_t>> archive_nodes) {
  if (archive_nodes.empty()) return {};
  auto members = member_records(snapshot, archive_nodes);
  if (!members) return fail(std::move(members.error()));
  if (!members->empty())
    if (auto st = write_members(zip, *members); !st) return st;
  uint32_t expanded = 0;
  for (const auto& [file_id, id] : archive_nodes)
    expanded += (snapshot.node(id).flags & kPlainFolderMask) == kPlainFolderMask ? 1 : 0;
  if (expanded > 0) return write_expanded(zip, snapshot, archive_nodes, expanded);
  return {};
}

Status read_archive_tables(const ZipReader& archive, Snapshot& snapshot) {
  auto form = read_expanded(archive, snapshot);
  if (!form) return fail(std::move(form.error()));
  // The older table came with member records this reader cannot place.
  if (*form == ExpandedForm::older) return {};
  return read_members(archive, snapshot);
}

// Numbers the members that share container and path from 0 in entry order, so that equal names can
// be told apart. Entries 4, 9 and 7 of one path get occurrences 0, 2 and 1.
void number_duplicate_members(Snapshot& snapshot) {
  struct Member {
    uint64_t entry_order;
    NodeId node;
  };
  using Key = std::pair<NodeId, std::string_view>;
  absl::flat_hash_map<Key, std::vector<Member>> groups;
  for (const auto& [id, binding] : snapshot.archive_member_bindings())
    groups[Key{binding.container, binding.member_path}].push_back(Member{binding.entry_index, id});
  // Holds only the members whose number changes, so numbers that are already right cost no rebind.
  std::vector<std::pair<NodeId, uint64_t>> renumbered;
  for (auto& [key, members] : groups) {
    if (members.size() < 2) {
      // A member without duplicates must have 0, which also resets a number left from a time when
      // it had some.
      if (snapshot.archive_member_binding(members[0].node)->occurrence != 0) renumbered.emplace_back(members[0].node, 0);
      continue;
    }
    std::sort(members.begin(), members.end(),
              [](const Member& a, const Member& b) { return a.entry_order < b.entry_order; });
    for (size_t i = 0; i < members.size(); ++i)
      if (snapshot.archive_member_binding(members[i].node)->occurrence != i) renumbered.emplace_back(members[i].node, i);
  }
  // The group keys point into the bindings: rebind only once they are gone.
  groups.clear();
  for (const auto& [id, index] : renumbered) {
    // Works on a copy, which is then moved in as the new binding.
    ArchiveMemberBinding binding = *snapshot.archive_member_binding(id);
    binding.occurrence = index;
    snapshot.bind_archive_member(id, std::move(binding));
  }
}

}  // namespace qv
