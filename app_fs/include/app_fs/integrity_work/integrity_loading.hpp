#pragma once
// Loading the integrity store's results without reading file contents:
// every attached root with its baseline, verification state and latest
// report as an IntegrityView; and re-attaching a root that was moved or
// mounted elsewhere, so that its baseline, journal and state follow it.
//
// Threads: both run on a thread of their own (the window) or the
// caller's (qvtool) and touch only the store and the values given.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_fs/integrity_work/integrity_view.hpp"
#include "fssnap/content/integrity/root_attachment.hpp"
#include "fsutils/error.hpp"

namespace qv {

inline constexpr std::string_view report_of_another_root = "Audit report belongs to another baseline or source";

struct LoadedRoot {
  RootAttachment attachment;
  std::shared_ptr<const IntegrityView> view;
  // One line per store file of this root that could not be used:
  // "{path}: {error}; not used".
  std::vector<std::string> unused;
};

// Every attachment in file order with its view. The first failure fails
// the whole load, named by its file ("{path}: {error}"): the attachment
// list's errors and a baseline's. A root's state, latest record or latest
// report that cannot be used does not stop it (a verification of the root
// sets the state and the latest record aside and writes fresh ones): the
// root loads with a fresh state or without a report, and LoadedRoot::unused
// says why: the document's errors ("Unsupported integrity document
// version", "Not a regular file", "Verification state belongs to another
// baseline" …); "Invalid integrity document identity" for a latest record
// whose text is not an identity; the report's validation error; and
// report_of_another_root when the latest report names another baseline or
// root identity. A root without a latest record loads without a report.
Result<std::vector<LoadedRoot>> load_integrity_roots(std::string_view store);

// The state and latest report of one attachment (the audit root is its
// recorded root, else path_source_identity of its path), as the load
// reads them.
Result<LoadedRoot> load_integrity_root(std::string_view store, RootAttachment attachment);

// The verification state of the pair, or a fresh one when the stored one
// cannot be read, with a line appended to `unused` naming it (the state
// stays where it is). Error: only an audit root without an identity.
Result<VerificationState> read_state_or_fresh(std::string_view store, const Baseline& baseline,
                                              const BaselineSource& audit_root, std::vector<std::string>& unused);

struct ReattachCandidate {
  std::string root_path;
  std::shared_ptr<const IntegrityView> view;
  BaselineSource match;  // the root's recorded identity, else its baseline's
};

struct Reattached {
  std::string old_root;
  std::string new_root;
  BaselineSource described;  // the new root's identity, now recorded
  std::shared_ptr<const IntegrityView> view;
};

// The candidates of the loaded roots.
std::vector<ReattachCandidate> reattach_candidates(std::span<const LoadedRoot> loaded);

// The first candidate whose identity the root at `selected` now has
// (same_source, strict for folders) has its baseline attached to
// `selected` in place of its old path, and its view is loaded again under
// the new attachment. None when no candidate matches (a root that cannot
// be described matches none). Errors: attach_baseline's, the load's.
Result<std::optional<Reattached>> reattach_moved_root(std::string_view store,
                                                      std::span<const ReattachCandidate> candidates,
                                                      const std::string& selected);

}  // namespace qv
