#pragma once
// VerificationState: what a pair of baseline and root identity keeps
// between verifications: per baseline entry the last known result, the
// cycle under way and the entries still to verify in it. Stored as
// states/{J}.fhs (verification_state_file.hpp).
//
// Plain values; the functions are pure.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "fssnap/content/integrity/baseline.hpp"
#include "fssnap/content/integrity/baseline_source.hpp"
#include "fssnap/content/integrity/verification_record.hpp"
#include "fsutils/error.hpp"

namespace qv {

struct EntryVerification {
  std::optional<ContentTime> last_success;  // observed_at of the last matching read
  std::optional<ContentTime> last_checked;  // verified_at of the last record
  std::optional<VerificationStatus> last_status;
  std::optional<ContentObservation> changed_evidence;  // of the last Changed record, until a Match
  bool operator==(const EntryVerification&) const = default;
};

struct VerificationState {
  std::string baseline;  // the baseline's identity text
  BaselineSource source;  // the root identity the state was made for
  std::vector<EntryVerification> items;  // one per baseline entry, in entry order
  uint64_t cycle = 0;
  // Entry indexes still to verify in this cycle: a cycle starts with every
  // index in descending order and removes each verified one, normally from
  // the end.
  std::vector<uint64_t> pending;
  bool operator==(const VerificationState&) const = default;
};

// The state a missing file stands for: one empty item per entry, cycle 0,
// nothing pending.
VerificationState fresh_verification_state(std::string baseline_identity, BaselineSource source,
                                           size_t entry_count);

// Against its baseline (given by identity text and entry count): "Verification
// state belongs to another baseline" (other identity or item count),
// "Invalid pending verification scope" (an index out of range or repeated),
// "Invalid integrity timestamp" (an item's times). Source and cycle are
// not checked.
Status validate_verification_state(const VerificationState& state, std::string_view baseline_identity,
                                   size_t entry_count);

// Updates items[index] from `record`: last_checked and last_status always;
// a Match sets last_success to the observation's time (absent without one)
// and clears changed_evidence; a Changed keeps its observation as
// changed_evidence. `index` must lie inside `items` (stops the program
// otherwise): take it from a validated pending list.
void apply_record_to_state(std::span<EntryVerification> items, size_t index, const VerificationRecord& record);

// The pending indexes as a set, for membership tests during a cycle.
absl::flat_hash_set<uint64_t> pending_set(const VerificationState& state);

}  // namespace qv
