#include "fssnap/content/content_reader_loop.hpp"

#include <chrono>
#include <string_view>

#include <fmt/format.h>

#include "fssnap/content/archive_cursor.hpp"
#include "fssnap/native_source.hpp"
#include "fsutils/descriptor_table.hpp"
#include "fsutils/own_credentials.hpp"
#include "fsutils/task_text.hpp"
#include "reads_without_path.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr const char* kWaitingFilesystem = "task-waiting-filesystem";

// What one lane claims at once: up to this many items, fewer once the
// files planned add up to this many bytes, so that the last items of a pass
// still spread over the lanes. A claim takes the pass's mutex, the
// snapshot's lock and its mutation gate once for all of its items, and its
// reads keep one folder open while they stay in it: with small files the
// lanes otherwise spend a good part of their time on these rounds.
constexpr size_t kBatchItems = 128;
constexpr uint64_t kBatchBytes = 1u << 20;

// The path strings a lane keeps from its finished tickets for the next
// ones (prepare_tickets): two per item of a batch, and the evidence's.
constexpr size_t kSpareStrings = 3 * kBatchItems;

// Keeps `s` for reuse when it holds room of its own on the heap.
void keep_string(std::vector<std::string>& spare, std::string& s) {
  if (s.capacity() <= std::string().capacity() || spare.size() >= kSpareStrings) return;
  spare.push_back(std::move(s));
}

// The node and its ancestors as (node, slot) pairs, when its snapshot is
// still the one planned.
std::vector<ContentNodeKey> ancestry(const ContentReaderTarget& target, NodeId node) {
  std::vector<ContentNodeKey> keys;
  auto guard = target.snapshot.read();
  if (!guard || (*guard)->epoch() != target.epoch || node >= (*guard)->node_count()) return keys;
  const Snapshot& s = **guard;
  for (size_t steps = 0; steps <= s.node_count(); ++steps) {
    keys.push_back({node, target.slot});
    const NodeId up = s.node(node).parent;
    if (up == node) break;
    node = up;
  }
  return keys;
}

void log_failure(const ContentReaderContext& context, uint64_t target, NodeId node, const ContentReadError& error) {
  std::string path;
  if (target < context.targets.size()) {
    if (auto guard = context.targets[target].snapshot.read()) {
      const Snapshot& s = **guard;
      path = node < s.node_count() ? s.full_path(node) : s.root_path();
    }
  }
  // The path is the line's subject, so the task log can show which file failed.
  emit_task_log(task_log_level::issue, std::string_view(path), error.text());
}

ContentPassProgress progress_of(const ContentPipeline& pipeline) {
  ContentPassProgress p;
  p.stats = pipeline.stats();
  // While sampling goes on its items count; after it, the full reads.
  if (pipeline.sampling_pending()) {
    p.done = p.stats.sampling_items_done;
    p.total = p.stats.planned;
  } else {
    p.done = p.stats.full_read_items_done;
    p.total = p.stats.full_reads_planned;
  }
  return p;
}

ContentNodeState failure_state(const ContentReadError& error) {
  const auto kind = error.kind();
  return kind == ContentReadError::Kind::Unsupported || kind == ContentReadError::Kind::UnsupportedArchive
             ? ContentNodeState::unsupported
             : ContentNodeState::failed;
}

}  // namespace

ContentResult<AcquiredEvidence> acquire_member_ticket(ContentReader& reader, const ContentReadTicket& ticket,
                                                      const std::atomic<bool>& attention, std::atomic<uint64_t>& bytes) {
  ArchiveMemberRequest request;
  if (ticket.recorded) {
    request.expected_container = *ticket.recorded;
  } else {
    auto current = stat_native_source(ticket.path);
    if (!current) return std::unexpected(std::move(current.error()));
    request.expected_container = std::move(*current);
  }
  request.location = ticket.path;
  request.member_name = ticket.member->member_path;
  request.member_index = ticket.member->entry_index;
  // The size of a single compressed file's member is not known to the scan.
  if (!ticket.inside_archive) request.expected_size = ticket.node_size;
  request.cancel = &attention;
  request.bytes = &bytes;
  return acquire_archive_member(reader, request);
}

