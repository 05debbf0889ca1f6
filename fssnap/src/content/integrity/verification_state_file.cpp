/*
 * Loads and saves verification states as documents in a store, at a path derived from the
 * baseline's identity and its source together. A state that was not stored yet is replaced by a
 * fresh one, and a stored one has to fit the baseline before it is returned.
 */
#include "fssnap/content/integrity/verification_state_file.hpp"

#include "fssnap/content/integrity/integrity_document.hpp"
#include "fssnap/content/integrity/integrity_identity.hpp"
#include "fssnap/content/integrity/integrity_store.hpp"

namespace qv {

Result<VerificationState> read_verification_state(std::string_view store, const Baseline& baseline,
                                                  const BaselineSource& source) {
  std::string identity = baseline_identity(baseline);
  auto derived = derive_integrity_identity(identity, source);
  if (!derived) return fail(std::move(derived.error()));
  auto state = read_integrity_document<VerificationState>(state_path(store, *derived));
  if (!state) {
    // Only a missing document counts as a first verification; other read errors go to the caller,
    // so that a state that could not be read is not taken for an empty one.
    if (state.error().has_kind(ErrorKind::not_found))
      return fresh_verification_state(std::move(identity), source, baseline.entries.size());
    return state;
  }
  if (auto valid = validate_verification_state(*state, identity, baseline.entries.size()); !valid)
    return fail(std::move(valid.error()));
  // The state's own baseline and source must lead back to the path it was read from; this refuses
  // a document stored under another source's path.
  auto own = derive_integrity_identity(state->baseline, state->source);
  if (!own || *own != *derived) return fail("Verification state belongs to another source");
  return state;
}

Status write_verification_state(std::string_view store, const VerificationState& state) {
  auto derived = derive_integrity_identity(state.baseline, state.source);
  if (!derived) return fail(std::move(derived.error()));
  return write_integrity_document(state_path(store, *derived), state);
}

}  // namespace qv
