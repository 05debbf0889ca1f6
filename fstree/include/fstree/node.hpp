#pragma once
// The node record: every folder and file of a snapshot is one 32-byte record
// in the snapshot's node table, addressed by its id. Everything that only
// some nodes need lives in side maps keyed by id.

#include <cstdint>

namespace qv {

// Index of a record in the node table. The root is 0 and its own parent.
// Ids follow insertion order and are never reused.
using NodeId = uint32_t;
using NameId = uint32_t;

inline constexpr NodeId kRootId = 0;
inline constexpr NodeId kNoNode = 0xFFFFFFFFu;

struct NodeRecord {
  uint64_t size = 0;     // file: logical size; plain folder: sum of allocated shares below it
  int64_t modified = 0;  // seconds since the epoch (st_ctime for disk entries); <= 0 means none
  NodeId parent = 0;
  uint32_t flags = 0;
  NameId name = 0;
  uint32_t count = 0;  // 1 for a file; number of files below a folder

  bool operator==(const NodeRecord&) const = default;
};
static_assert(sizeof(NodeRecord) == 32, "the node record is 32 bytes");

// Node flag bits. Stored values: only the bits of kPersistedFlags go into
// snapshot files, and their values must never change.
namespace flag {
inline constexpr uint32_t FOLDER = 0x1;
inline constexpr uint32_t SYMLINK = 0x2;
inline constexpr uint32_t HIDDEN_NAME = 0x4;
inline constexpr uint32_t SPARSE = 0x8;
inline constexpr uint32_t COMPRESSED = 0x10;
inline constexpr uint32_t HARDLINK = 0x20;
inline constexpr uint32_t SINGLE_FILE_MEMBER = 0x100;
inline constexpr uint32_t RESERVED_200 = 0x200;  // kept from listings and files, no meaning here
inline constexpr uint32_t INHERITED_EXCLUDED = 0x400;
inline constexpr uint32_t EXCLUDE_HASH = 0x800;
inline constexpr uint32_t ERROR_BELOW = 0x4000;
inline constexpr uint32_t REMOVED = 0x8000;
inline constexpr uint32_t NEWLY_ADDED = 0x10000;
inline constexpr uint32_t HAS_FILE_CHILD = 0x20000;
inline constexpr uint32_t HAS_FOLDER_CHILD = 0x40000;
inline constexpr uint32_t HIDDEN_INHERITED = 0x80000;
inline constexpr uint32_t HAS_ERROR = 0x100000;
inline constexpr uint32_t EXPANDED_ARCHIVE = 0x200000;
inline constexpr uint32_t COLLAPSE = 0x400000;
inline constexpr uint32_t INSIDE_COLLAPSED = 0x800000;
inline constexpr uint32_t PENDING = 0x1000000;
inline constexpr uint32_t LISTING = 0x2000000;
inline constexpr uint32_t COVERAGE_INCOMPLETE = 0x8000000;
inline constexpr uint32_t PENDING_BELOW = 0x10000000;
inline constexpr uint32_t LISTING_BELOW = 0x20000000;
inline constexpr uint32_t QUEUED = 0x80000000u;
}  // namespace flag

// The only flag bits snapshot files store (a stored value).
inline constexpr uint32_t kPersistedFlags = 0x33f;
// flags & kLiveFolderMask == FOLDER: a folder that is not removed.
inline constexpr uint32_t kLiveFolderMask = flag::FOLDER | flag::REMOVED;
// flags & kPlainFolderMask == FOLDER: a folder whose size is its rolled-up total.
inline constexpr uint32_t kPlainFolderMask = flag::FOLDER | flag::EXPANDED_ARCHIVE;
inline constexpr uint32_t kHiddenMask = flag::HIDDEN_NAME | flag::HIDDEN_INHERITED;
// Nodes that take no part in searches and groupings.
inline constexpr uint32_t kNotLiveMask = flag::REMOVED | flag::INHERITED_EXCLUDED;
// Pending as the parent's pending count sees it.
inline constexpr uint32_t kPendingMask = flag::PENDING | flag::PENDING_BELOW;
// The part of the flags that folder fingerprints hash (scan-state bits left out).
inline constexpr uint32_t kFingerprintFlags = 0xFFFFFF;

inline bool is_folder(uint32_t flags) { return flags & flag::FOLDER; }
inline bool is_live_folder(uint32_t flags) { return (flags & kLiveFolderMask) == flag::FOLDER; }
inline bool is_plain_folder(uint32_t flags) { return (flags & kPlainFolderMask) == flag::FOLDER; }
inline bool is_removed(uint32_t flags) { return flags & flag::REMOVED; }

}  // namespace qv