namespace {

// Reads an archive member ticket through the reader's archive cursor. A
// sample gets the member's full evidence as well (a member is always
// decoded whole); a full read of a member sampled from another version of
// the archive is Unstable.
ContentReadOutcome read_member(ContentReadTicket& ticket, ContentReader& reader, const std::atomic<bool>& attention,
                               std::atomic<uint64_t>& bytes) {
  ContentReadOutcome outcome;
  auto acquired = acquire_member_ticket(reader, ticket, attention, bytes);
  if (!acquired) {
    outcome.result = std::move(acquired.error());
    return outcome;
  }
  if (ticket.sampling) {
    ticket.item.sample =
        std::make_shared<const ContentItemSample>(ContentItemSample{acquired->prefix_digest, acquired->source});
  } else if (ticket.item.sample && !(ticket.item.sample->source == acquired->source)) {
    outcome.result = ContentReadError::unstable();
    return outcome;
  }
  outcome.result = std::move(*acquired->full);
  return outcome;
}

// Samples of plain files read in one batch, checked, their digests taken
// together once the batch is read (hash_samples): a batch of small files
// is mostly blocks that the many-input kernels hash side by side. Each
// sample's bytes stay in its own slot of the reader's buffer until then.
struct PendingSamples {
  static constexpr size_t kSlots = ContentReader::kBufferSize / ContentReader::kSampleSize;
  std::vector<UnhashedSample> samples;
  std::vector<size_t> tickets;  // each sample's index in the batch
  std::vector<AcquiredEvidence> acquired;

  bool full() const { return samples.size() == kSlots; }
  size_t next_offset() const { return samples.size() * ContentReader::kSampleSize; }
};

// Reads one ticket; fills the ticket's sample for a sampled outcome. With
// `pending`, a plain file's sample is only read and checked: its outcome
// stays Sampled until finish_pending_samples gives it its evidence.
ContentReadOutcome read_ticket(ContentReadTicket& ticket, ContentReader& reader, const std::atomic<bool>& attention,
                               PendingSamples* pending = nullptr, size_t index = 0) {
  ContentReadOutcome outcome;
  std::atomic<uint64_t> bytes{0};
  auto done = [&](ContentReadOutcome o) {
    o.bytes_read = bytes.load(std::memory_order_relaxed);
    return o;
  };
  const std::optional<uint64_t> member_index =
      ticket.member ? std::optional<uint64_t>(ticket.member->entry_index) : std::nullopt;
  if (ticket.may_keep) {
    if (auto kept = reuse_current_observation(ticket.path, ticket.existing, ticket.recorded, member_index)) {
      outcome.result = std::move(*kept);
      outcome.kept_existing = true;
      return done(std::move(outcome));
    }
  }
  if (ticket.alias_table) {
    std::optional<NativeSource> source;
    if (!ticket.sampling && ticket.item.sample) {
      source = ticket.item.sample->source;
    } else if (auto current = stat_native_source(ticket.path)) {
      source = *current;
    }
    if (source)
      if (auto aliased = ContentPipeline::confirm_alias(ticket.alias_table, *source, ticket.path))
        return done(std::move(*aliased));
  }
  if (ticket.member) return done(read_member(ticket, reader, attention, bytes));
  reader.close_cursor();
  if (attention.load(std::memory_order_acquire)) {
    outcome.result = ContentReadError::interrupted();
    return done(std::move(outcome));
  }
  // Evidence is named by the ticket's path, moved in: nothing reads the
  // ticket's path after a read that brought evidence.
  if (ticket.sampling && pending) {
    auto sample = sample_unhashed(reader, ticket.path, ticket.node_size, attention, bytes, pending->next_offset());
    if (!sample) {
      outcome.result = std::move(sample.error());
    } else {
      pending->samples.push_back(std::move(*sample));
      pending->tickets.push_back(index);
      outcome.result = ContentReadOutcome::Sampled{};
    }
  } else if (ticket.sampling) {
    auto sample = sample_without_path(reader, ticket.path, ticket.node_size, attention, bytes);
    if (!sample) {
      outcome.result = std::move(sample.error());
    } else if (sample->full) {
      // A sample that covered the whole file is stored as it is; its item
      // is not read again, so it keeps no sample.
      sample->full->path = std::move(ticket.path);
      outcome.result = std::move(*sample->full);
    } else {
      ticket.item.sample = std::make_shared<const ContentItemSample>(ContentItemSample{sample->prefix_digest, sample->source});
      outcome.result = ContentReadOutcome::Sampled{};
    }
  } else {
    const std::optional<NativeSource> expected =
        ticket.item.sample ? std::optional<NativeSource>(ticket.item.sample->source) : std::nullopt;
    auto full = read_full_without_path(reader, ticket.path, expected, attention, bytes);
    if (full) {
      full->path = std::move(ticket.path);
      outcome.result = std::move(*full);
    } else {
      outcome.result = std::move(full.error());
    }
  }
  return done(std::move(outcome));
}

// Takes the digests of the pending samples and completes their outcomes
// as read_ticket completes a sample's.
void finish_pending_samples(PendingSamples& pending, ContentReader& reader, std::vector<ContentReadTicket>& tickets,
                            std::vector<ContentReadOutcome>& outcomes) {
  if (pending.samples.empty()) return;
  pending.acquired.resize(pending.samples.size());
  hash_samples(reader, pending.samples, pending.acquired);
  for (size_t k = 0; k < pending.samples.size(); ++k) {
    ContentReadTicket& ticket = tickets[pending.tickets[k]];
    ContentReadOutcome& outcome = outcomes[pending.tickets[k]];
    AcquiredEvidence& acquired = pending.acquired[k];
    if (acquired.full) {
      acquired.full->path = std::move(ticket.path);
      outcome.result = std::move(*acquired.full);
    } else {
      ticket.item.sample =
          std::make_shared<const ContentItemSample>(ContentItemSample{acquired.prefix_digest, acquired.source});
    }
  }
  pending.samples.clear();
  pending.tickets.clear();
  pending.acquired.clear();
}

}  // namespace

