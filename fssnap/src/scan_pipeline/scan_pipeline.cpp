#include "fssnap/scan_pipeline.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <span>
#include <thread>
#include <utility>

#include "fssnap/apply_scan_batch.hpp"
#include "fssnap/scan_timing.hpp"
#include "fsutils/format.hpp"
#include "fsutils/ring_queue.hpp"
#include "scan_pipeline/batch_gathering.hpp"
#include "scan_pipeline/gather_pacing.hpp"
#include "scan_pipeline/name_index_growth.hpp"

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

// Records applied between two readings of the clock for the hold budget.
constexpr size_t kRecordsPerClockReading = 128;

bool is_user_ignored(const Snapshot& s, NodeId id) {
  const std::string* text = s.error_text(id);
  return text && *text == kUserIgnored;
}

// LISTING_BELOW marks the folders with a descendant being listed. Each
// marked folder counts its children that are being listed or are marked
// themselves (ScanningState::listing_below), so a change climbs only as far
// as an ancestor whose own mark does not change: next to folders already
// being listed (most of a scan's), one or two steps instead of a walk to the
// root per folder.
constexpr uint32_t kListingMask = flag::LISTING | flag::LISTING_BELOW;

// `node` has just got LISTING or LISTING_BELOW, having had neither.
void listing_began_below(Snapshot& s, ScanningState& scan, NodeId node) {
  NodeId c = node;
  for (size_t steps = 0; steps <= s.node_count(); ++steps) {
    const NodeId p = s.node(c).parent;
    if (p == c) return;
    uint32_t& flags = s.node_mut(p).flags;
    const bool was_marked = flags & kListingMask;
    ++scan.listing_below[p];
    flags |= flag::LISTING_BELOW;
    if (was_marked) return;
    c = p;
  }
}

// `node` has just lost both LISTING and LISTING_BELOW.
void listing_ended_below(Snapshot& s, ScanningState& scan, NodeId node) {
  NodeId c = node;
  for (size_t steps = 0; steps <= s.node_count(); ++steps) {
    const NodeId p = s.node(c).parent;
    if (p == c) return;
    auto below = scan.listing_below.find(p);
    if (below == scan.listing_below.end()) return;
    if (--below->second != 0) return;
    scan.listing_below.erase(below);
    uint32_t& flags = s.node_mut(p).flags;
    flags &= ~flag::LISTING_BELOW;
    if (flags & flag::LISTING) return;
    c = p;
  }
}

// Sets PENDING on the node and tells its ancestors when it newly became pending.
void mark_pending(Snapshot& s, NodeId id) {
  uint32_t& flags = s.node_mut(id).flags;
  bool was_pending = flags & kPendingMask;
  flags |= flag::PENDING;
  if (!was_pending && !is_removed(flags)) s.update_pending_counts(id, true);
}

// Workers filled the batch on other processors: each line of it the
// update thread reads is a miss. Asked for together for a cycle's batches,
// the misses overlap instead of stalling each step one after another.
// On x86-64 an asm statement: GCC 12 dropped __builtin_prefetch here.
void prefetch_line(const void* at) {
#if defined(__x86_64__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(at)));
#else
  __builtin_prefetch(at);
#endif
}

void prefetch_batch(const ScanBatch& batch) {
  const char* at = reinterpret_cast<const char*>(&batch);
  for (size_t line = 64; line < sizeof(ScanBatch); line += 64) prefetch_line(at + line);
  if (!batch.files.empty()) prefetch_line(batch.files.data());
  if (!batch.folders.empty()) prefetch_line(batch.folders.data());
}

class Loop {
 public:
  Loop(const SnapshotHandle& handle, Receiver<ScanMessage>& batches, ScanTiming& timing,
       const ScanPipelineConfig& config, ScanApplyState& state, Sender<FolderWorkItem>& work)
      : handle_(handle), batches_(batches), timing_(timing), config_(config), state_(state), work_(work) {}

  Status run();

