#pragma once
// ContentJobState: what a background job that reads file contents shares
// with the interface thread: how far it got with each node it planned,
// which nodes and folders have a read in progress at or below them, a copy
// of its statistics and whether it still runs. The reader lanes write it;
// the views only try its lock and never wait for it.
//
// Shared by reference counting; every field behind `mutex`, held briefly
// and never together with another lock.

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <array>
#include <cstdint>
#include <mutex>

#include "fssnap/content/content_node_states.hpp"

namespace qv {

struct ContentJobState {
  std::mutex mutex;
  ContentNodeStates node_states;
  absl::flat_hash_map<uint16_t, uint64_t> target_epochs;  // slot -> epoch the plan recorded
  absl::flat_hash_set<ContentNodeKey> reads_in_progress;    // nodes with a read at or below them
  absl::flat_hash_map<ContentNodeKey, uint32_t> read_counts;
  // The pipeline counters from considered to bytes read, in their order.
  std::array<uint64_t, 13> progress_totals{};
  bool running = true;  // until the job's end was taken over
};

}  // namespace qv
