#pragma once
// The content status of one node row: whether content hashing includes the
// node, whether a content job reads it right now, how far its content
// evidence goes, what the integrity results say about its path, and the
// hover lines that explain all of it. The row builder asks for it for every
// node row of an open snapshot; hash_status_view() turns it into the Name
// cell's hash indicator.
//
// Interface thread; the caller holds the snapshot for reading. The jobs'
// own locks are only tried: a job busy at that moment adds nothing to this
// frame's status. A folder's coverage takes the snapshot's coverage mutex,
// which a job storing an observation holds briefly.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "fstree/node.hpp"
#include "fsutils/path_key.hpp"

namespace qv {

class Snapshot;
struct ContentJob;
struct IntegrityView;
struct HashStatusView;

using IntegrityViews = std::map<std::string, std::shared_ptr<const IntegrityView>, PathOrder>;

// What the status reads besides the node and its snapshot.
struct ContentStatusInputs {
  std::span<const ContentJob> jobs;              // the content jobs, in the render context's order
  const IntegrityViews* integrity_views = nullptr;  // by root path; null: none
  int64_t now = 0;                               // seconds since the epoch, for ages
};

struct ContentStatus {
  std::string text;       // the hover lines, joined by line feeds
  bool included = false;  // content hashing includes the node
  bool rule_here = false;  // the deciding rule is set on this very node
  bool reading = false;    // a running, unpaused job has a read of it in flight
  uint8_t content_mark = 0;  // 0 none, 1 prefix digest only, 2 current evidence (folders: of every included file)
  uint8_t integrity_mark = 255;  // 255 no integrity totals; 0 incomplete, 1 verified, 2 changed or missing, 3 unavailable
  // Something beyond the hashing rule is known: evidence, a folder with
  // evidence below it, a job's state or integrity totals.
  bool has_details = false;
};

// The status of node `id` of `snapshot`, open in slot `slot`. The id must
// lie in the snapshot's node table.
ContentStatus content_coverage_tooltip(const ContentStatusInputs& inputs, NodeId id, uint16_t slot,
                                       const Snapshot& snapshot);

// The hash indicator of a row, or none when the status has nothing beyond
// the rule it inherits: the fingerprint once a digest exists (green when
// current, blue for a prefix), the hourglass otherwise; bright and pulsing
// while read; the integrity mark as the badge.
std::optional<HashStatusView> hash_status_view(const ContentStatus& status);

}  // namespace qv
