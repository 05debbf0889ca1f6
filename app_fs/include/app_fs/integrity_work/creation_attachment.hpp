#pragma once
// The step after a complete baseline creation: the baseline becomes the
// accepted baseline of its root in the store's attachment list. Runs on a
// thread of its own (the window) or the caller's (qvtool); touches only
// the store.

#include <optional>
#include <string>

#include "fssnap/content/integrity/baseline.hpp"
#include "fssnap/content/integrity/root_attachment.hpp"
#include "fsutils/error.hpp"

namespace qv {

// Describes the root again and attaches the baseline to `root_path`. The
// attachment records the described root only when it is the baseline's
// source (same_source, strict for a folder); a root that cannot be
// described, or is another one now, is recorded without it and marked
// identity_changed, and its state and view then use path_source_identity.
// Errors: the baseline's retain error (it must be stored already, with the
// same bytes); attach_baseline's ("Baseline attachments are being updated
// by another process" …). Returns the attachment written.
Result<RootAttachment> attach_created_baseline(const std::string& store, const std::string& identity,
                                               const Baseline& baseline, const std::string& root_path);

}  // namespace qv
