#pragma once
// The verification state of a pair of baseline and root identity, stored
// as the document states/{J}.fhs (J = derive_integrity_identity(B, source):
// it follows the root's device, inode and scheme, not its path). Written
// only by the verification that holds the pair's journal; readers see a
// whole document. Any thread.

#include <string_view>

#include "fssnap/content/integrity/baseline.hpp"
#include "fssnap/content/integrity/baseline_source.hpp"
#include "fssnap/content/integrity/verification_state.hpp"
#include "fsutils/error.hpp"

namespace qv {

// The state of `baseline` for the root identity `source`, validated against
// the baseline on every read: "Verification state belongs to another
// baseline" (other identity or item count), "Invalid pending verification
// scope", "Invalid integrity timestamp", "Verification state belongs to
// another source" (its own baseline and source derive another J), or the
// document errors. No file (or no folder "states") gives the fresh state;
// a damaged or foreign file is never replaced silently.
Result<VerificationState> read_verification_state(std::string_view store, const Baseline& baseline,
                                                  const BaselineSource& source);

// Writes `state` as states/{J}.fhs of its own baseline and source,
// replacing the previous one. "Invalid integrity document identity" when
// its baseline is not an identity text; the document write's errors.
Status write_verification_state(std::string_view store, const VerificationState& state);

}  // namespace qv
