#pragma once
// What the update thread keeps about one folder while its listing arrives:
// created at the folder's first message, dropped after its final chunk has
// been applied (or kept to the end of the scan after a failure, so that
// later chunks of the folder are rejected).

#include <absl/container/flat_hash_set.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "fssnap/existing_child_index.hpp"
#include "fstree/classification_state.hpp"
#include "fstree/id_map.hpp"
#include "fstree/node.hpp"

namespace qv {

struct PendingFolder {
  // Fingerprint of the folder before its first chunk was applied; present
  // when the folder had something to compare (a rescan or known children).
  std::optional<uint64_t> fingerprint;
  // Vanished children still to be detached; the final chunk removes them
  // over as many lock holds as it needs.
  std::vector<NodeId> to_remove;
  std::chrono::steady_clock::duration max_apply_step{};
  // Child folders this scan reported as subfolders of the folder.
  IdSet scheduled;
  std::optional<ExistingChildIndex> existing_children;
  // A listing of a folder without children (full mode): the children whose
  // names the rule set `names_filtered_with` lets through its name filter,
  // so that the derived state at the final chunk looks up only those.
  // Null rules: the filter was not applied to every chunk.
  std::vector<NodeId> name_candidates;
  std::shared_ptr<const ClassificationRulesView> names_filtered_with;
  bool names_filter_begun = false;
  uint64_t chunks = 0;       // batches received (continuation steps not counted)
  uint64_t entries = 0;      // records over those batches
  uint64_t apply_steps = 0;  // every apply call, continuation steps included
  // A batch of the folder was rejected, failed or cancelled: later chunks
  // are rejected too.
  bool failed = false;
  // The final chunk has started removing vanished children.
  bool in_progress = false;
  // Hardlink resolution changed totals; moved into the scan's changed flag.
  bool content_changed = false;
};

}  // namespace qv
