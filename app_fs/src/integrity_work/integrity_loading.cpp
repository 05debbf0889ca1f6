/*
 * Builds an IntegrityView for each root attached in the store, and moves an attachment when a
 * selected path turns out to be a root already known. load_integrity_roots hands each attachment
 * to load_integrity_root, which joins the baseline, the verification state and the latest report.
 * The baseline is required and its failure ends the load, while an unreadable state or report only
 * adds a line to `unused` and is replaced by a fresh state or by no report. State and report are
 * found through the pair, an identity derived from the baseline and the audit root.
 */
#include "app_fs/integrity_work/integrity_loading.hpp"

#include "fssnap/content/integrity/baseline_attachments.hpp"
#include "fssnap/content/integrity/baseline_source.hpp"
#include "fssnap/content/integrity/integrity_document.hpp"
#include "fssnap/content/integrity/integrity_identity.hpp"
#include "fssnap/content/integrity/integrity_store.hpp"
#include "fssnap/content/integrity/verification_state_file.hpp"
#include "fsutils/unicode.hpp"
#include "integrity_file_error.hpp"

namespace qv {

namespace {

// Records that a file of the store is left unused, and why.
void leave_unused(std::vector<std::string>& unused, const std::string& path, const Error& why) {
  unused.push_back(unicode::to_lossy(path) + ": " + why.display() + "; not used");
}

// The latest report of the pair, when its latest record and the report it
// names can be read and belong to this baseline and audit root.
Result<std::shared_ptr<const Report>> latest_report(std::string_view store, const std::string& pair,
                                                    const std::string& baseline, std::vector<std::string>& unused) {
  const std::string latest_file = latest_path(store, pair);
  Result<std::string> latest = read_integrity_document<std::string>(latest_file);
  if (!latest) {
    // Before a first verification there is no latest record, so its absence leaves no line. Every
    // exit with null is a success: the caller goes on without a report.
    if (!latest.error().has_kind(ErrorKind::not_found)) leave_unused(unused, latest_file, latest.error());
    return nullptr;
  }
  // Checked before it names a file.
  if (Status shape = check_identity_text(*latest); !shape) {
    leave_unused(unused, latest_file, shape.error());
    return nullptr;
  }
  const std::string report_file = report_path(store, *latest);
  Result<Report> read = read_integrity_document<Report>(report_file);
  // A report that reads but does not validate becomes an error of `read`, so that all failures
  // share the one exit below.
  if (read)
    if (Status valid = validate_report(*read); !valid) read = fail(std::move(valid.error()));
  if (read) {
    // The pair is derived again from the report's own baseline and source. Without this a latest
    // record naming another root's report would show that root's results here.
    Result<std::string> its_pair = derive_integrity_identity(read->baseline, read->source);
    if (read->baseline != baseline || !its_pair || *its_pair != pair) read = fail(std::string(report_of_another_root));
  }
  if (!read) {
    leave_unused(unused, report_file, read.error());
    return nullptr;
  }
  return std::make_shared<const Report>(std::move(*read));
}

}  // namespace

// A state that cannot be read is answered with a fresh one, sized to the baseline's entries; only
// a pair that cannot be derived is an error. No file is moved here: Verification::set_aside does
// that during a run.
Result<VerificationState> read_state_or_fresh(std::string_view store, const Baseline& baseline,
                                              const BaselineSource& audit_root, std::vector<std::string>& unused) {
  Result<VerificationState> state = read_verification_state(store, baseline, audit_root);
  if (state) return state;
  const std::string identity = baseline_identity(baseline);
  Result<std::string> pair = derive_integrity_identity(identity, audit_root);
  if (!pair) return fail(std::move(pair.error()));
  leave_unused(unused, state_path(store, *pair), state.error());
  return fresh_verification_state(identity, audit_root, baseline.entries.size());
}

Result<LoadedRoot> load_integrity_root(std::string_view store, RootAttachment attachment) {
  Result<Baseline> baseline = read_baseline(store, attachment.baseline);
  if (!baseline) return fail(at_path(std::move(baseline.error()), baseline_path(store, attachment.baseline)));
  // The recorded source wins over an identity made from the path. attach_and_view_created_baseline
  // chooses alike; another choice would derive another pair and so look for other files.
  const BaselineSource audit_root =
      attachment.current_source ? *attachment.current_source : path_source_identity(attachment.root_path);
  std::vector<std::string> unused;
  Result<VerificationState> state = read_state_or_fresh(store, *baseline, audit_root, unused);
  if (!state) return fail(std::move(state.error()));
  Result<std::string> pair = derive_integrity_identity(attachment.baseline, audit_root);
  if (!pair) return fail(std::move(pair.error()));
  Result<std::shared_ptr<const Report>> report = latest_report(store, *pair, attachment.baseline, unused);
  if (!report) return fail(std::move(report.error()));
  // Shared ownership starts here, after the last use of the plain value, because the view keeps
  // the pointer.
  auto shared = std::make_shared<const Baseline>(std::move(*baseline));
  auto view =
      std::make_shared<const IntegrityView>(build_integrity_view(shared, std::move(*state), std::move(*report)));
  return LoadedRoot{std::move(attachment), std::move(view), std::move(unused)};
}

// One root that fails to load fails the whole call, and the roots loaded before it are dropped.
Result<std::vector<LoadedRoot>> load_integrity_roots(std::string_view store) {
  Result<std::vector<RootAttachment>> attachments = read_root_attachments(store);
  if (!attachments) return fail(at_path(std::move(attachments.error()), attachments_path(store)));
  std::vector<LoadedRoot> loaded;
  for (RootAttachment& a : *attachments) {
    Result<LoadedRoot> one = load_integrity_root(store, std::move(a));
    if (!one) return fail(std::move(one.error()));
    loaded.push_back(std::move(*one));
  }
  return loaded;
}

// A root is recognised by its recorded current source, or by its baseline's source when none is
// recorded.
std::vector<ReattachCandidate> reattach_candidates(std::span<const LoadedRoot> loaded) {
  std::vector<ReattachCandidate> out;
  for (const LoadedRoot& r : loaded)
    out.push_back({r.attachment.root_path, r.view,
                   r.attachment.current_source ? *r.attachment.current_source : r.view->baseline->source});
  return out;
}

Result<std::optional<Reattached>> reattach_moved_root(std::string_view store,
                                                      std::span<const ReattachCandidate> candidates,
                                                      const std::string& selected) {
  // The first match wins. A candidate is passed over, without an error, when the selected path
  // cannot be described as its kind, folder or file.
  for (const ReattachCandidate& c : candidates) {
    const bool folder = c.view->baseline->directory;
    Result<BaselineSource> described = baseline_source_for_root(selected, folder);
    if (!described || !c.match.same_source(*described, folder)) continue;
    // True when the match came through a recorded current source: with baseline source A and
    // recorded source B, selecting B gives true and selecting A's own root could not match.
    const bool changed = !described->same_source(c.view->baseline->source, folder);
    RootAttachment moved{selected, c.view->state.baseline, changed, *described};
    if (Status attached = attach_baseline(store, moved, c.root_path); !attached)
      return fail(std::move(attached.error()));
    // The view follows the root, rebuilt from the state kept for its identity.
    Result<LoadedRoot> reloaded = load_integrity_root(store, std::move(moved));
    if (!reloaded) return fail(std::move(reloaded.error()));
    return std::optional(Reattached{c.root_path, selected, std::move(*described), std::move(reloaded->view)});
  }
  // No match is a success without a value, which apply_reattachment takes as nothing to change.
  return std::optional<Reattached>{};
}

}  // namespace qv
