/*
 * Checks the values of an audit report and stops at the first one that breaks a rule, so a single
 * bad path, time or record rejects the whole report, while empty issue and record lists pass.
 */
#include "fssnap/content/integrity/audit_report.hpp"

#include "fssnap/content/integrity/integrity_identity.hpp"

namespace qv {

Status validate_report(const Report& r) {
  if (r.version != 1 || !is_identity_text(r.baseline))
    return fail("Invalid audit report version or baseline identity");
  if (!check_stored_path(r.audited_root)) return fail("Invalid baseline path component");
  if (!valid_content_time(r.started_at) || !valid_content_time(r.finished_at))
    return fail("Invalid integrity timestamp");
  for (const BaselineIssue& issue : r.issues)
    if (!check_stored_path(issue.path)) return fail("Invalid baseline path component");
  for (const VerificationRecord& record : r.records)
    if (auto valid = validate_verification_record(record); !valid) return valid;
  return {};
}

}  // namespace qv
