#pragma once
// ContentDuplicateSearch: the content path of the duplicate finder, one
// step per call so that its lock holds can be seen from outside. Steps run
// in order on one thread: collect, validate, final_check, then groups.
// A step that answers false found a source changed: the run answers none.
//
// Each step takes the sources' read locks one at a time, waiting without a
// deadline, for at most 2048 nodes (collect) or 256 candidates (validate)
// per hold. Between holds the snapshots may change: the epoch, revision,
// hashing-rule and refresh counters recorded at the start must stay as
// they were; evidence that changed meanwhile drops its node silently.

#include <cstdint>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "fssnap/analysis/duplicate_member.hpp"
#include "fssnap/analysis/duplicate_request.hpp"
#include "fsutils/huge_page_arena.hpp"

namespace qv {

class ContentDuplicateSearch {
 public:
  static constexpr size_t kCollectBatch = 2048;
  static constexpr size_t kValidateBatch = 256;

  // Reads the request (sources, key bytes, scope, direction) for its whole
  // life; writes each source's current content observation counter into
  // the matching stamp of `answer_key` while collecting.
  ContentDuplicateSearch(const DuplicateRequest& request, DuplicateRequestKey& answer_key);

  // Every qualifying node with evidence, by content key. False when a source
  // has no stamp in the key, its stamp is outdated, its lock is poisoned, it
  // changed between batches, or the request was cancelled (tested between
  // batches, as in validate).
  bool collect();
  // Member records of every key with at least two candidates.
  bool validate();
  // The recorded counters of every source, once more.
  bool final_check();
  // The groups, ordered by key text (equal texts by size, then digest).
  std::vector<DuplicateGroup> groups();

 private:
  struct CheckStamp {
    uint64_t epoch = 0, revision = 0, policy_revision = 0, generation = 0;
    bool operator==(const CheckStamp&) const = default;
  };
  static CheckStamp check_stamp_of(const Snapshot& s);
  bool cancelled() const;

  const DuplicateRequest& request_;
  DuplicateRequestKey& answer_key_;
  std::vector<CheckStamp> checks_;  // by source position
  // Every qualifying node with its key, in source order and ascending node
  // id within a source; validate sorts it by key. Most keys have one node:
  // a flat list costs a third of a map of lists and is filled in order.
  // A long list is on huge pages (huge_page_arena.hpp): it is written once
  // through and dropped after validate.
  using Candidates = std::vector<ContentCandidate, ArenaAllocator<ContentCandidate>>;
  Candidates collected_;
  absl::flat_hash_map<ContentDuplicateKey, std::vector<DuplicateMember>> members_;
};

}  // namespace qv