 private:
  bool cancel_requested() const { return state_.cancel->load(std::memory_order_relaxed); }

  void gather();
  Status apply_cycle(size_t count);
  // Applies one message of the FIFO; false when it yielded and
  // must be applied again in the next hold.
  bool apply_message(Snapshot& s, ScanMessage& message);
  void folder_started(Snapshot& s, const FolderStarted& started);
  // Marks the folder as being listed.
  void mark_listing(Snapshot& s, NodeId folder);
  // Gives a batch of a folder listed ahead the node its ticket stands for;
  // false when the ticket stands for none: the batch is dropped.
  bool resolve_ahead(Snapshot& s, ScanBatch& batch);
  // Whether the update thread can take the subfolders the batch's workers
  // list themselves so (each still checked by child_taken_ahead).
  bool takes_ahead(const ScanBatch& batch, const ApplyOutcome& outcome, const PendingFolder& pf) const;
  // Whether subfolders[index], made from the batch, is one of those and
  // is what its worker assumed.
  static bool child_taken_ahead(const Snapshot& s, const ScanBatch& batch, const SubfolderRecord& rec, size_t index);
  bool apply_batch(Snapshot& s, const ScanBatch& batch);
  void coverage_check(Snapshot& s, NodeId folder, const PendingFolder& finished);
  void finish_folder(Snapshot& s, const ScanBatch& batch, bool ok);
  // Puts the work items of the subfolders at the back of the local queue;
  // but for those that workers list already (`ahead_of`: the batch that
  // made them, when takes_ahead holds for it).
  void schedule(Snapshot& s, std::vector<SubfolderRecord> subfolders, const ScanBatch* ahead_of = nullptr);
  // The time now, read once for both uses after a batch: its own apply
  // time and the hold's budget.
  Clock::time_point read_clock() {
    clock_ = Clock::now();
    clock_fresh_ = true;
    unclocked_records_ = 0;
    return clock_;
  }
  Status feed_work_queue();

  const SnapshotHandle& handle_;
  Receiver<ScanMessage>& batches_;
  ScanTiming& timing_;
  const ScanPipelineConfig& config_;
  ScanApplyState& state_;
  Sender<FolderWorkItem>& work_;

  RingQueue<ScanMessage> fifo_;
  std::vector<std::unique_ptr<ScanBatch>> returned_;  // applied batches, for recycling
  std::deque<FolderWorkItem> local_;
  // The items of one feed, in the order offered, and which end of local_
  // each came from.
  std::vector<FolderWorkItem> offer_;
  std::vector<bool> offer_from_front_;
  // Folders whose batch failed to apply: listing them again would fail the
  // same way, so their rejected chunks ask for no new listing.
  IdSet failed_by_error_;
  // The folders listed ahead, by ticket: their node and the mutation count
  // their work item would have carried, and whether a chunk came (the
  // folder is being listed). Dropped at the final chunk.
  struct AheadFolder {
    NodeId node = 0;
    uint64_t mutation_count = 0;
    bool listing = false;
  };
  absl::flat_hash_map<uint64_t, AheadFolder> ahead_;
  // The last reading of the clock in the current hold: where the next
  // batch's apply step begins. Fresh while no batch has been applied since.
  Clock::time_point clock_;
  bool clock_fresh_ = false;
  // Records applied since that reading.
  size_t unclocked_records_ = 0;
  bool disconnected_ = false;
  bool scheduling_open_ = true;
  unsigned feed_counter_ = 0;
  GatherPacing pacing_;
};

