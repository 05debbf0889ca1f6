#include "fssnap/analysis/duplicate_member.hpp"

#include "fssnap/content/runtime.hpp"
#include "fsutils/unicode.hpp"

namespace qv {
namespace {

// Folders, links, excluded and removed nodes never hold file content.
constexpr uint32_t kNotContent = flag::FOLDER | flag::SYMLINK | flag::INHERITED_EXCLUDED | flag::REMOVED;

// Snapshot::full_path of a node whose relative path is known.
std::string joined_to_root(const Snapshot& s, std::string_view relative) {
  std::string out = s.root_path();
  if (out.empty()) return std::string(relative);
  if (out.back() != '/') out.push_back('/');
  out += relative;
  return out;
}

// The full path that stands for the node's file: for a hard link the
// lowest-id member of its group, so that every link of one file names the
// same path.
std::string identity_path(const Snapshot& s, NodeId id, std::string_view relative) {
  const HardlinkMember* member =
      (s.flags(id) & flag::HARDLINK) && !s.hardlinks().empty() ? s.hardlinks().member(id) : nullptr;
  if (!member) return joined_to_root(s, relative);
  NodeId lowest = id;
  for (NodeId m : s.hardlinks().members_of(member->group)) {
    if (!s.contains(m)) fatal("hardlink group names a node outside the table");
    lowest = std::min(lowest, m);
  }
  return lowest == id ? joined_to_root(s, relative) : s.full_path(lowest);
}

}  // namespace

std::optional<ContentDuplicateKey> content_digest_of_node(const Snapshot& s, NodeId id, uint16_t source,
                                                          bool show_hidden, const ContentDuplicateScope* scope) {
  if (scope) {
    if (scope->empty()) return std::nullopt;
    if (scope->epoch_of(NodeKey{id, source}) != s.epoch()) return std::nullopt;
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
  std::string relative = s.relative_path(id);
  FileIdentity path = FileIdentity::of_owned_path(identity_path(s, id, relative), entry);
  if (!unicode::is_valid_utf8(relative)) relative = unicode::to_lossy(relative);
  return DuplicateMember{candidate.key,     std::move(path), std::move(native), std::string(s.node_name_bytes(id)),
                         std::move(relative), candidate.node};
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
