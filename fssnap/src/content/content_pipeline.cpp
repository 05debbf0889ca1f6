// Hand-out and completion of a content pass: which item a reader gets
// next, the checks that keep outdated work from being read or recorded,
// the step from prefix samples to full reads, and the final settle step.
#include "fssnap/content/content_pipeline.hpp"

#include <algorithm>

#include "fsutils/error.hpp"

namespace qv {
namespace {

// Orders items by target, then by sequence: target 0 with sequence 9 comes before target 1 with
// sequence 2. claim_item uses it to choose between the fronts of two lanes.
bool before(const ContentWorkItem& a, const ContentWorkItem& b) {
  return a.target != b.target ? a.target < b.target : a.sequence < b.sequence;
}

// Adds a slash just where the root lacks one, so / and etc give /etc. An empty relative path gives
// the root as it is, and an empty root with usr gives /usr.
std::string join_path(std::string_view root, std::string_view relative) {
  std::string out(root);
  if (relative.empty()) return out;
  if (out.empty() || out.back() != '/') out += '/';
  out += relative;
  return out;
}

// Hard links to one file share this key. The file behind it may change, so find_alias still
// compares the whole source.
std::pair<uint64_t, uint64_t> alias_key(const NativeSource& source) { return {source.volume, source.inode()}; }

using Recorded = ContentPipeline::Recorded;

// Whether what a read found still belongs to the ticket's node. A node that
// is otherwise as it was but whose file is now another size than the
// snapshot lists changed on disk after the scan: that is told apart from
// work the snapshot itself made outdated.
// `invalidation` is the runtime's read_invalidation for the ticket's node,
// taken under the same gate.
Recorded check_current(const ContentReadTicket& ticket, const Snapshot& s, ContentReadFacts facts,
                       uint64_t invalidation) {
  if (content_item_still_current(ticket.record, s, facts, invalidation)) return Recorded::current;
  // The second check puts in the listed size to see whether size was the only mismatch. For a node
  // listed at 100 bytes and read at 120, success with 100 means changed; another failure means
  // something else differs too, hence outdated.
  facts.logical_size = ticket.record.node_size;
  return content_item_still_current(ticket.record, s, facts, invalidation) ? Recorded::changed : Recorded::outdated;
}

Recorded sample_still_current(const ContentReadTicket& ticket, const Snapshot& s, uint64_t invalidation) {
  // The sample has to be attached to the item before its outcome is recorded; finish_completion
  // later reads it without a check of its own.
  if (!ticket.item.sample) fatal("a sampled content item carries no sample");
  return check_current(ticket, s,
                       {ticket.item.sample->source.stamp.logical_size, ticket.member.has_value(),
                        ticket.member ? ticket.member->entry_index : 0, ticket.path},
                       invalidation);
}

// Whether the evidence of a finished read still belongs to its node. Under
// the mutation gate and the snapshot's read lock.
Recorded evidence_still_current(const ContentReadTicket& ticket, const SourceEvidence& evidence, const Snapshot& s,
                                uint64_t invalidation) {
  const Recorded check = check_current(
      ticket, s, {evidence.observation.stamp.logical_size, evidence.archive_member, evidence.member_index, evidence.path},
      invalidation);
  // A plain file is done here. A member needs two more checks: its binding may now name another
  // container or entry, and the container just read may not be the source recorded when the ticket
  // was made. With no recorded source the second check is left out.
  if (check != Recorded::current || !ticket.member) return check;
  const ArchiveMemberBinding* now = s.archive_member_binding(ticket.node);
  if (!now || !(*now == *ticket.member)) return Recorded::outdated;
  if (ticket.recorded && !(evidence.source == *ticket.recorded)) return Recorded::outdated;
  return Recorded::current;
}

// What storing one piece of evidence writes: the observation of the node and
// the source of the node read (for an archive member, its container).
struct EvidenceWrite {
  std::pair<NodeId, ContentObservation> observation;
  std::pair<NodeId, NativeSource> source;
  // Tells store_evidence not to compare the bound source, which it looks up under the observed
  // node and not under the container.
  bool member = false;
};

EvidenceWrite evidence_write(const ContentReadTicket& ticket, const SourceEvidence& evidence) {
  const bool member = ticket.member.has_value();
  return {{ticket.node, evidence.observation}, {member ? ticket.member->container : ticket.node, evidence.source}, member};
}

// Stores the evidence of the current reads (the observations in the
// snapshot, the sources in the runtime), each lock taken once for all;
// writes nothing for a node that holds both already. Under the mutation
// gate and the snapshot's read lock, after the checks.
void store_evidence(std::span<const EvidenceWrite* const> writes, const Snapshot& s) {
  if (writes.empty()) return;
  std::vector<NodeId> nodes;
  nodes.reserve(writes.size());
  for (const EvidenceWrite* w : writes) nodes.push_back(w->observation.first);
  const std::vector<std::optional<ContentObservation>> stored = s.content_observations(nodes);
  // Stays a row of empty optionals when the snapshot has no runtime; a plain file then counts as
  // changed and is written.
  std::vector<std::optional<NativeSource>> bound(writes.size());
  if (const Runtime* runtime = Runtime::find(s)) bound = runtime->source_bindings(nodes);
  std::vector<std::pair<NodeId, ContentObservation>> observations;
  std::vector<std::pair<NodeId, NativeSource>> sources;
  observations.reserve(writes.size());
  sources.reserve(writes.size());
  for (size_t i = 0; i < writes.size(); ++i) {
    const EvidenceWrite& w = *writes[i];
    const bool unchanged = stored[i] == w.observation.second && (w.member || bound[i] == w.source.second);
    if (unchanged) continue;
    observations.push_back(w.observation);
    sources.push_back(w.source);
  }
  s.set_content_observations(observations);
  Runtime::bind_sources(s, sources);
}

}  // namespace

ContentPipeline::~ContentPipeline() = default;

// Reads in flight count too, because a sample still on its way can decide which full reads are
// worth doing. claim_item takes from the full lanes only once this is false; a held item is the
// exception.
bool ContentPipeline::sampling_pending() const {
  return !sampling_[0].empty() || !sampling_[1].empty() || stats_.sampling_reads_in_flight > 0;
}

// Leaves out deferred items, which may turn out to need no read, while remaining_items includes
// them. Items being read are in neither.
size_t ContentPipeline::queued_items() const {
  return sampling_[0].size() + sampling_[1].size() + full_[0].size() + full_[1].size() + (peeked_ ? 1 : 0);
}

std::vector<ContentWorkItem> ContentPipeline::remaining_items() const {
  std::vector<ContentWorkItem> out;
  if (peeked_) out.push_back(*peeked_);
  for (const auto* lanes : {&sampling_, &full_})
    for (const auto& lane : *lanes) out.insert(out.end(), lane.begin(), lane.end());
  out.insert(out.end(), deferred_.begin(), deferred_.end());
  return out;
}

// Removes the target's waiting items from the lanes, the deferred list and the held place, counts
// them as failed and returns how many there were. Reads already in flight are left to
// finish_completion.
uint64_t ContentPipeline::drop_target_items(uint64_t target) {
  auto of_target = [target](const ContentWorkItem& item) { return item.target == target; };
  uint64_t from_sampling = 0;
  uint64_t from_full = 0;
  for (auto& lane : sampling_) from_sampling += std::erase_if(lane, of_target);
  for (auto& lane : full_) from_full += std::erase_if(lane, of_target);
  const uint64_t from_deferred = std::erase_if(deferred_, of_target);
  uint64_t from_peeked = 0;
  if (peeked_ && peeked_->target == target) {
    peeked_.reset();
    from_peeked = 1;
  }
  stats_.failed += from_sampling + from_full + from_deferred + from_peeked;
  // Deferred items are not counted as done, since refill adds them to the planned count only when
  // it queues them.
  stats_.sampling_items_done += from_sampling;
  stats_.full_read_items_done += from_full;
  // Dropping the last waiting sample can end the sampling step with no completion left to start
  // the next one. If samples are still pending, refill returns at once.
  if (from_sampling > 0) refill();
  return from_sampling + from_full + from_deferred + from_peeked;
}

// Only the first and last of the three steps change queues and counters; the const one between
// them takes the snapshot locks. claim_item can also answer by itself, with a settled node, wait
// or finished.
ContentNext ContentPipeline::next_item(bool accepts_archive_members) {
  auto claimed = claim_item(accepts_archive_members);
  if (auto* answer = std::get_if<ContentNext>(&claimed)) return std::move(*answer);
  Claim& claim = std::get<Claim>(claimed);
  std::optional<ContentReadTicket> ticket = prepare_ticket(claim);
  return finish_claim(std::move(claim), std::move(ticket));
}

// Recording comes first, because its verdict decides how the outcome is counted, and because
// finish_completion moves the outcome away.
ContentCompletion ContentPipeline::complete_item(ContentReadTicket ticket, ContentReadOutcome outcome) {
  const Recorded recorded = record_outcome(ticket, outcome);
  return finish_completion(std::move(ticket), std::move(outcome), recorded);
}

// Makes the node's item the held one, which claim_item hands out ahead of the lanes. Only the full
// lanes are searched, so a node still waiting for its sample, or deferred, gives false.
bool ContentPipeline::take_queued_item(NodeId node) {
  if (peeked_ && peeked_->node == node) return true;
  for (WorkLane& lane : full_) {
    auto found = std::find_if(lane.begin(), lane.end(), [node](const ContentWorkItem& i) { return i.node == node; });
    if (found == lane.end()) continue;
    ContentWorkItem item = std::move(*found);
    lane.erase(found);
    // The item held before returns to the front of its lane; overwriting it would lose it.
    if (peeked_) full_[peeked_->lane > 0 ? 1 : 0].push_front(std::move(*peeked_));
    peeked_ = std::move(item);
    return true;
  }
  return false;
}

// The held item is already out of its lane, so without the count here it would vanish from the
// statistics.
void ContentPipeline::drop_held_item() {
  if (!peeked_) return;
  peeked_.reset();
  ++stats_.failed;
}

// Picks the next item and counts it as in flight. A returned claim has to reach finish_claim, and
// a ticket made from it finish_completion; otherwise the count stays above zero and readers are
// told to wait for ever once the lanes are empty.
std::variant<ContentPipeline::Claim, ContentNext> ContentPipeline::claim_item(bool accepts_archive_members) {
  if (!settled_events_.empty()) {
    auto [target, node] = settled_events_.front();
    settled_events_.pop_front();
    return ContentNext{ContentNext::Settled{target, node}};
  }
  std::optional<ContentWorkItem> item;
  bool from_sampling = false;
  if (peeked_) {
    // A moved-from optional still holds a value, so the reset is what empties the place.
    // from_sampling stays false, as held items come from the full lanes.
    item = std::move(peeked_);
    peeked_.reset();
  } else {
    // The first try may find nothing but deferred items and call refill; the second takes what
    // that queued. The step is asked for again each time, since refill can lead from full reads
    // back to sampling.
    for (int attempt = 0; attempt < 2 && !item; ++attempt) {
      from_sampling = sampling_pending();
      auto& pair = from_sampling ? sampling_ : full_;
      int lane = 0;
      // Lane 1 serves only readers that accept archive members. With fronts of the same target at
      // sequence 7 in lane 0 and 4 in lane 1, such a reader gets 4 first.
      if (accepts_archive_members && !pair[1].empty() && (pair[0].empty() || before(pair[1].front(), pair[0].front())))
        lane = 1;
      if (!pair[lane].empty()) {
        item = std::move(pair[lane].front());
        pair[lane].pop_front();
      } else if (attempt == 0 && !deferred_.empty() && !from_sampling) {
        refill();  // deferred items wait only for the sampling lanes to drain
      } else {
        break;
      }
    }
  }
  if (!item) {
    // A read in flight may still queue more work, and a lane may hold members that this reader
    // does not accept. Both mean wait; finishing now would leave them undone.
    const bool lanes_hold = !sampling_[0].empty() || !sampling_[1].empty() || !full_[0].empty() || !full_[1].empty();
    if (stats_.reads_in_flight > 0 || lanes_hold) return ContentNext{ContentNext::Wait{}};
    settle();
    return ContentNext{ContentNext::Finished{}};
  }
  if (item->target >= targets_.size()) fatal("content pass item names a target beyond the pass");
  // Counted before the ticket exists, so that other readers do not take the pass for finished
  // while it is being prepared.
  ++stats_.reads_in_flight;
  if (from_sampling) ++stats_.sampling_reads_in_flight;
  return Claim{std::move(*item), from_sampling};
}

std::optional<ContentReadTicket> ContentPipeline::prepare_ticket(const Claim& claim) const {
  std::vector<std::optional<ContentReadTicket>> tickets = prepare_tickets({&claim, 1});
  return std::move(tickets.front());
}

std::vector<std::optional<ContentReadTicket>> ContentPipeline::prepare_tickets(std::span<const Claim> claims,
                                                                               std::vector<std::string>* spare) const {
  std::vector<ContentReadTicket> made;
  std::vector<size_t> stale;
  prepare_tickets_into(claims, made, stale, spare);
  std::vector<std::optional<ContentReadTicket>> tickets(claims.size());
  // Both lists are in claim order, so one walk puts the tickets back in place. Of four claims with
  // 1 and 3 stale, made[0] goes to claim 0 and made[1] to claim 2, and the other two stay empty.
  size_t k = 0;
  size_t next_stale = 0;
  for (size_t i = 0; i < claims.size(); ++i) {
    if (next_stale < stale.size() && stale[next_stale] == i)
      ++next_stale;
    else
      tickets[i] = std::move(made[k++]);
  }
  return tickets;
}

// Fills tickets with the claims that still hold and stale with the indices of the rest, both in
// ascending claim order, which prepare_tickets relies on.
void ContentPipeline::prepare_tickets_into(std::span<const Claim> claims, std::vector<ContentReadTicket>& tickets,
                                           std::vector<size_t>& stale, std::vector<std::string>* spare) const {
  // Built in place: a ticket is over 600 bytes, and moving each through an
  // optional and into the lane's list cost more than building it.
  tickets.clear();
  stale.clear();
  std::vector<NodeId> nodes;
  std::vector<NodeId> sources;
  // One read lock for each run of claims on the same target.
  for (size_t first = 0; first < claims.size();) {
    const uint64_t t = claims[first].item.target;
    // Only neighbours are joined: claims on targets 0, 0, 1, 0 make three runs.
    size_t end = first + 1;
    while (end < claims.size() && claims[end].item.target == t) ++end;
    const size_t run = tickets.size();
    if (auto guard = targets_[t].snapshot.read()) {
      const Snapshot& s = **guard;
      // The node ids were planned against these stamps, so another epoch or policy revision makes
      // the whole run stale. So does a missing root path, which make_ticket dereferences without a
      // check.
      const bool current = s.epoch() == stamps_[t].epoch &&
                           s.content_policy_revision() == stamps_[t].policy_revision && root_paths_[t];
      for (size_t i = first; i < end; ++i) {
        const Claim& claim = claims[i];
        bool made = false;
        if (current && claim.item.node < s.node_count() && s.is_content_source(claim.item.node)) {
          // The empty ticket is appended first and filled in place, so a failed one has to be
          // popped; otherwise it would be registered below as a read.
          made = make_ticket(claim.item, claim.sampling, s, spare, tickets.emplace_back());
          if (!made) tickets.pop_back();
        }
        if (!made) stale.push_back(i);
      }
      // What the tickets need from the snapshot's and the runtime's maps,
      // in one hold of each map's lock for the run.
      nodes.clear();
      sources.clear();
      for (size_t k = run; k < tickets.size(); ++k) {
        nodes.push_back(tickets[k].node);
        // A member's observation belongs to the member, its source to the container, so the two
        // lists can differ.
        sources.push_back(tickets[k].member ? tickets[k].member->container : tickets[k].node);
      }
      if (!nodes.empty()) {
        Runtime& runtime = Runtime::of(s);
        std::vector<std::optional<ContentObservation>> existing = s.content_observations(nodes);
        std::vector<std::optional<NativeSource>> recorded = runtime.source_bindings(sources);
        // The snapshot's read lock is still held, so no change that needs the write lock can fall
        // between the facts copied into the tickets and the invalidation values they are later
        // checked against.
        std::vector<std::pair<ContentReadRegistration, uint64_t>> reads = runtime.begin_reads(nodes);
        for (size_t k = 0; k < nodes.size(); ++k) {
          ContentReadTicket& ticket = tickets[run + k];
          ticket.existing = std::move(existing[k]);
          ticket.recorded = std::move(recorded[k]);
          ticket.registration = std::move(reads[k].first);
          ticket.record.invalidation = reads[k].second;
        }
      }
    } else {
      for (size_t i = first; i < end; ++i) stale.push_back(i);
    }
    first = end;
  }
  bool hardlinked = false;
  for (const ContentReadTicket& ticket : tickets) hardlinked = hardlinked || ticket.hardlinked;
  // Tickets without hard links do not need the alias lock. While the table is empty the pointer
  // stays null, which find_alias takes as a miss.
  if (hardlinked) {
    std::lock_guard lock(alias_table_->mutex);
    if (!alias_table_->entries.empty())
      for (ContentReadTicket& ticket : tickets)
        if (ticket.hardlinked) ticket.alias_table = alias_table_;
  }
}

// Passes a prepared ticket on, or takes back what claim_item counted. A stale claim is both failed
// and done. The sampling count has to fall before refill, which does nothing while it is above
// zero.
ContentNext ContentPipeline::finish_claim(Claim claim, std::optional<ContentReadTicket> ticket) {
  if (ticket) return ContentNext{std::move(*ticket)};
  --stats_.reads_in_flight;
  if (claim.sampling) --stats_.sampling_reads_in_flight;
  ++stats_.failed;
  if (claim.sampling) {
    ++stats_.sampling_items_done;
    refill();
  } else {
    ++stats_.full_read_items_done;
  }
  return ContentNext{ContentNext::Stale{claim.item.target, claim.item.node, ContentReadError::interrupted()}};
}

// Copies out of the snapshot what the read needs once the lock is gone. Returns false, before
// filling anything in, when the node to read lies beyond the node table. The caller adds the
// existing observation, recorded source, registration and alias table afterwards.
bool ContentPipeline::make_ticket(const ContentWorkItem& item, bool sampling, const Snapshot& s,
                                  std::vector<std::string>* spare, ContentReadTicket& ticket) const {
  const uint64_t t = item.target;
  const NodeId node = item.node;
  const ArchiveMemberBinding* binding = s.archive_member_binding(node);
  const NodeId source = binding ? binding->container : node;
  if (source >= s.node_count()) return false;
  if (binding) ticket.member = *binding;
  ContentItemRecord& r = ticket.record;
  // Strings of earlier tickets keep their room: most paths then need no
  // allocation, and eight lanes allocating two paths per small file queued
  // on the allocator's locks.
  auto reuse = [spare](std::string& into) {
    // A reused string still holds its old text, so both paths have to be assigned below before
    // anything is appended.
    if (!spare || spare->empty()) return;
    into = std::move(spare->back());
    spare->pop_back();
  };
  reuse(r.read_path);
  reuse(ticket.path);
  const std::string& root = *root_paths_[t];
  if (root.empty()) {
    r.read_path = join_path(root, s.relative_path(source));
  } else {
    r.read_path.assign(root);
    s.append_relative_path(r.read_path, source);
  }
  // False where nothing was appended to the root; current_path is then taken from full_path.
  const bool below_root = r.read_path.size() > root.size();
  ticket.path.assign(r.read_path);

  // The record fixes the snapshot state this read starts from; check_current holds it against the
  // snapshot again when the read is done.
  r.epoch = s.epoch();
  r.revision = s.mutation_count();
  r.policy_revision = s.content_policy_revision();
  r.node = node;
  if (binding) {
    r.member_container = binding->container;
    r.member_index = binding->entry_index;
  }
  // The source's full path is the path read while the pass reads from the
  // snapshot's own root.
  if (below_root && !s.root_path().empty() && root == s.root_path())
    r.current_path_is_read_path = true;
  else
    r.current_path = s.full_path(source);
  r.node_size = s.node(node).size;
  r.inside_archive = s.flags(node) & flag::SINGLE_FILE_MEMBER;

  ticket.node_size = r.node_size;
  ticket.node = node;
  ticket.inside_archive = r.inside_archive;
  ticket.item = item;
  ticket.sampling = sampling;
  ticket.may_keep = mode_ == content_mode::keep_updated || mode_ == content_mode::full;
  if (s.flags(node) & flag::HARDLINK)
    if (const HardlinkMember* m = s.hardlinks().member(node))
      ticket.hardlinked = s.hardlinks().group(m->group).member_count >= 2;
  return true;
}

Recorded ContentPipeline::record_outcome(const ContentReadTicket& ticket, const ContentReadOutcome& outcome) const {
  return record_outcomes({&ticket, 1}, {&outcome, 1}).front();
}

// Judges each outcome and stores the evidence that is still current; result i belongs to ticket i.
// Errors need no snapshot and keep the initial outdated, which finish_completion does not look at
// for them.
std::vector<Recorded> ContentPipeline::record_outcomes(std::span<const ContentReadTicket> tickets,
                                                       std::span<const ContentReadOutcome> outcomes) const {
  if (tickets.size() != outcomes.size()) fatal("content outcomes recorded for another number of tickets");
  // Also the verdict when the gate or the read lock cannot be had, so evidence that was not
  // checked does not count as stored.
  std::vector<Recorded> recorded(tickets.size(), Recorded::outdated);
  auto needs_snapshot = [&](size_t i) { return !std::holds_alternative<ContentReadError>(outcomes[i].result); };
  // What each piece of evidence would write is made before the gate is
  // taken; under it only the checks and the stores run.
  std::vector<std::optional<EvidenceWrite>> writes(tickets.size());
  for (size_t i = 0; i < tickets.size(); ++i)
    if (const auto* evidence = std::get_if<SourceEvidence>(&outcomes[i].result))
      writes[i] = evidence_write(tickets[i], *evidence);
  std::vector<const EvidenceWrite*> current;
  std::vector<NodeId> checked;
  // The gate and the read lock are taken once for each run of tickets on
  // the same target: with many small files, taking them per file made the
  // lanes queue on the gate.
  for (size_t first = 0; first < tickets.size();) {
    if (!needs_snapshot(first)) {
      ++first;
      continue;
    }
    const uint64_t t = tickets[first].item.target;
    // An error does not end a run, whatever its target: evidence for target 0, an error for target
    // 1 and evidence for target 0 take the gate once.
    size_t end = first + 1;
    while (end < tickets.size() && (!needs_snapshot(end) || tickets[end].item.target == t)) ++end;
    const SnapshotHandle& handle = targets_[t].snapshot;
    // The gate comes before the snapshot lock, as in settle. Checks and stores share one hold of
    // it, so no other holder of the gate can change a node between them.
    auto gate = MutationGate::lock(handle.mutation_gate());
    if (gate) {
      if (auto guard = handle.read()) {
        const Snapshot& s = **guard;
        current.clear();
        // The runtime's read entries for the whole run in one hold of their
        // lock: taken per file, the lanes queued on it under the gate.
        checked.clear();
        for (size_t i = first; i < end; ++i)
          if (needs_snapshot(i)) checked.push_back(tickets[i].node);
        // The values stay zero when the snapshot has no runtime. The list leaves out errors, so it
        // is walked with its own index k and not with i.
        std::vector<uint64_t> invalidations(checked.size());
        if (const Runtime* runtime = Runtime::find(s)) invalidations = runtime->read_invalidations(checked);
        size_t k = 0;
        for (size_t i = first; i < end; ++i) {
          if (!needs_snapshot(i)) continue;
          const uint64_t invalidation = invalidations[k++];
          const auto* evidence = std::get_if<SourceEvidence>(&outcomes[i].result);
          recorded[i] = evidence ? evidence_still_current(tickets[i], *evidence, s, invalidation)
                                 : sample_still_current(tickets[i], s, invalidation);
          if (evidence && recorded[i] == Recorded::current) current.push_back(&*writes[i]);
        }
        store_evidence(current, s);
      }
    }
    first = end;
  }
  // The alias table only after the snapshot lock is released.
  for (size_t i = 0; i < tickets.size(); ++i) {
    const ContentReadTicket& ticket = tickets[i];
    // Only current evidence of a plain hard-linked file is offered to its other names. A member's
    // source is its container, so the entry would describe the wrong file.
    if (recorded[i] != Recorded::current || !ticket.hardlinked || ticket.member) continue;
    const auto* evidence = std::get_if<SourceEvidence>(&outcomes[i].result);
    if (!evidence) continue;
    std::lock_guard lock(alias_table_->mutex);
    alias_table_->entries.insert_or_assign(alias_key(evidence->source), *evidence);
  }
  return recorded;
}

// Turns the verdict into counters, queue changes and the caller's answer. The in-flight counts
// fall first, because refill, called through finish, does nothing while a sampling read counts as
// out.
ContentCompletion ContentPipeline::finish_completion(ContentReadTicket&& ticket, ContentReadOutcome&& outcome,
                                                     Recorded recorded) {
  --stats_.reads_in_flight;
  if (ticket.sampling) --stats_.sampling_reads_in_flight;
  stats_.bytes_read += outcome.bytes_read;
  const uint64_t t = ticket.item.target;
  const NodeId node = ticket.node;

  if (auto* error = std::get_if<ContentReadError>(&outcome.result);
      error && error->kind() == ContentReadError::Kind::Interrupted) {
    // An interrupted read goes back to the front of its lane, neither done nor failed, though its
    // bytes stay counted.
    auto& pair = ticket.sampling ? sampling_ : full_;
    pair[ticket.item.lane].push_front(std::move(ticket.item));
    return {ContentCompletion::Requeued{}};
  }
  // Called last on the paths below: for a sampling ticket it may prune the full lanes, so a
  // promoted item or a new evidence size has to be in place by then.
  auto finish = [&](ContentCompletion result) {
    if (ticket.sampling) {
      ++stats_.sampling_items_done;
      refill();
    } else {
      ++stats_.full_read_items_done;
    }
    return result;
  };

  // The file has another size than the snapshot lists, so what was read is replaced by an error
  // and takes the failure path below.
  if (recorded == Recorded::changed) outcome.result = ContentReadError::unstable();
  if (auto* error = std::get_if<ContentReadError>(&outcome.result)) {
    // The old observation could not be confirmed; settle refreshes the node's state if that
    // observation is still the stored one.
    if (ticket.existing) settle_list_.push_back({t, node, *ticket.existing});
    const auto kind = error->kind();
    if (kind == ContentReadError::Kind::Unsupported || kind == ContentReadError::Kind::UnsupportedArchive)
      ++stats_.unsupported;
    else
      ++stats_.failed;
    return finish({ContentCompletion::Failed{std::move(*error), t, node}});
  }
  // Outdated work says nothing about the file, so it is reported as interrupted and the old
  // observation is not put on the settle list.
  if (recorded != Recorded::current) {
    ++stats_.failed;
    return finish({ContentCompletion::Failed{ContentReadError::interrupted(), t, node}});
  }

  if (std::holds_alternative<ContentReadOutcome::Sampled>(outcome.result)) {
    // Another stamp means the old observation no longer fits the file. It is listed now, because
    // the full read may yet be pruned.
    if (ticket.existing && !(ticket.existing->stamp == ticket.item.sample->source.stamp))
      settle_list_.push_back({t, node, *ticket.existing});
    ++stats_.promoted;
    full_[ticket.item.lane].push_back(ticket.item);
    return finish({ContentCompletion::Promoted{t, node}});
  }

  SourceEvidence& evidence = std::get<SourceEvidence>(outcome.result);
  // Here full evidence came without leaving a sample in the full lanes. Its size is noted so that
  // refill keeps other items of that size, which may match it.
  if (ticket.sampling && (ticket.member || outcome.kept_existing))
    full_evidence_sizes_.insert(evidence.observation.stamp.logical_size);
  if (outcome.from_alias) ++stats_.alias_evidence;
  if (outcome.kept_existing)
    ++stats_.reused_observations;
  else
    ++stats_.full_observations;
  return finish({ContentCompletion::Stored{std::move(evidence), t, node}});
}

// Takes the next step once sampling has drained: deferred items that may have a partner are
// sampled first, and only when there are none are the full lanes pruned. It has to be called
// wherever the last sampling item may have gone.
void ContentPipeline::refill() {
  if (sampling_pending()) return;
  if (!deferred_.empty()) {
    std::vector<ContentWorkItem> waiting = std::move(deferred_);
    deferred_.clear();
    uint64_t pushed = 0;
    for (ContentWorkItem& item : waiting) {
      // An item with no possible partner is dropped without an event. With duplicate sizes {10}
      // and evidence sizes {30}, deferred sizes 10, 20 and 30 leave 10 and 30.
      if (!duplicate_sizes_.contains(item.size) && !full_evidence_sizes_.contains(item.size)) continue;
      sampling_[item.lane].push_back(std::move(item));
      ++pushed;
    }
    stats_.planned += pushed;
    // Pruning has to wait for the new samples. The last of them to finish leads back here with the
    // deferred list empty.
    if (pushed > 0) return;
  }
  // Prune: only a shared (size, prefix digest), or a size with full
  // evidence elsewhere, can still have a partner.
  // Sized once: refill runs under the pass's mutex with the other lanes
  // waiting, and a map grown by doubling rehashes into fresh pages each time.
  absl::flat_hash_map<std::pair<uint64_t, ContentDigest>, uint32_t> shared;
  shared.reserve(full_[0].size() + full_[1].size());
  for (const auto& lane : full_)
    for (const ContentWorkItem& item : lane) {
      if (!item.sample) fatal("an unsampled item waits for a full read in a sampling pass");
      ++shared[{item.sample->source.stamp.logical_size, item.sample->digest}];
    }
  uint64_t kept = 0;
  for (auto& lane : full_) {
    WorkLane keep(lane.get_allocator());
    for (ContentWorkItem& item : lane) {
      const uint64_t size = item.sample->source.stamp.logical_size;
      // Samples (4096, A), (4096, A) and (4096, B) keep the first two; the third is settled and
      // counted as rejected, and two full reads are planned. If size 4096 has full evidence
      // elsewhere, all three stay.
      if (full_evidence_sizes_.contains(size) || shared[{size, item.sample->digest}] > 1) {
        keep.push_back(std::move(item));
      } else {
        // claim_item hands these events out one per call, ahead of further reads.
        settled_events_.emplace_back(item.target, item.node);
        ++stats_.prefix_rejected;
      }
    }
    kept += keep.size();
    lane = std::move(keep);
  }
  stats_.full_reads_planned = kept;
}

// Refreshes nodes whose old observation was not confirmed. The list is emptied first, so a second
// call finds nothing to repeat. A target that cannot be locked, or has moved on from the planned
// stamps, is skipped.
void ContentPipeline::settle() {
  std::vector<SettleRecord> records = std::move(settle_list_);
  settle_list_.clear();
  for (const SettleRecord& r : records) {
    const SnapshotHandle& handle = targets_[r.target].snapshot;
    auto gate = MutationGate::lock(handle.mutation_gate());
    if (!gate) continue;
    auto guard = handle.write();
    if (!guard) continue;
    Snapshot& s = **guard;
    if (s.epoch() != stamps_[r.target].epoch || s.content_policy_revision() != stamps_[r.target].policy_revision)
      continue;
    // An observation replaced since then, perhaps by a later read of this pass, has to be left
    // alone. The range check comes before the lookup by node.
    if (r.node >= s.node_count() || r.recorded.stale || s.content_observation(r.node) != r.recorded) continue;
    s.refresh_content_state(r.node, false);
  }
}

// Returns a copy made under the lock, so a later insert cannot change it. An entry with the same
// volume and inode but a different source counts as a miss.
std::optional<SourceEvidence> ContentPipeline::find_alias(const std::shared_ptr<ContentAliasTable>& table,
                                                          const NativeSource& source) {
  if (!table) return std::nullopt;
  std::lock_guard lock(table->mutex);
  auto it = table->entries.find(alias_key(source));
  if (it == table->entries.end() || !(it->second.source == source)) return std::nullopt;
  return it->second;
}

// An empty result means there is no alias and the caller has to read the file itself. A failed
// reopening is different: it is an outcome that carries the error, also marked as from an alias.
// The table's lock is released before the file is opened.
std::optional<ContentReadOutcome> ContentPipeline::confirm_alias(const std::shared_ptr<ContentAliasTable>& table,
                                                                 const NativeSource& source, const std::string& path) {
  std::optional<SourceEvidence> hit = find_alias(table, source);
  if (!hit) return std::nullopt;
  ContentReadOutcome outcome;
  if (auto confirmed = reopen_unchanged_source(*hit, path))
    outcome.result = std::move(*confirmed);
  else
    outcome.result = std::move(confirmed.error());
  outcome.from_alias = true;
  return outcome;
}

}  // namespace qv
