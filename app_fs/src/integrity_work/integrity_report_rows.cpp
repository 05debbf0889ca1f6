/*
 * Turns verification results into display texts: a message id for a status, a row for one report
 * record and a coverage line for a folder's totals. The functions keep no state.
 */
#include "app_fs/integrity_work/integrity_report_rows.hpp"

#include "fssnap/content/blake3_hasher.hpp"
#include "l10n/messages.hpp"

namespace qv {

// The switch has no default, so a compiler can warn when a new status lacks a label; a value
// outside the enumeration ends in fatal.
std::string_view integrity_outcome_label_id(VerificationStatus status) {
  switch (status) {
    case VerificationStatus::Match:
      return "integrity-match";
    case VerificationStatus::Changed:
      return "integrity-changed";
    case VerificationStatus::New:
      return "integrity-new";
    case VerificationStatus::Missing:
      return "integrity-missing";
    case VerificationStatus::Unavailable:
      return "integrity-unavailable";
    case VerificationStatus::Unstable:
      return "integrity-unstable";
    case VerificationStatus::Excluded:
      return "content-excluded";
  }
  fatal("unknown verification status");
}

IntegrityReportRow integrity_report_row(const Report& report, size_t index) {
  if (index >= report.records.size()) fatal("report row index out of range");
  const VerificationRecord& r = report.records[index];
  IntegrityReportRow row;
  row.text = l10n::tr(integrity_outcome_label_id(r.status)) + " · " + stream_text(r.stream);
  // Both line breaks stay even when a part is absent: expected digest D, no observation and note N
  // give D, an empty line, then N.
  row.hover = (r.expected ? digest_hex(r.expected->digest) : std::string()) + "\n" +
              (r.observed ? digest_hex(r.observed->digest) : std::string()) + "\n" + r.note.value_or("");
  return row;
}

// Unstable streams are counted under "unavailable", as build_integrity_view adds them there.
std::string integrity_coverage_text(const FolderIntegrity& totals) {
  return l10n::tr("integrity-coverage", {{"baseline", totals.expected},
                                         {"changed", totals.changed},
                                         {"excluded", totals.excluded},
                                         {"missing", totals.missing},
                                         {"unavailable", totals.unavailable},
                                         {"verified", totals.verified}});
}

}  // namespace qv
