#pragma once
// ContentPipeline: one content pass (hashing for duplicates, keeping
// evidence current, full hashing, integrity reads) over one or more
// snapshots. Planning decides which file nodes need a read and groups them
// so that only files that can have a same-content partner are read; the
// hand-out gives reader threads one ticket at a time and records what they
// bring back.
//
// Duplicate-finding passes (modes 0 and 1) read in two stages: a 4096-byte
// prefix sample of every file whose size another file shares, then full
// reads of only those whose (size, prefix digest) is shared or whose size
// has full evidence elsewhere. Full passes (modes 2 and 3) read every
// candidate in full.
//
// Threads: plan() runs on the job's thread before any reader starts and
// takes each snapshot's read lock in turn. next_item() and complete_item()
// are called with the pass's mutex held by the caller; find_alias() without
// it. Readers never hold the mutex while they read. Lock order: pass mutex,
// a snapshot's mutation gate, its lock, its content locks and the
// runtime's; the alias table only after the snapshot lock is released.
//
// With several reader lanes the pass's mutex would serialise every
// snapshot lookup and store. Each call is therefore also offered in phases
// (claim_item, prepare_ticket, finish_claim; record_outcome,
// finish_completion): the middle phase touches only snapshots, the
// runtime and the alias table, and runs without the pass's mutex; the
// others are bookkeeping under it. One call is exactly its phases in a row.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "fssnap/content/content_reader.hpp"
#include "fssnap/content/runtime.hpp"
#include "fssnap/content/source_evidence.hpp"
#include "fstree/archive_member_binding.hpp"
#include "fstree/content_item_check.hpp"
#include "fstree/snapshot_handle.hpp"
#include "fsutils/huge_page_arena.hpp"

namespace qv {

// Pass modes (a byte, fixed for the life of a pipeline).
namespace content_mode {
inline constexpr uint8_t duplicates = 0;   // only size groups that can hold a duplicate; sample first
inline constexpr uint8_t keep_updated = 1;  // as 0, narrowed first by content maintenance
inline constexpr uint8_t full = 2;          // every candidate, full reads
inline constexpr uint8_t integrity = 3;     // as 2
}  // namespace content_mode

// One snapshot of a pass. A primary target's files are read; an offline
// target's current full evidence only counts as a possible partner.
struct ContentTarget {
  std::vector<std::string> excluded_paths;  // contents left out of the pass
  uint64_t scope_epoch = 0;                 // the snapshot's epoch when the scope was taken
  uint64_t scope_revision = 0;
  std::optional<std::vector<NodeId>> scope;  // nodes to consider; none: every node
  SnapshotHandle snapshot;
  bool primary = true;
};

// The prefix sample of an item: the digest of the file's first bytes and
// the source it was read from (its size is the sampled size).
struct ContentItemSample {
  ContentDigest digest{};
  NativeSource source;
};

// One file node to read. Order: (target, sequence). Kept small: a pass over
// millions of files holds millions of items.
struct ContentWorkItem {
  std::shared_ptr<const ContentItemSample> sample;  // none in a planned item
  uint64_t target = 0;
  uint64_t size = 0;      // the node's size when planned
  uint64_t sequence = 0;  // position in its target's scope iteration
  NodeId node = 0;
  uint8_t lane = 0;  // 0 plain file, 1 archive member
};

// A target's stamps taken while planning; items of a target whose epoch or
// policy revision moved since are refused.
struct PlanStamp {
  uint64_t epoch = 0;
  uint64_t revision = 0;
  uint64_t policy_revision = 0;
  uint64_t generation = 0;
};

struct ContentPipelineStats {
  uint64_t reads_in_flight = 0;
  uint64_t sampling_reads_in_flight = 0;
  uint64_t sampling_items_done = 0;
  uint64_t full_read_items_done = 0;
  uint64_t full_reads_planned = 0;
  uint64_t considered = 0;
  uint64_t excluded = 0;
  uint64_t unsupported = 0;
  uint64_t reused_observations = 0;
  uint64_t offline_observations = 0;
  uint64_t offline_unknown = 0;
  uint64_t planned = 0;
  uint64_t promoted = 0;
  uint64_t full_observations = 0;
  uint64_t alias_evidence = 0;
  uint64_t prefix_rejected = 0;
  uint64_t failed = 0;
  uint64_t bytes_read = 0;