Status Loop::run() {
  if (Status ready = make_name_index_ready(handle_); !ready) return ready;
  for (;;) {
    gather();
    // Workers freed slots while this thread waited: fill them before the
    // batches are applied.
    if (Status fed = feed_work_queue(); !fed) return fed;
    while (!fifo_.empty()) {
      size_t count = std::min<size_t>(config_.max_batches_per_cycle, fifo_.size());
      if (cancel_requested()) scheduling_open_ = false;
      if (Status applied = apply_cycle(count); !applied) return applied;
    }
    if (Status fed = feed_work_queue(); !fed) return fed;

    bool settled;
    {
      auto guard = handle_.read();
      if (!guard) return fail(guard.error());
      const ScanningState* scan = (*guard)->scanning_state();
      settled = !scan || scan->scope_counter == 0;
    }
    // A cancelled scan stops feeding once nothing waits here, even when a
    // folder will never be answered (a worker that failed).
    bool stopping = settled || cancel_requested();
    if (stopping && local_.empty() && fifo_.empty() && work_.is_open()) {
      work_.close();
      scheduling_open_ = false;
    }
    if (stopping && local_.empty() && fifo_.empty() && disconnected_) break;
  }
  fifo_.clear();
  local_.clear();
  return {};
}

void Loop::gather() {
  // Watches only while a worker waits for work: then a processor is spare
  // and the next batch decides when that worker gets its next folder. With
  // every worker busy, the watch would take a processor from one of them.
  const bool worker_waits = work_.waiting_receivers() > 0;
  const Clock::time_point began = Clock::now();
  // A pause only while nothing is at hand and no worker waits for the
  // folders the next batch may bring.
  if (!worker_waits && !disconnected_ && fifo_.empty() && batches_.queued() == 0)
    if (const Clock::duration pause = pacing_.pause(); pause > Clock::duration::zero())
      std::this_thread::sleep_for(pause);
  gather_batches(batches_, fifo_, config_.max_batches_per_cycle, config_.receive_deadline, disconnected_,
                 worker_waits ? config_.receive_watch : Watch());
  pacing_.gathered(began, Clock::now());
}

Status Loop::apply_cycle(size_t count) {
  // Each record of a batch adds at most one name: a larger index still
  // being built is waited for only when the cycle's records would not fit.
  size_t names_due = 0;
  for (size_t i = 0; i < count && i < fifo_.size(); ++i)
    if (const ScanBatch* batch = fifo_[i].batch()) {
      names_due += batch->files.size() + batch->folders.size() + batch->skipped_folders.size() +
                   batch->entry_errors.size();
      prefetch_batch(*batch);
    }
  const size_t due = std::min(names_due, kNameIndexHeadroom);
  if (Status grown = grow_name_index(handle_, due); !grown) return grown;
  while (count > 0) {
    // Applied messages stay at the front of the FIFO until the hold is
    // over and are given up then: that is no work for the write lock.
    size_t consumed = 0;
    uint64_t steps = 0;
    Clock::duration hold{};
    {
      auto gate = MutationGate::lock(handle_.mutation_gate());
      if (!gate) return fail(gate.error());
      auto guard = handle_.write();
      if (!guard) return fail(guard.error());
      Snapshot& s = **guard;
      const Clock::time_point began = read_clock();
      while (count > 0) {
        ++steps;
        const ScanBatch* applied = fifo_[consumed].batch();
        clock_fresh_ = false;
        const bool done = apply_message(s, fifo_[consumed]);
        // A worker that finished its folder may be waiting for the next
        // one: the subfolders go out at once, not after the cycle.
        if (Status fed = feed_work_queue(); !fed) return fed;
        if (!done) break;
        ++consumed;
        --count;
        // A notice takes a few hash-map steps, a small folder's batch a few
        // microseconds: the clock is read once the batches since the last
        // reading hold kRecordsPerClockReading records, which overruns the
        // budget by a negligible amount.
        if (!applied) continue;
        if (!clock_fresh_) {
          unclocked_records_ += applied->record_count() + 1;
          if (unclocked_records_ < kRecordsPerClockReading) continue;
          read_clock();
        }
        if (clock_ - began >= kApplyHoldBudget) break;
      }
      hold = Clock::now() - began;
    }
    // Their storage goes back to the listings instead of being freed here,
    // under one lock of the pool that the listings take for every batch.
    for (size_t i = 0; i < consumed; ++i)
      if (auto box = fifo_[i].take_batch()) returned_.push_back(std::move(box));
    recycle_batches(returned_);
    for (size_t i = 0; i < consumed; ++i) fifo_.pop_front();
    state_.longest_hold = std::max(state_.longest_hold, hold);
    if (hold >= config_.lock_warning_threshold)
      emit_task_log(task_log_level::warning, std::nullopt,
                    "{} WARNING: Snapshot write lock held for {} across {} application steps ({} batches consumed)",
                    config_.label, format_duration(std::chrono::duration_cast<std::chrono::nanoseconds>(hold)), steps,
                    consumed);
  }
  return {};
}

