/*
 * Gives verification statuses their names and checks that a verification record is consistent in
 * its path, its times and its claim of a match.
 */
#include "fssnap/content/integrity/verification_record.hpp"

namespace qv {

std::string_view verification_status_name(VerificationStatus status) {
  switch (status) {
    case VerificationStatus::Match: return "Match";
    case VerificationStatus::Changed: return "Changed";
    case VerificationStatus::New: return "New";
    case VerificationStatus::Missing: return "Missing";
    case VerificationStatus::Unavailable: return "Unavailable";
    case VerificationStatus::Unstable: return "Unstable";
    case VerificationStatus::Excluded: return "Excluded";
  }
  return "?";
}

Status validate_verification_record(const VerificationRecord& r) {
  if (!check_stored_path(r.stream.path)) return fail("Invalid baseline path component");
  if (!valid_content_time(r.verified_at)) return fail("Invalid integrity timestamp");
  // Both observations are optional, but one that is present must have valid times.
  if ((r.expected && !observation_times_valid(*r.expected)) || (r.observed && !observation_times_valid(*r.observed)))
    return fail("Invalid integrity timestamp");
  // A Match claims equal content, so it needs both observations, with the same digest and the same
  // logical size. The other statuses are accepted with whatever observations they carry.
  if (r.status == VerificationStatus::Match &&
      (!r.expected || !r.observed || r.expected->digest != r.observed->digest ||
       r.expected->stamp.logical_size != r.observed->stamp.logical_size))
    return fail("Invalid successful verification record");
  return {};
}

}  // namespace qv