  // The counters from considered to bytes read, in this order.
  std::array<uint64_t, 13> totals() const;
  // "Full observations: {}; reused observations: {}; offline observations:
  // {}; offline unknown: {}; excluded: {}; unsupported: {}; prefix-rejected:
  // {}; failed: {}; bytes read: {}"
  std::string line() const;
};

// Evidence already obtained in this pass, by file identity (volume, inode):
// a hard link of a file read once takes it instead of being read again.
struct ContentAliasTable {
  std::mutex mutex;
  absl::flat_hash_map<std::pair<uint64_t, uint64_t>, SourceEvidence> entries;
};

// What a reader gets for one item. Dropping it ends its read registration.
struct ContentReadTicket {
  std::optional<ContentObservation> existing;  // the node's observation at hand-out
  std::optional<NativeSource> recorded;        // the source node's binding
  std::string path;                            // where to read: the pass's root path + relative path
  std::optional<ArchiveMemberBinding> member;
  ContentReadRegistration registration;
  ContentItemRecord record;  // stamps and paths for the currency check
  uint64_t node_size = 0;
  NodeId node = 0;
  bool inside_archive = false;  // SINGLE_FILE_MEMBER
  ContentWorkItem item;         // the reader writes a sample into it
  std::shared_ptr<ContentAliasTable> alias_table;  // when hardlinked and the table held entries
  bool sampling = false;
  bool may_keep = false;  // the existing observation may be kept while the file is unchanged
  bool hardlinked = false;
};

// What a reader brings back.
struct ContentReadOutcome {
  struct Sampled {};  // the sample was written into the ticket's item
  std::variant<ContentReadError, Sampled, SourceEvidence> result = ContentReadError::interrupted();
  bool from_alias = false;
  bool kept_existing = false;
  uint64_t bytes_read = 0;
};

struct ContentNext {
  struct Settled {  // left the pass after its sample (prefix-rejected)
    uint64_t target;
    NodeId node;
  };
  struct Stale {  // dropped: its snapshot or node no longer matches the plan
    uint64_t target;
    NodeId node;
    ContentReadError error;
  };
  struct Finished {};
  struct Wait {};
  std::variant<ContentReadTicket, Settled, Stale, Finished, Wait> value;
};

struct ContentCompletion {
  struct Stored {
    SourceEvidence evidence;
    uint64_t target;
    NodeId node;
  };
  struct Promoted {
    uint64_t target;
    NodeId node;
  };
  struct Failed {
    ContentReadError error;
    uint64_t target;
    NodeId node;
  };
  struct Requeued {};
  std::variant<Stored, Promoted, Failed, Requeued> value;
};

class ContentPipeline {
 public:
  // Plans a pass over the targets. Never fails on user data: unreadable
  // files are met by the readers. A target whose scope was taken at another
  // epoch is skipped and its scope length counted as failed.
  static ContentPipeline plan(std::vector<ContentTarget> targets, uint8_t mode);

  ContentPipeline(ContentPipeline&&) noexcept = default;
  ContentPipeline& operator=(ContentPipeline&&) noexcept = default;
  ~ContentPipeline();