bool Loop::apply_message(Snapshot& s, ScanMessage& message) {
  if (const FolderStarted* started = message.started()) {
    folder_started(s, *started);
    return true;
  }
  ScanBatch& batch = *message.batch();
  if (batch.ahead_ticket && !resolve_ahead(s, batch)) return true;
  return apply_batch(s, batch);
}

void Loop::folder_started(Snapshot& s, const FolderStarted& started) {
  if (cancel_requested() || started.epoch != s.epoch() || !s.contains(started.node)) return;
  mark_listing(s, started.node);
}

void Loop::mark_listing(Snapshot& s, NodeId folder) {
  ScanningState* scan = s.scanning_state();
  if (!scan) return;
  uint32_t& flags = s.node_mut(folder).flags;
  const bool was_listing = flags & kListingMask;
  flags |= flag::LISTING;
  scan->listing_folders.push_back(folder);
  if (!was_listing) listing_began_below(s, *scan, folder);
}

bool Loop::resolve_ahead(Snapshot& s, ScanBatch& batch) {
  auto it = ahead_.find(batch.ahead_ticket);
  // The parent's listing did not make the folder's node, or the node was
  // queued as usual: the folder is not this batch's to answer.
  if (it == ahead_.end()) return false;
  AheadFolder& folder = it->second;
  batch.node = folder.node;
  batch.mutation_count = folder.mutation_count;
  // Resolved: a batch applied over several holds is not looked up again.
  batch.ahead_ticket = 0;
  if (batch.final_chunk) {
    ahead_.erase(it);
  } else if (!folder.listing) {
    // The first of several chunks stands for the notice the folder did not
    // get. A folder answered in one chunk is done within this step: no
    // reader could see it as being listed.
    folder.listing = true;
    if (!cancel_requested() && s.contains(batch.node)) mark_listing(s, batch.node);
  }
  return true;
}

bool Loop::takes_ahead(const ScanBatch& batch, const ApplyOutcome& outcome, const PendingFolder& pf) const {
  // Only a whole, new folder's listing appended in order: its subfolder
  // records are the batch's folder records one for one.
  return batch.ahead_child_ticket && outcome.applied && batch.final_chunk && pf.chunks == 1 && !state_.is_rescan &&
         !batch.has_children && !batch.refresh_names && !batch.listing_error && !state_.cancelled &&
         !cancel_requested() && scheduling_open_ && outcome.subfolders.size() == batch.folders.size();
}

bool Loop::child_taken_ahead(const Snapshot& s, const ScanBatch& batch, const SubfolderRecord& rec, size_t index) {
  // Each is a new node without children, which is what the worker assumed.
  // (The record was made from folders[index]: its path is that record's.)
  if (index < batch.ahead_child || index >= batch.folders.size()) return false;
  return rec.full_listing && rec.folder_device == batch.folder_device &&
         rec.hidden == subfolder_hidden(batch.folders[index].flags, batch.hidden) && s.contains(rec.node) &&
         s.children(rec.node).empty();
}

