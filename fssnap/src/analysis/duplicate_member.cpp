#include "fssnap/analysis/duplicate_member.hpp"

#include "fssnap/analysis/duplicate_group_order.hpp"
#include "fssnap/content/runtime.hpp"

namespace qv {
namespace {

// Folders, links, excluded and removed nodes never hold file content.
constexpr uint32_t kNotContent = flag::FOLDER | flag::SYMLINK | flag::INHERITED_EXCLUDED | flag::REMOVED;

// The full path that stands for the node's file: for a hard link the
// lowest-id member of its group, so that every link of one file names the
// same path.
std::string identity_path(const Snapshot& s, NodeId id) {
  if (!(s.flags(id) & flag::HARDLINK) || s.hardlinks().empty()) return s.full_path(id);
  const HardlinkMember* member = s.hardlinks().member(id);
  if (!member) return s.full_path(id);
  NodeId lowest = id;
  for (NodeId m : s.hardlinks().members_of(member->group)) {
    if (!s.contains(m)) fatal("hardlink group names a node outside the table");
    lowest = std::min(lowest, m);
  }
  return s.full_path(lowest);
}

}  // namespace

std::optional<ContentDuplicateKey> content_digest_of_node(const Snapshot& s, NodeId id, uint16_t source,
                                                          bool show_hidden, const ContentDuplicateScope* scope) {
  if (scope) {
    if (scope->empty()) return std::nullopt;
    auto it = scope->find(NodeKey{id, source});
    if (it == scope->end() || it->second != s.epoch()) return std::nullopt;
  }
  if (!s.contains(id)) fatal("content duplicate candidate outside the node table");
  const NodeRecord& r = s.node(id);
  if (r.flags & kNotContent) return std::nullopt;
  if (!show_hidden && (r.flags & kHiddenMask)) return std::nullopt;
  std::optional<ContentObservation> o = s.content_observation(id);
  if (!o || !o->counts()) return std::nullopt;
  if (!(r.flags & flag::SINGLE_FILE_MEMBER) && o->stamp.logical_size != r.size) return std::nullopt;
  if (!s.effective_content_state(id).hashed) return std::nullopt;
  return ContentDuplicateKey{o->stamp.logical_size, o->digest};
}

std::optional<DuplicateMember> duplicate_member_record(const Snapshot& s, bool show_hidden,
                                                       const ContentDuplicateScope* scope,
                                                       const ContentCandidate& candidate) {
  const NodeId id = candidate.node.node;
  std::optional<ContentDuplicateKey> now = content_digest_of_node(s, id, candidate.node.source, show_hidden, scope);
  if (!now || *now != candidate.key) return std::nullopt;
  std::optional<uint64_t> entry;
  if (const ArchiveMemberBinding* binding = s.archive_member_binding(id)) entry = binding->entry_index;
  std::optional<FileIdentity> native;
  if (std::optional<NativeSource> bound = Runtime::source_binding(s, id)) native = FileIdentity::of_native(*bound);
  return DuplicateMember{candidate.key,
                         FileIdentity::of_path(identity_path(s, id), entry),
                         std::move(native),
                         std::string(s.node_name_bytes(id)),
                         member_path_text(s, id),
                         candidate.node};
}

bool qualifies_by_name_and_size(const Snapshot& s, NodeId id, bool show_hidden, bool include_collapsed) {
  const uint32_t f = s.flags(id);
  // Removed nodes are no longer on disk: they never count as copies.
  if (f & (flag::INHERITED_EXCLUDED | flag::REMOVED)) return false;
  if (!show_hidden && (f & kHiddenMask)) return false;
  // display_flags walks the ancestors for a collapsed one while the stored
  // marks are stale; a collapsed folder itself is never inside.
  if (!include_collapsed && (s.display_flags(id) & flag::INSIDE_COLLAPSED)) return false;
  return true;
}

}  // namespace qv