  // The next thing for a reader. Only a reader that accepts archive members
  // takes from lane 1. Once nothing is left, runs the settle step and
  // answers Finished (every later call too).
  ContentNext next_item(bool accepts_archive_members);
  // Records a reader's outcome; consumes the ticket. Interrupted puts the
  // item back at the front of its lane (Requeued) and counts nothing. Work
  // the snapshot made outdated meanwhile fails as Interrupted without being
  // requeued; a file read at another size than the snapshot lists fails as
  // Unstable (it changed on disk since the scan).
  ContentCompletion complete_item(ContentReadTicket ticket, ContentReadOutcome outcome);

  // next_item in phases. claim_item (pass mutex held): an answer, or an
  // item taken from its lane and counted as a read in flight.
  struct Claim {
    ContentWorkItem item;
    bool sampling = false;
  };
  std::variant<Claim, ContentNext> claim_item(bool accepts_archive_members);
  // (no pass mutex) The ticket, or none when the item is stale: its
  // snapshot or node no longer matches the plan. Registers the read.
  std::optional<ContentReadTicket> prepare_ticket(const Claim& claim) const;
  // prepare_ticket for several claims, in order, with one read lock for
  // each run of claims on the same target. The tickets' paths are built in
  // strings taken from the back of `spare` while it holds any: a reader
  // lane keeps the strings of its finished tickets there.
  std::vector<std::optional<ContentReadTicket>> prepare_tickets(std::span<const Claim> claims,
                                                                std::vector<std::string>* spare = nullptr) const;
  // prepare_tickets into a reader lane's own lists, which keep their room
  // from batch to batch: `tickets` gets the tickets in claim order, `stale`
  // the (ascending) indexes of the claims that have none. Both are cleared
  // first.
  void prepare_tickets_into(std::span<const Claim> claims, std::vector<ContentReadTicket>& tickets,
                            std::vector<size_t>& stale, std::vector<std::string>* spare = nullptr) const;
  // (pass mutex held) The ticket, or Stale counted as failed.
  ContentNext finish_claim(Claim claim, std::optional<ContentReadTicket> ticket);

  // What record_outcome found.
  enum class Recorded : uint8_t {
    current,   // evidence stored (or already there), or the sample may go on
    outdated,  // the snapshot or the node moved on since the hand-out
    // The node is as it was, but the file read is not the size the
    // snapshot lists: it changed on disk since the scan. Its old evidence
    // is marked stale when the pass settles, like that of a failed read.
    changed,
  };
  // complete_item in phases. record_outcome (no pass mutex): checks that a
  // sample or evidence still belongs to its node and stores evidence in the
  // snapshot and the runtime. Failures record nothing (answer: outdated).
  Recorded record_outcome(const ContentReadTicket& ticket, const ContentReadOutcome& outcome) const;
  // record_outcome for several tickets (outcomes in the same order): the
  // snapshot's mutation gate and read lock are taken once for each run of
  // tickets on the same target, and held while that run is checked.
  std::vector<Recorded> record_outcomes(std::span<const ContentReadTicket> tickets,
                                        std::span<const ContentReadOutcome> outcomes) const;
  // (pass mutex held) The bookkeeping, given record_outcome's answer
  // (ignored for failures). Takes what it keeps from the ticket and the
  // outcome; the caller drops the rest (and with it the read registration)
  // after letting the mutex go.
  ContentCompletion finish_completion(ContentReadTicket&& ticket, ContentReadOutcome&& outcome, Recorded recorded);
  // Moves deferred items into the sampling lanes once they drain, else
  // drops full-read items whose (size, prefix digest) nobody shares.
  void refill();
  // Marks stale the old evidence of nodes that failed or whose sample
  // showed it outdated, unless something replaced it meanwhile. Takes each
  // snapshot's write lock in turn.
  void settle();
  // Evidence read earlier in the pass for the same file version; none
  // without a table.
  static std::optional<SourceEvidence> find_alias(const std::shared_ptr<ContentAliasTable>& table,
                                                  const NativeSource& source);
  // A ticket's outcome through an alias: the evidence of `source` read
  // earlier in the pass, confirmed by reopening `path` unchanged
  // (reopen_unchanged_source; its failure is the result), from_alias set.
  // None without a hit.
  static std::optional<ContentReadOutcome> confirm_alias(const std::shared_ptr<ContentAliasTable>& table,
                                                         const NativeSource& source, const std::string& path);

