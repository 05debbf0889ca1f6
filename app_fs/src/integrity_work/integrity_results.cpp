/*
 * Brings the results of integrity jobs into the render context, where views and recorded sources
 * are kept by root path. The apply functions ignore a result that is no longer current; otherwise
 * they clear `busy` and then store the result or show its error. Creating a baseline takes two
 * steps: baseline_creation_completion checks the result and yields the input of
 * attach_and_view_created_baseline, which works on the store without the render context. Its view
 * then goes through apply_new_baseline_view, and `busy` stays set in between.
 */
#include "app_fs/integrity_work/integrity_results.hpp"

#include "app_fs/integrity_work/creation_attachment.hpp"
#include "app_fs/render_context.hpp"
#include "fssnap/content/integrity/verification_state_file.hpp"
#include "fsutils/snapshot_storage.hpp"
#include "l10n/messages.hpp"

namespace qv {
namespace {

IntegrityState& integrity_state(RenderContext& context) { return context.state.get_or_create<IntegrityState>(); }

// Replaces an earlier error and opens the window, so that the failure is seen.
void show_error(IntegrityState& state, std::string text) {
  state.last_error = std::move(text);
  state.window_open = true;
}

}  // namespace

// A portable folder takes precedence over the default one. With neither there is no store, and the
// result is empty.
std::optional<std::string> integrity_store_path(const RenderContext& context) {
  std::optional<std::filesystem::path> folder;
  if (context.portable_snapshot_folder)
    folder = std::filesystem::path(*context.portable_snapshot_folder);
  else
    folder = default_snapshot_dir();
  if (!folder) return std::nullopt;
  return (*folder / "integrity").string();
}

// The view takes the state and report straight from the finished run, so nothing is read back from
// the store.
std::shared_ptr<const IntegrityView> verified_root_view(VerifiedRoot verified) {
  auto report = std::make_shared<const Report>(std::move(verified.report));
  return std::make_shared<const IntegrityView>(
      build_integrity_view(std::move(verified.baseline), std::move(verified.state), std::move(report)));
}

// On failure the root's earlier view stays in place beside the error. A result that is not current
// leaves `busy` alone, since the flag may belong to a newer job.
void apply_verification_view(RenderContext& context, bool is_current, const std::string& root_path,
                             Result<std::shared_ptr<const IntegrityView>> result) {
  if (!is_current) return;
  IntegrityState& state = integrity_state(context);
  state.busy = false;
  if (!result) return show_error(state, result.error().display());
  context.integrity_views[root_path] = std::move(*result);
}

// Both branches end in apply_verification_view, which alone handles currency, `busy` and errors.
void apply_verification_result(RenderContext& context, bool is_current, const std::string& root_path,
                               Result<VerifiedRoot> result) {
  if (!result) return apply_verification_view(context, is_current, root_path, fail(std::move(result.error())));
  apply_verification_view(context, is_current, root_path, verified_root_view(std::move(*result)));
}

void apply_loaded_integrity_state(RenderContext& context, bool is_current, Result<std::vector<LoadedRoot>> result) {
  if (!is_current) return;
  IntegrityState& state = integrity_state(context);
  state.busy = false;
  if (!result) return show_error(state, result.error().display());
  std::string unused;
  // Entries are replaced root by root; a root absent from the result keeps the view and source it
  // had.
  for (LoadedRoot& root : *result) {
    state.sources[root.attachment.root_path] = root.attachment.current_source;
    context.integrity_views[root.attachment.root_path] = std::move(root.view);
    // Lines of all roots are joined with a break only between them: "a" from one root and "b" from
    // the next give two lines.
    for (const std::string& line : root.unused) unused += (unused.empty() ? "" : "\n") + line;
  }
  // Shown in the window without opening it: the roots did load.
  if (!unused.empty()) state.last_error = std::move(unused);
}

void apply_reattachment(RenderContext& context, bool is_current, Result<std::optional<Reattached>> result) {
  if (!is_current) return;
  IntegrityState& state = integrity_state(context);
  state.busy = false;
  if (!result) return show_error(state, result.error().display());
  // No candidate matched the selection, so views and sources stay as they are.
  if (!*result) return;
  Reattached& moved = **result;
  // Erased before the new entry is stored: when old and new path are equal, the other order would
  // delete the view just stored.
  context.integrity_views.erase(moved.old_root);
  context.integrity_views[moved.new_root] = std::move(moved.view);
  state.sources.erase(moved.old_root);
  state.sources[moved.new_root] = std::move(moved.described);
}

void apply_new_baseline_view(RenderContext& context, bool is_current, Result<NewBaselineView> result) {
  if (!is_current) return;
  IntegrityState& state = integrity_state(context);
  state.busy = false;
  if (!result) return show_error(state, result.error().display());
  context.integrity_views[result->root_path] = std::move(result->view);
  // May hold no value, when the attachment recorded no current source.
  state.sources[result->root_path] = std::move(result->root);
  state.window_open = true;
  state.last_error.reset();
}

// On success `busy` is left set, because the attachment step still follows; each failure clears
// it, as no further step will.
std::optional<AttachmentInput> baseline_creation_completion(RenderContext& context, bool is_current,
                                                            CreationPayload payload) {
  if (!is_current) return std::nullopt;
  IntegrityState& state = integrity_state(context);
  if (!payload.result) {
    state.busy = false;
    show_error(state, payload.result.error().display());
    return std::nullopt;
  }
  // An incomplete baseline is refused here, before it is attached to the root.
  if (!payload.result->complete) {
    state.busy = false;
    show_error(state, l10n::tr("integrity-incomplete-baseline"));
    return std::nullopt;
  }
  return AttachmentInput{std::move(payload.store), std::move(payload.result->identity),
                         std::make_shared<const Baseline>(std::move(payload.result->baseline)),
                         std::move(payload.root_path)};
}

Result<NewBaselineView> attach_and_view_created_baseline(const AttachmentInput& input) {
  // Attached first, because the audit root below depends on the source the attachment records.
  Result<RootAttachment> attached =
      attach_created_baseline(input.store, input.identity, *input.baseline, input.root_path);
  if (!attached) return fail(std::move(attached.error()));
  const BaselineSource audit_root =
      attached->current_source ? *attached->current_source : path_source_identity(input.root_path);
  std::vector<std::string> unused;  // a verification sets such a state aside and says so
  Result<VerificationState> state = read_state_or_fresh(input.store, *input.baseline, audit_root, unused);
  if (!state) return fail(std::move(state.error()));
  // The view starts without a report; none is looked up for a baseline just created.
  auto view = std::make_shared<const IntegrityView>(build_integrity_view(input.baseline, std::move(*state), nullptr));
  return NewBaselineView{input.root_path, std::move(view), std::move(attached->current_source)};
}

}  // namespace qv
