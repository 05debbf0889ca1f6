/*
 * Attaches a newly created baseline to a root path, after retaining the document again and
 * checking that its identity is the expected one.
 */
#include "app_fs/integrity_work/creation_attachment.hpp"

#include "fssnap/content/integrity/baseline_attachments.hpp"
#include "fssnap/content/integrity/baseline_source.hpp"
#include "fssnap/content/integrity/integrity_store.hpp"
#include "integrity_file_error.hpp"

namespace qv {

Result<RootAttachment> attach_created_baseline(const std::string& store, const std::string& identity,
                                               const Baseline& baseline, const std::string& root_path) {
  Result<std::string> retained = retain_integrity_document(store, baseline);
  if (!retained) return fail(at_path(std::move(retained.error()), store + "/baselines"));
  if (*retained != identity) fatal("attached baseline differs from the one created");
  // Starts as changed and without a current source. Only a root that can be described and matches
  // the baseline's source clears this, so a failed lookup still yields an attachment.
  RootAttachment attachment{root_path, identity, true, std::nullopt};
  if (Result<BaselineSource> described = baseline_source_for_root(root_path, baseline.directory);
      described && described->same_source(baseline.source, baseline.directory)) {
    attachment.current_source = std::move(*described);
    attachment.identity_changed = false;
  }
  if (Status attached = attach_baseline(store, attachment); !attached) return fail(std::move(attached.error()));
  return attachment;
}

}  // namespace qv
