/*
 * Creates, checks and updates the verification state of a baseline. Item i of the state belongs to
 * entry i of the baseline, so a state whose item count or baseline identity differs is refused.
 * Pending entries are kept as indexes into the same items, and applying a record changes one item
 * in place.
 */
#include "fssnap/content/integrity/verification_state.hpp"

namespace qv {

VerificationState fresh_verification_state(std::string baseline_identity, BaselineSource source,
                                           size_t entry_count) {
  VerificationState state;
  state.baseline = std::move(baseline_identity);
  state.source = std::move(source);
  state.items.resize(entry_count);
  return state;
}

Status validate_verification_state(const VerificationState& state, std::string_view baseline_identity,
                                   size_t entry_count) {
  if (state.baseline != baseline_identity || state.items.size() != entry_count)
    return fail("Verification state belongs to another baseline");
  // A bitmap of the entries seen: one bit per entry, never more than the
  // items already in memory.
  std::vector<bool> seen(entry_count);
  for (uint64_t index : state.pending) {
    // The range test has to come first, as it guards the access to the bitmap. With 3 entries,
    // pending {0, 2} passes, {0, 0} fails as a duplicate and {3} as out of range.
    if (index >= entry_count || seen[static_cast<size_t>(index)]) return fail("Invalid pending verification scope");
    seen[static_cast<size_t>(index)] = true;
  }
  for (const EntryVerification& item : state.items) {
    const bool valid = (!item.changed_evidence || observation_times_valid(*item.changed_evidence)) &&
                       valid_content_time(item.last_success) && valid_content_time(item.last_checked);
    if (!valid) return fail("Invalid integrity timestamp");
  }
  return {};
}

void apply_record_to_state(std::span<EntryVerification> items, size_t index, const VerificationRecord& record) {
  if (index >= items.size()) fatal("verification record applied outside the state's items");
  EntryVerification& item = items[index];
  item.last_checked = record.verified_at;
  item.last_status = record.status;
  // Only Match and Changed touch the evidence. After any other status the last success and the
  // changed evidence of earlier checks stay as they were.
  if (record.status == VerificationStatus::Match) {
    item.last_success = record.observed ? record.observed->observed_at : std::nullopt;
    item.changed_evidence.reset();
  } else if (record.status == VerificationStatus::Changed) {
    item.changed_evidence = record.observed;
  }
}

absl::flat_hash_set<uint64_t> pending_set(const VerificationState& state) {
  return absl::flat_hash_set<uint64_t>(state.pending.begin(), state.pending.end());
}

}  // namespace qv