void set_reader_status(ContentReaderContext& context, size_t lane, std::optional<std::string> status) {
  std::lock_guard lock(context.status_mutex);
  if (context.status_slots.size() <= lane) context.status_slots.resize(lane + 1);
  context.status_slots[lane] = std::move(status);
  std::optional<std::string> chosen;
  for (const auto& slot : context.status_slots)
    if (slot && *slot != kWaitingFilesystem) {
      chosen = slot;
      break;
    }
  if (!chosen)
    for (const auto& slot : context.status_slots)
      if (slot) {
        chosen = slot;
        break;
      }
  if (context.publish_status) context.publish_status(std::move(chosen));
}

std::vector<ContentCompletion> complete_content_items(ContentReaderContext& context,
                                                      std::vector<ContentReadTicket>& tickets,
                                                      std::vector<ContentReadOutcome>& outcomes,
                                                      ContentPassProgress* progress) {
  const std::vector<ContentPipeline::Recorded> recorded = context.pipeline.record_outcomes(tickets, outcomes);
  std::vector<ContentCompletion> answers(tickets.size());
  auto interrupted = [&](size_t i) {
    const auto* error = std::get_if<ContentReadError>(&outcomes[i].result);
    return error && error->kind() == ContentReadError::Kind::Interrupted;
  };
  {
    std::lock_guard lock(context.pipeline_mutex);
    for (size_t i = 0; i < tickets.size(); ++i)
      if (!interrupted(i))
        answers[i] = context.pipeline.finish_completion(std::move(tickets[i]), std::move(outcomes[i]), recorded[i]);
    // Interrupted items go back to the front of their lanes: the last one
    // first, so that they keep their order.
    for (size_t i = tickets.size(); i-- > 0;)
      if (interrupted(i))
        answers[i] = context.pipeline.finish_completion(std::move(tickets[i]), std::move(outcomes[i]), recorded[i]);
    if (progress) *progress = progress_of(context.pipeline);
  }
  context.pipeline_wake.notify_all();
  return answers;
}

