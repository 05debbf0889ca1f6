#pragma once
// What a content rescan needs to know about one node
// (content_rescan_candidate): where it is and what content state it holds.

#include <cstdint>
#include <optional>
#include <string>

#include "fstree/content_observation.hpp"
#include "fstree/native_source.hpp"
#include "fstree/node.hpp"

namespace qv {

class Snapshot;

struct ContentRescanCandidate {
  std::string relative_path;
  std::optional<ContentObservation> observation;
  std::optional<NativeSource> binding;  // the runtime's source binding
  bool is_folder = false;
  uint8_t hashing_rule = 0;  // the stored HashingRule byte, 0 when none
};

// None for archive members and for removed or inherited-excluded nodes.
// Read lock.
std::optional<ContentRescanCandidate> content_rescan_candidate(const Snapshot& snapshot, NodeId node);

}  // namespace qv
