#pragma once
// DuplicateRequest: one run of the duplicate finder (duplicate_finder.hpp)
// as the duplicates view asks for it, and DuplicateResult, the one message
// the run answers with on the request's channel.
//
// The request key is the view's cache key. The finder copies it into its
// answer with the stamps refreshed from the locked snapshots, so the view
// can tell which state of its sources an answer describes.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "fssnap/analysis/content_duplicate_scope.hpp"
#include "fssnap/analysis/duplicate_group.hpp"
#include "fssnap/analysis/duplicate_strategy.hpp"
#include "fstree/node_key.hpp"
#include "fstree/snapshot_collection.hpp"
#include "fstree/sort_key.hpp"
#include "fsutils/bounded_channel.hpp"

namespace qv {

// The state of one source when the view built its key.
struct DuplicateStamp {
  uint64_t epoch = 0;
  uint64_t revision = 0;  // the snapshot's mutation count
  uint16_t source = 0;    // the source slot
  // Snapshot::content_revision() for the content strategy, else 0; the
  // content path writes the value it read into its answer.
  uint64_t content_observations = 0;
};

// What a result was computed for: the duplicates view compares the key of
// its stored result with the key of the current frame.
struct DuplicateRequestKey {
  std::string view_text;                // the current root path
  std::vector<DuplicateStamp> stamps;   // one per source, ascending by slot
  uint64_t node_count = 0;              // of the shown snapshot
  uint64_t view_revision = 0;           // the views' data revision
  uint64_t source_count = 0;            // the open snapshots the view shows
  std::array<uint64_t, 2> view_values{};  // carried only; not compared
  std::shared_ptr<const ContentDuplicateScope> content_scope;  // content strategy only
  uint8_t direction = 0;  // the request's SortDirection as a byte
  uint8_t show_hidden = 0;
  uint8_t include_collapsed = 0;  // package contents take part
  uint8_t strategy = 0;  // DuplicateStrategy as a byte
  uint8_t sort_column = 0;

  // Equal when every field but view_values is: the scope when both are
  // absent, one shared map, or equal maps; every stamp field.
  friend bool operator==(const DuplicateRequestKey& a, const DuplicateRequestKey& b);
};

struct DuplicateAnswer {
  DuplicateRequestKey key;  // the request's key with refreshed stamps
  DuplicateGroups groups;
};

// None (the search was aborted): the sources changed while the finder ran,
// a lock was not had in time, or the run was cancelled; the view asks
// again when it wants to.
using DuplicateResult = std::optional<DuplicateAnswer>;

struct DuplicateRequest {
  Sender<DuplicateResult> result_sender;  // the view keeps the receiver
  DuplicateRequestKey key;
  std::vector<SnapshotCollection::Entry> sources;  // (slot, snapshot) in the view's order
  SortDirection direction = SortDirection::ascending;  // orders members and the display order
  SortKey sort_key = SortKey::name;                    // carried; the finder does not read it
  // Set by the view to stop the run early (it then answers none); tested
  // between batches. Null: never cancelled.
  std::shared_ptr<const std::atomic<bool>> cancel;
};

}  // namespace qv