  // Makes the planned full read of `node` the item next_item() hands out
  // next: true when it is held now (already held, or taken from the front
  // of lane 0, else lane 1, the other items keeping their order; an item
  // held before goes back to the front of its own lane), false when no
  // full read of the node is planned. The full-read lanes are the only ones
  // an integrity pass fills. Pass mutex held (the integrity jobs own theirs).
  bool take_queued_item(NodeId node);
  // Discards the held item unread, counted as failed. Nothing without one.
  void drop_held_item();

  uint8_t mode() const { return mode_; }
  const ContentPipelineStats& stats() const { return stats_; }
  const std::vector<ContentTarget>& targets() const { return targets_; }
  const std::vector<PlanStamp>& stamps() const { return stamps_; }
  // Where each target's files are read from: its root path at planning,
  // which the caller may replace (or clear: its items are then refused).
  std::vector<std::optional<std::string>>& root_paths() { return root_paths_; }
  // Removes every planned item of the target that is not in flight (a
  // target whose files cannot be located): counted as failed and as done in
  // its lane; the sampling lanes are refilled when they lost items. Returns
  // how many were removed. Before the lanes start.
  uint64_t drop_target_items(uint64_t target);
  // Every item still planned (peeked, lanes, deferred), in no particular order.
  std::vector<ContentWorkItem> remaining_items() const;
  // Whether any sampling lane holds an item (for choosing a progress pair).
  bool sampling_pending() const;
  // How many items wait in the lanes, the held one included (not those in
  // flight or deferred).
  size_t queued_items() const;

 private:
  ContentPipeline() = default;
  // Releases the activity count that planning raised.
  struct ActivityToken {
    std::shared_ptr<std::atomic<uint64_t>> counter;
    ActivityToken(std::shared_ptr<std::atomic<uint64_t>> c) : counter(std::move(c)) { counter->fetch_add(1); }
    ActivityToken(ActivityToken&&) noexcept = default;
    ActivityToken& operator=(ActivityToken&&) noexcept = default;
    ~ActivityToken() {
      if (counter) counter->fetch_sub(1);
    }
  };
  struct SettleRecord {
    uint64_t target;
    NodeId node;
    ContentObservation recorded;
  };

  std::optional<ContentWorkItem> peeked_;
  std::vector<ActivityToken> activity_;
  std::vector<ContentTarget> targets_;
  std::vector<std::optional<std::string>> root_paths_;
  std::vector<PlanStamp> stamps_;
  // A large pass's lanes take their blocks from a huge-page arena of
  // their own (planning chooses); a small pass's from the heap.
  using WorkLane = std::deque<ContentWorkItem, ArenaAllocator<ContentWorkItem>>;
  std::array<WorkLane, 2> sampling_;
  std::vector<ContentWorkItem> deferred_;
  std::array<WorkLane, 2> full_;
  std::deque<std::pair<uint64_t, NodeId>> settled_events_;
  std::vector<SettleRecord> settle_list_;
  absl::flat_hash_set<uint64_t> duplicate_sizes_;
  absl::flat_hash_set<uint64_t> full_evidence_sizes_;
  std::shared_ptr<ContentAliasTable> alias_table_;
  ContentPipelineStats stats_;
  uint8_t mode_ = 0;

  // Fills a fresh ticket without what prepare_tickets looks up for a whole
  // run (the existing observation, the recorded source, the read
  // registration and the invalidation value); false when the item is stale.
  bool make_ticket(const ContentWorkItem& item, bool sampling, const Snapshot& s, std::vector<std::string>* spare,
                   ContentReadTicket& ticket) const;
};

}  // namespace qv
