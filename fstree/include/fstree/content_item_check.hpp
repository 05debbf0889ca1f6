#pragma once
// What the snapshot needs to tell whether a finished content read still
// belongs to its node (content_item_still_current): the values the content
// pipeline recorded when it handed the read out, and what the read found.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fstree/node.hpp"

namespace qv {

class Snapshot;

// Recorded with a read when it was handed out.
struct ContentItemRecord {
  uint64_t epoch = 0;
  uint64_t revision = 0;
  uint64_t policy_revision = 0;  // content_policy_revision then
  uint64_t invalidation = 0;     // the runtime's read_invalidation for the node then
  NodeId node = 0;
  // For an archive member: its container node and member index.
  std::optional<NodeId> member_container;
  uint64_t member_index = 0;
  std::string current_path;  // the source node's full path then
  std::string read_path;     // the path the reader was told to read
  // Set instead of current_path when the two are the same text (a pass
  // reading from the snapshot's own root): one copy fewer per read.
  bool current_path_is_read_path = false;
  uint64_t node_size = 0;
  bool inside_archive = false;  // SINGLE_FILE_MEMBER: its size need not match
};

// What a finished read reports about itself.
struct ContentReadFacts {
  uint64_t logical_size = 0;
  bool archive_member = false;
  uint64_t member_index = 0;
  std::string_view path;  // borrowed for the check
};

// Whether the read may be recorded: same epoch; neither the node nor its
// parent affected by a mutation since the record's stamp; the node neither
// removed nor inherited-excluded; the source node's full path unchanged
// (for a member of an archive that is the root: the root path); hashing
// rules unchanged; the runtime's invalidation value unchanged; member-ness
// and member index as recorded; the same path read; and the read's size
// equal to the recorded node size unless the node is inside an archive.
// Read lock.
bool content_item_still_current(const ContentItemRecord& item, const Snapshot& snapshot,
                                const ContentReadFacts& read);
// The same check with the runtime's read_invalidation for item.node taken
// by the caller: a batch of reads asks the runtime for all of its nodes in
// one hold of the reads' lock rather than once per file.
bool content_item_still_current(const ContentItemRecord& item, const Snapshot& snapshot,
                                const ContentReadFacts& read, uint64_t invalidation_now);

}  // namespace qv