void run_content_reader(ContentReaderContext& context, size_t lane, ContentReader& reader,
                        const std::function<void()>& per_item) {
  TaskLogSinkScope sink_scope(context.log_sink);
  TaskControl& control = *context.control;
  const std::atomic<bool>& attention = control.attention_flag();
  auto repaint_deadline = std::chrono::steady_clock::now();
  std::optional<std::string> status;  // this lane's, as last set
  // A batch holds neighbouring items of the pass's order, mostly files of
  // one folder: the reader looks each folder up once while it reads them.
  // The folder is let go after each batch, before a wait for the gate and
  // after a read of more than one buffer, so that it is never held across a
  // wait or a long read.
  reader.keep_folders(true);

  // Compared before anything is built: a batch sets the same text for
  // each of its files.
  auto set_status = [&](std::optional<std::string_view> text) {
    if (text.has_value() == status.has_value() && (!text || *text == *status)) return;
    status = text ? std::optional<std::string>(*text) : std::nullopt;
    set_reader_status(context, lane, status);
  };

  // Records the state byte of the node an answer concerns and publishes progress.
  auto handled = [&](uint64_t target, NodeId node, ContentNodeState state, const ContentPassProgress& progress) {
    if (context.job_state && target < context.targets.size()) {
      std::lock_guard lock(context.job_state->mutex);
      context.job_state->node_states.set({node, context.targets[target].slot}, state);
      context.job_state->progress_totals = progress.stats.totals();
    }
    if (context.publish_progress) context.publish_progress(progress.done, progress.total, progress.stats);
    if (per_item) per_item();
  };

  auto handle_next = [&](const ContentNext& next, const ContentPassProgress& progress) {
    if (const auto* settled = std::get_if<ContentNext::Settled>(&next.value)) {
      handled(settled->target, settled->node, ContentNodeState::rejected, progress);
    } else if (const auto* stale = std::get_if<ContentNext::Stale>(&next.value)) {
      log_failure(context, stale->target, stale->node, stale->error);
      handled(stale->target, stale->node, ContentNodeState::failed, progress);
    }
  };

  std::vector<ContentPipeline::Claim> claims;
  std::vector<ContentNext> answers;
  answers.reserve(kBatchItems);
  // Sized once for a whole batch: grown ticket by ticket, the first
  // batches moved their tickets to fresh pages at every doubling.
  std::vector<ContentReadTicket> tickets;
  tickets.reserve(kBatchItems);
  std::vector<size_t> stale_claims;
  std::vector<ContentReadOutcome> outcomes;
  outcomes.reserve(kBatchItems);
  std::vector<ContentReadRegistration*> registrations;
  std::vector<std::string> spare_strings;
  spare_strings.reserve(kSpareStrings);
  PendingSamples pending;
  for (;;) {
    // A pause or cancel closes the archive kept open between members.
    if (attention.load(std::memory_order_acquire)) reader.close_cursor();
    if (!control.wait_while_paused()) {
      set_status(std::nullopt);
      return;
    }
    claims.clear();
    answers.clear();
    ContentPassProgress progress;
    bool finished = false;
    {
      // A lane takes a few items at once, so that the pipeline, the
      // snapshot's locks and the mutation gate are taken once for all of
      // them rather than once per file; small files make most passes.
      std::unique_lock lock(context.pipeline_mutex);
      uint64_t claimed_bytes = 0;
      for (;;) {
        auto claimed = context.pipeline.claim_item(lane == 0);
        if (auto* claim = std::get_if<ContentPipeline::Claim>(&claimed)) {
          claimed_bytes += claim->item.size;
          claims.push_back(std::move(*claim));
          if (claims.size() >= kBatchItems || claimed_bytes >= kBatchBytes) break;
          continue;
        }
        ContentNext& answer = std::get<ContentNext>(claimed);
        if (std::holds_alternative<ContentNext::Wait>(answer.value)) {
          if (!claims.empty() || !answers.empty() || attention.load(std::memory_order_acquire)) break;
          context.pipeline_wake.wait_for(lock, 100ms);
          continue;
        }
        if (std::holds_alternative<ContentNext::Finished>(answer.value)) {
          finished = claims.empty() && answers.empty();
          break;
        }
        answers.push_back(std::move(answer));
        if (!claims.empty() || answers.size() >= kBatchItems) break;
      }
      if (!answers.empty()) progress = progress_of(context.pipeline);
      if (context.split_threshold != 0 && context.lanes > 1)
        reader.set_split_threshold(context.pipeline.queued_items() >= context.lanes - 1 ? 0 : context.split_threshold);
    }
    if (finished) {
      set_status(std::nullopt);
      context.pipeline_wake.notify_all();
      return;
    }

    context.pipeline.prepare_tickets_into(claims, tickets, stale_claims, &spare_strings);
    if (!stale_claims.empty()) {
      std::lock_guard lock(context.pipeline_mutex);
      for (size_t i : stale_claims) answers.push_back(context.pipeline.finish_claim(std::move(claims[i]), std::nullopt));
      progress = progress_of(context.pipeline);
    }
    for (const ContentNext& answer : answers) handle_next(answer, progress);

    outcomes.clear();
    bool gate_failed = false;
    for (ContentReadTicket& ticket : tickets) {
      // After a failed gate, or once a pause or cancel came, the rest of the
      // batch goes back unread (Interrupted) without meeting the gate.
      if (gate_failed || (!outcomes.empty() && attention.load(std::memory_order_acquire))) {
        outcomes.emplace_back();
        continue;
      }
      const uint64_t target = ticket.item.target;
      const NodeId node = ticket.node;
      std::unique_ptr<ContentReadGate::Job> job;
      std::optional<ContentReadOutcome> outcome;
      if (context.gate) job = context.gate->register_read(ticket.path);
      if (attention.load(std::memory_order_acquire)) outcome = ContentReadOutcome{};
      if (!outcome && job) {
        Result<bool> granted = context.gate->try_acquire(*job);
        if (granted && !*granted) {
          reader.close_folder();
          set_status(kWaitingFilesystem);
          granted = context.gate->wait(*job, attention);
        }
        if (!granted) {
          emit_task_log(task_log_level::issue, std::nullopt, truncate_task_text(granted.error().display()));
          context.gate_failed.store(true);
          control.cancel();
          gate_failed = true;
          outcomes.emplace_back();
          continue;
        }
        if (!*granted) outcome = ContentReadOutcome{};
      }

      std::vector<ContentNodeKey> reading;
      if (!outcome) {
        if (context.job_state && target < context.targets.size()) {
          reading = ancestry(context.targets[target], node);
          std::lock_guard lock(context.job_state->mutex);
          for (const ContentNodeKey& key : reading) {
            ++context.job_state->read_counts[key];
            context.job_state->reads_in_progress.insert(key);
          }
          context.job_state->node_states.set({node, context.targets[target].slot},
                                             ticket.sampling ? ContentNodeState::sampling : ContentNodeState::reading);
        }
        set_status(ticket.sampling ? "task-content-sampling" : "task-content-full");
        if (context.request_repaint) {
          const auto now = std::chrono::steady_clock::now();
          if (now >= repaint_deadline) {
            context.request_repaint(100ms);
            repaint_deadline = now + 100ms;
          }
        }
        // Only a plain file's sample leaves the buffer's other slots alone.
        const bool defer = ticket.sampling && !ticket.member;
        if (!defer || pending.full()) finish_pending_samples(pending, reader, tickets, outcomes);
        outcome = read_ticket(ticket, reader, attention, defer ? &pending : nullptr, outcomes.size());
        if (outcome->bytes_read > ContentReader::kBufferSize) reader.close_folder();
      }

      job.reset();
      if (!reading.empty()) {
        std::lock_guard lock(context.job_state->mutex);
        for (const ContentNodeKey& key : reading) {
          auto it = context.job_state->read_counts.find(key);
          if (it != context.job_state->read_counts.end() && --it->second == 0) {
            context.job_state->read_counts.erase(it);
            context.job_state->reads_in_progress.erase(key);
          }
        }
      }
      outcomes.push_back(std::move(*outcome));
    }
    finish_pending_samples(pending, reader, tickets, outcomes);
    reader.close_folder();
    if (tickets.empty()) continue;

    std::vector<ContentCompletion> completions = complete_content_items(context, tickets, outcomes, &progress);
    // The batch's read registrations end together, in one hold of the
    // reads' lock rather than one per file.
    registrations.clear();
    for (ContentReadTicket& ticket : tickets) registrations.push_back(&ticket.registration);
    ContentReadRegistration::end_all(registrations);
    for (ContentReadTicket& ticket : tickets) {
      keep_string(spare_strings, ticket.record.read_path);
      keep_string(spare_strings, ticket.path);
    }
    tickets.clear();
    set_status(std::nullopt);

    for (ContentCompletion& answer : completions) {
      if (std::holds_alternative<ContentCompletion::Requeued>(answer.value)) {
        if (per_item) per_item();
      } else if (const auto* failed = std::get_if<ContentCompletion::Failed>(&answer.value)) {
        log_failure(context, failed->target, failed->node, failed->error);
        handled(failed->target, failed->node, failure_state(failed->error), progress);
      } else if (const auto* promoted = std::get_if<ContentCompletion::Promoted>(&answer.value)) {
        handled(promoted->target, promoted->node, ContentNodeState::sampled, progress);
      } else if (auto* stored = std::get_if<ContentCompletion::Stored>(&answer.value)) {
        handled(stored->target, stored->node, ContentNodeState::stored, progress);
        keep_string(spare_strings, stored->evidence.path);
      }
    }
    if (gate_failed) return;
  }
}

void run_reader_lane(ContentReaderContext& context, size_t lane, const std::function<void(uint64_t)>& on_bytes) {
  ContentReader reader(context.archive_secrets ? context.archive_secrets : std::make_shared<ArchiveSecrets>(),
                       on_bytes);
  reader.set_split_threshold(context.split_threshold);
  // A lane opens, reads, stats and closes every file it reads. With a
  // descriptor table of its own its descriptors mean nothing on other
  // threads: its reader then hashes no file in pieces on the shared pool.
  if (use_own_descriptor_table()) reader.set_private_descriptors();
  use_own_credentials();
  run_content_reader(context, lane, reader, {});
}

}  // namespace qv
