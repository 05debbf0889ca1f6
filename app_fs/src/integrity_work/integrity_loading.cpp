#include "app_fs/integrity_work/integrity_loading.hpp"

#include "fssnap/content/integrity/baseline_attachments.hpp"
#include "fssnap/content/integrity/baseline_source.hpp"
#include "fssnap/content/integrity/integrity_document.hpp"
#include "fssnap/content/integrity/integrity_identity.hpp"
#include "fssnap/content/integrity/integrity_store.hpp"
#include "fssnap/content/integrity/verification_state_file.hpp"

namespace qv {

Result<LoadedRoot> load_integrity_root(std::string_view store, RootAttachment attachment) {
  Result<Baseline> baseline = read_baseline(store, attachment.baseline);
  if (!baseline) return fail(std::move(baseline.error()));
  const BaselineSource audit_root =
      attachment.current_source ? *attachment.current_source : path_source_identity(attachment.root_path);
  Result<VerificationState> state = read_verification_state(store, *baseline, audit_root);
  if (!state) return fail(std::move(state.error()));
  Result<std::string> pair = derive_integrity_identity(attachment.baseline, audit_root);
  if (!pair) return fail(std::move(pair.error()));

  std::shared_ptr<const Report> report;
  Result<std::string> latest = read_integrity_document<std::string>(latest_path(store, *pair));
  if (!latest && latest.error().kind() != ErrorKind::not_found) return fail(std::move(latest.error()));
  if (latest) {
    // Checked before it names a file.
    if (Status shape = check_identity_text(*latest); !shape) return fail(std::move(shape.error()));
    Result<Report> read = read_integrity_document<Report>(report_path(store, *latest));
    if (!read) return fail(std::move(read.error()));
    if (Status valid = validate_report(*read); !valid) return fail(std::move(valid.error()));
    Result<std::string> its_pair = derive_integrity_identity(read->baseline, read->source);
    if (read->baseline != attachment.baseline || !its_pair || *its_pair != *pair)
      return fail(std::string(report_of_another_root));
    report = std::make_shared<const Report>(std::move(*read));
  }
  auto shared = std::make_shared<const Baseline>(std::move(*baseline));
  auto view = std::make_shared<const IntegrityView>(build_integrity_view(shared, std::move(*state), std::move(report)));
  return LoadedRoot{std::move(attachment), std::move(view)};
}

Result<std::vector<LoadedRoot>> load_integrity_roots(std::string_view store) {
  Result<std::vector<RootAttachment>> attachments = read_root_attachments(store);
  if (!attachments) return fail(std::move(attachments.error()));
  std::vector<LoadedRoot> loaded;
  for (RootAttachment& a : *attachments) {
    Result<LoadedRoot> one = load_integrity_root(store, std::move(a));
    if (!one) return fail(std::move(one.error()));
    loaded.push_back(std::move(*one));
  }
  return loaded;
}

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
  for (const ReattachCandidate& c : candidates) {
    const bool folder = c.view->baseline->directory;
    Result<BaselineSource> described = baseline_source_for_root(selected, folder);
    if (!described || !c.match.same_source(*described, folder)) continue;
    const bool changed = !described->same_source(c.view->baseline->source, folder);
    RootAttachment moved{selected, c.view->state.baseline, changed, *described};
    if (Status attached = attach_baseline(store, moved, c.root_path); !attached)
      return fail(std::move(attached.error()));
    // The view follows the root, rebuilt from the state kept for its identity.
    Result<LoadedRoot> reloaded = load_integrity_root(store, std::move(moved));
    if (!reloaded) return fail(std::move(reloaded.error()));
    return std::optional(Reattached{c.root_path, selected, std::move(*described), std::move(reloaded->view)});
  }
  return std::optional<Reattached>{};
}

}  // namespace qv
