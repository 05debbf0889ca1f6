#pragma once
// What the integrity jobs' results change in the interface: the
// IntegrityState resource of the StateMap (busy flag, last error, window
// flag, the root identity recorded per root) and the render context's
// integrity_views. Each completion runs on the interface thread and does
// nothing but drop what it carries when it is no longer current.
//
// A failed completion changes neither the views nor the sources, so the
// root's previous results stay shown; its error text (message and causes)
// goes to last_error, which the integrity window shows.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_fs/integrity_work/baseline_creation_job.hpp"
#include "app_fs/integrity_work/integrity_loading.hpp"
#include "app_fs/integrity_work/integrity_view.hpp"
#include "app_fs/integrity_work/verification_job.hpp"
#include "fssnap/content/integrity/baseline_source.hpp"
#include "fsutils/error.hpp"
#include "fsutils/path_key.hpp"

namespace qv {

struct RenderContext;

// A StateMap resource; interface thread only.
struct IntegrityState {
  std::optional<std::string> loaded_store;        // the store whose attachments were loaded last
  std::optional<std::string> last_error;          // of the last failed integrity job
  std::optional<std::string> last_examined_root;  // last root looked at for re-attachment
  // The root identity recorded per root; none when its attachment records none.
  std::map<std::string, std::optional<BaselineSource>, PathOrder> sources;
  bool busy = false;  // an integrity job runs
  bool window_open = false;
};

// The integrity store folder: "integrity" in the portable snapshot folder
// when one is set, else in default_snapshot_dir(); none without either.
std::optional<std::string> integrity_store_path(const RenderContext& context);

// The view a verification result gives its root: its baseline, state and
// report. Any thread (the job's: a large report costs more than a frame).
std::shared_ptr<const IntegrityView> verified_root_view(VerifiedRoot verified);

// A verification's completion: busy ends; the view replaces the root's,
// or the error is shown.
void apply_verification_view(RenderContext& context, bool is_current, const std::string& root_path,
                             Result<std::shared_ptr<const IntegrityView>> result);

// The same with the view built here, on the interface thread.
void apply_verification_result(RenderContext& context, bool is_current, const std::string& root_path,
                               Result<VerifiedRoot> result);

// The load's completion: busy ends; each root's source and view are put in
// place, and the lines of files the load left unused (LoadedRoot::unused)
// become last_error, one a line, without opening the window; or the error
// is shown.
void apply_loaded_integrity_state(RenderContext& context, bool is_current, Result<std::vector<LoadedRoot>> result);

void apply_reattachment(RenderContext& context, bool is_current, Result<std::optional<Reattached>> result);

// The attachment step's result after a complete creation.
struct NewBaselineView {
  std::string root_path;
  std::shared_ptr<const IntegrityView> view;
  std::optional<BaselineSource> root;  // the recorded identity, or none
};
void apply_new_baseline_view(RenderContext& context, bool is_current, Result<NewBaselineView> result);

// What a creation hands its completion.
struct CreationPayload {
  std::string store;
  std::string root_path;
  Result<CreatedBaseline> result;
};

// What the attachment step after a complete creation is given.
struct AttachmentInput {
  std::string store;
  std::string identity;
  std::shared_ptr<const Baseline> baseline;
  std::string root_path;
};

// The creation's completion: a failure or an incomplete baseline ends the
// work with last_error set ("integrity-incomplete-baseline" for the
// latter; the partial baseline stays stored, unattached); a complete
// baseline returns the attachment to start on a thread of its own, busy
// staying set until its completion.
std::optional<AttachmentInput> baseline_creation_completion(RenderContext& context, bool is_current,
                                                            CreationPayload payload);

// The attachment step itself (a worker's body): attaches the baseline
// (attach_created_baseline), reads the root's verification state under the
// recorded identity, else path_source_identity, and builds the view
// without a report.
Result<NewBaselineView> attach_and_view_created_baseline(const AttachmentInput& input);

}  // namespace qv