bool Loop::apply_batch(Snapshot& s, const ScanBatch& batch) {
  const NodeId folder = batch.node;
  state_.cancelled = state_.cancelled || batch.cancelled || cancel_requested();
  if (batch.epoch != s.epoch()) {
    // The snapshot's content was replaced: nothing of this scan fits it.
    state_.cancel->store(true);
    state_.cancelled = true;
    mark_pending(s, kRootId);
    state_.pending.clear();
    return true;
  }
  auto [slot, first_message] = state_.pending.try_emplace(folder);
  PendingFolder& pf = slot->second;
  // A folder that may report its longest step (one of several chunks or
  // steps) reads the clock where its step begins. Any other step's start
  // is not used: the last reading, maybe a few small folders ago.
  const bool single_step = first_message && batch.final_chunk && !state_.is_rescan && !batch.has_children;
  const Clock::time_point t0 = single_step ? clock_ : Clock::now();
  pf.failed = pf.failed || state_.cancelled;
  ++pf.apply_steps;
  if (!pf.in_progress) {
    ++pf.chunks;
    pf.entries += batch.record_count();
  }
  if (!pf.fingerprint && !pf.failed && (state_.is_rescan || batch.has_children) && s.contains(folder) &&
      !s.affected_since(batch.epoch, batch.mutation_count, folder) && (s.flags(folder) & flag::FOLDER) &&
      !s.skipped_directory(folder) && !(s.flags(folder) & (flag::REMOVED | flag::EXPANDED_ARCHIVE)))
    pf.fingerprint = s.folder_fingerprint(folder);

  auto applied = apply_scan_batch(state_.is_rescan, s, batch, pf, timing_, state_.ignored.get());
  if (!applied) {
    pf.failed = true;
    failed_by_error_.insert(folder);
    state_.coverage[folder] = batch.full_listing ? 1 : 0;
    // What was applied before the failure still needs its totals settled.
    if (pf.fingerprint) {
      state_.touched.push_back(folder);
      pf.fingerprint.reset();
    }
    // Only a final chunk ends the folder: an earlier one leaves its scope open.
    if (batch.final_chunk && s.contains(folder)) finish_folder(s, batch, false);
    emit_task_log(task_log_level::failure, std::nullopt, "Error applying batch: {}", applied.error().display());
    return true;
  }
  ApplyOutcome& outcome = *applied;
  if (!outcome.applied && failed_by_error_.contains(folder)) outcome.subfolders.clear();
  const bool ahead = takes_ahead(batch, outcome, pf);
  state_.changed = state_.changed || pf.content_changed;
  pf.content_changed = false;

  if (outcome.done && batch.final_chunk) {
    PendingFolder finished = std::move(pf);
    state_.pending.erase(slot);
    if (finished.fingerprint) {
      state_.touched.push_back(folder);
      if (s.folder_fingerprint(folder) != *finished.fingerprint) state_.changed = true;
    }
    // Only a folder that took more than one chunk or step reports its
    // longest step.
    if (finished.chunks > 1 || finished.apply_steps > 1) {
      finished.max_apply_step = std::max(finished.max_apply_step, read_clock() - t0);
      bool complete = outcome.applied && !batch.listing_error && !state_.cancelled;
      std::string path = s.contains(folder) ? s.full_path(folder) : std::string();
      emit_task_log(task_log_level::info, path,
                    "streamed-folder chunks={} entries={} apply_steps={} max_apply_step={} coverage_complete={}",
                    finished.chunks, finished.entries, finished.apply_steps,
                    format_duration(std::chrono::duration_cast<std::chrono::nanoseconds>(finished.max_apply_step)),
                    complete);
    }
    if (outcome.applied) {
      state_.coverage.erase(folder);
      if (batch.refresh_names) {
        ++state_.applied_listings;
        state_.named_entries += batch.refresh_names->size();
      }
      if (batch.listing_error) {
        if (!batch.full_listing)
          state_.coverage[folder] = 0;
        else if (batch.listing_incomplete)
          state_.coverage[folder] = 1;  // the folder itself could not be read to its end
        else
          coverage_check(s, folder, finished);
      }
    } else if (state_.cancelled) {
      outcome.subfolders.clear();
    } else if (outcome.subfolders.empty()) {
      state_.coverage[folder] = batch.full_listing ? 1 : 0;
    }
    if (s.contains(folder)) finish_folder(s, batch, outcome.applied && !batch.cancelled);
  } else {
    pf.max_apply_step = std::max(pf.max_apply_step, read_clock() - t0);
  }
  schedule(s, std::move(outcome.subfolders), ahead ? &batch : nullptr);
  return outcome.done;
}

