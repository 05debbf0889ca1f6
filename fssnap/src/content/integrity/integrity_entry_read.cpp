/*
 * Reads the contents behind a ticket as evidence, either a sample or the full contents. Tickets
 * with a member go to the member reader; for the others the reader's cursor is closed,
 * cancellation is checked and the path is read directly. `read_integrity_ticket` builds on the
 * full read: it first tries to take the result from an alias, and afterwards refuses a source that
 * differs from the recorded one.
 */
#include "fssnap/content/integrity/integrity_entry_read.hpp"

#include "fssnap/content/content_reader_loop.hpp"
#include "fssnap/native_source.hpp"

namespace qv {

ContentResult<AcquiredEvidence> acquire_sample_evidence(ContentReader& reader, const ContentReadTicket& ticket,
                                                        const std::atomic<bool>& cancel, std::atomic<uint64_t>& bytes) {
  if (ticket.member) return acquire_member_ticket(reader, ticket, cancel, bytes);
  reader.close_cursor();
  if (cancel.load(std::memory_order_acquire)) return std::unexpected(ContentReadError::interrupted());
  return read_prefix_sample(reader, ticket.path, ticket.node_size, cancel, bytes);
}

ContentResult<SourceEvidence> acquire_full_evidence(ContentReader& reader, const ContentReadTicket& ticket,
                                                    const std::atomic<bool>& cancel, std::atomic<uint64_t>& bytes) {
  if (ticket.member) {
    ContentResult<AcquiredEvidence> member = acquire_member_ticket(reader, ticket, cancel, bytes);
    if (!member) return std::unexpected(std::move(member.error()));
    return std::move(*member->full);
  }
  reader.close_cursor();
  if (cancel.load(std::memory_order_acquire)) return std::unexpected(ContentReadError::interrupted());
  return read_full_contents(reader, ticket.path, std::nullopt, cancel, bytes);
}

ContentReadOutcome read_integrity_ticket(ContentReader& reader, const ContentReadTicket& ticket,
                                         const std::atomic<bool>& cancel) {
  ContentReadOutcome outcome;
  // A confirmed alias supplies the outcome without a read here. When the stat fails or no alias is
  // confirmed, the ordinary read below takes over and reports its own errors.
  if (ticket.alias_table && !ticket.member)
    if (auto source = stat_native_source(ticket.path))
      if (auto aliased = ContentPipeline::confirm_alias(ticket.alias_table, *source, ticket.path)) return *aliased;
  std::atomic<uint64_t> bytes{0};
  auto full = acquire_full_evidence(reader, ticket, cancel, bytes);
  // A source recorded for the ticket is the version the pass expects.
  if (full && ticket.item.sample && !(full->source == ticket.item.sample->source))
    outcome.result = ContentReadError::unstable();
  else if (full)
    outcome.result = std::move(*full);
  else
    outcome.result = std::move(full.error());
  // Set on failure as well, so bytes counted before an error or a cancellation aren't lost.
  outcome.bytes_read = bytes.load(std::memory_order_relaxed);
  return outcome;
}

}  // namespace qv