// After a listing that met an error: the folder's coverage holds only when
// every child folder that can be listed was handed on in this scan.
void Loop::coverage_check(Snapshot& s, NodeId folder, const PendingFolder& finished) {
  for (NodeId c : s.children(folder)) {
    uint32_t f = s.flags(c);
    if (!(f & flag::FOLDER)) continue;
    if (s.skipped_directory(c) || (f & (flag::REMOVED | flag::EXPANDED_ARCHIVE)) || is_user_ignored(s, c) ||
        finished.scheduled.contains(c))
      continue;
    state_.coverage[folder] = 1;
    return;
  }
  s.node_mut(folder).flags &= ~flag::COVERAGE_INCOMPLETE;
  state_.coverage[folder] = 0;
}

void Loop::finish_folder(Snapshot& s, const ScanBatch& batch, bool ok) {
  const NodeId folder = batch.node;
  if (ok) {
    uint32_t& flags = s.node_mut(folder).flags;
    if (!batch.listing_error && batch.full_listing) flags &= ~flag::COVERAGE_INCOMPLETE;
    bool was_pending = flags & kPendingMask;
    flags &= ~flag::PENDING;
    bool now_pending = flags & flag::PENDING_BELOW;
    if (!is_removed(flags) && was_pending != now_pending) s.update_pending_counts(folder, now_pending);
  }
  s.node_mut(folder).flags &= ~(flag::QUEUED | flag::LISTING);
  ScanningState* scan = s.scanning_state();
  if (!scan) return;
  auto& listing = scan->listing_folders;
  auto it = std::find(listing.begin(), listing.end(), folder);
  if (it != listing.end()) {
    *it = listing.back();
    listing.pop_back();
    // LISTING went above; the folder may still have LISTING_BELOW.
    if (!(s.flags(folder) & kListingMask)) listing_ended_below(s, *scan, folder);
  }
  if (scan->scope_counter > 0) --scan->scope_counter;
}

void Loop::schedule(Snapshot& s, std::vector<SubfolderRecord> subfolders, const ScanBatch* ahead_of) {
  if (!scheduling_open_) return;
  ScanningState* scan = s.scanning_state();
  const NameHashKeys keys = s.names().hash_keys();
  for (size_t i = 0; i < subfolders.size(); ++i) {
    SubfolderRecord& rec = subfolders[i];
    if (!s.contains(rec.node) || (s.flags(rec.node) & flag::QUEUED)) continue;
    mark_pending(s, rec.node);
    s.node_mut(rec.node).flags |= flag::QUEUED;
    if (scan && scan->scope_counter != std::numeric_limits<uint32_t>::max()) ++scan->scope_counter;
    if (ahead_of && child_taken_ahead(s, *ahead_of, rec, i)) {
      // Queued with a worker already; its batches come behind this
      // folder's, under the ticket of its place among the records.
      const uint64_t ticket = ahead_of->ahead_child_ticket + (i - ahead_of->ahead_child);
      ahead_.insert_or_assign(ticket, AheadFolder{rec.node, s.mutation_count()});
      ++state_.listed_ahead;
      continue;
    }
    FolderWorkItem& item = local_.emplace_back();
    item.folder_device = rec.folder_device;
    item.path = rec.take_path();
    item.epoch = s.epoch();
    item.mutation_count = s.mutation_count();
    item.node = rec.node;
    item.has_children = !s.children(rec.node).empty();
    item.hidden = rec.hidden;
    item.full_listing = rec.full_listing;
    item.name_keys = keys;
  }
}

// Offers the waiting items without blocking: mostly the newest (depth
// first keeps the queue short), every eighth the oldest (so no part of the
// tree starves). They go in together, under one lock of the queue and with
// one wake-up of the workers; what does not fit goes back where it came from.
Status Loop::feed_work_queue() {
  if (!work_.is_open()) {
    local_.clear();
    return {};
  }
  if (local_.empty()) return {};
  // The room is read without the queue's lock: nothing is taken out of the
  // local queue while the work queue is full (most calls during a busy
  // scan). Offering nothing still tells whether the workers are gone.
  const size_t count = std::min(local_.size(), work_.room());
  if (count == 0) {
    if (!work_.try_send_many(std::span<FolderWorkItem>())) return fail("Work queue disconnected");
    return {};
  }
  offer_.clear();
  offer_from_front_.clear();
  unsigned counter = feed_counter_;
  for (size_t i = 0; i < count; ++i) {
    const bool from_front = counter == 7;
    counter = from_front ? 0 : counter + 1;
    offer_from_front_.push_back(from_front);
    if (from_front) {
      offer_.push_back(std::move(local_.front()));
      local_.pop_front();
    } else {
      offer_.push_back(std::move(local_.back()));
      local_.pop_back();
    }
  }
  auto sent = work_.try_send_many(std::span<FolderWorkItem>(offer_));
  const size_t accepted = sent ? *sent : 0;
  for (size_t i = 0; i < accepted; ++i) feed_counter_ = offer_from_front_[i] ? 0 : feed_counter_ + 1;
  for (size_t i = count; i-- > accepted;) {
    if (offer_from_front_[i])
      local_.push_front(std::move(offer_[i]));
    else
      local_.push_back(std::move(offer_[i]));
  }
  offer_.clear();
  if (!sent) return fail("Work queue disconnected");
  return {};
}

}  // namespace

Status ScanPipeline::run(const SnapshotHandle& handle, Receiver<ScanMessage>& batches, ScanTiming& timing,
                         const ScanPipelineConfig& config, ScanApplyState& state, Sender<FolderWorkItem>& work) {
  if (!state.cancel) fatal("scan pipeline started without a cancel flag");
  Loop loop(handle, batches, timing, config, state, work);
  Status status = loop.run();
  work.close();
  return status;
}

UpdateThreadResult run_scan_update_thread(UpdateThreadContext context) {
  TaskLogSinkScope sink(context.log_sink);
  ScanApplyState state;
  state.cancel = context.cancel;
  state.is_rescan = context.is_rescan;
  state.ignored = context.ignored;
  state.changed = !context.is_rescan;
  ScanPipelineConfig config;
  // The workers' next batch mostly comes within microseconds: watching for
  // it spares this thread, the scan's narrowest stage, the sleep and the
  // slow wake of its processor, and the workers the system call that wakes
  // it. It pauses throughout: yielding would hand its processor to a worker
  // for a whole time slice.
  config.receive_watch = Watch(std::chrono::microseconds(50), std::chrono::microseconds(50), false);
  Status status = ScanPipeline::run(context.handle, context.batches, *context.timing, config, state, context.work);
  // Workers still sending learn at once that nobody listens any more.
  context.batches.close();
  context.handle = SnapshotHandle();
  if (state.applied_listings > 0)
    emit_task_log(task_log_level::info, std::nullopt, "entry-refresh applied_listings={} named_entries={}",
                  state.applied_listings, state.named_entries);

  UpdateThreadResult result;
  result.outcome.touched = std::move(state.touched);
  result.outcome.longest_hold = state.longest_hold;
  result.outcome.listed_ahead = state.listed_ahead;
  if (!status) {
    result.status = std::move(status);
  } else if (state.cancelled) {
    result.status = fail("Directory reconciliation cancelled", ErrorKind::cancelled);
  } else {
    result.outcome.coverage.assign(state.coverage.begin(), state.coverage.end());
    result.outcome.changed = state.changed;
  }
  return result;
}

}  // namespace qv
