#pragma once
// The lines of the integrity window's report list: one per record of a
// root's latest report, its outcome label and stream, and a hover text
// with the expected digest, the observed digest and the message. Built
// only for the rows in view, so a report of any length costs the same per
// frame. Interface thread (message lookups).

#include <cstddef>
#include <string>
#include <string_view>

#include "app_fs/integrity_work/integrity_view.hpp"
#include "fssnap/content/integrity/audit_report.hpp"

namespace qv {

struct IntegrityReportRow {
  std::string text;   // "{label} · {stream}"
  std::string hover;  // "{expected digest}\n{observed digest}\n{message}", each empty when absent
};

// The message id of an outcome's label.
std::string_view integrity_outcome_label_id(VerificationStatus status);

// The row of record `index`; an index beyond the records stops the program.
IntegrityReportRow integrity_report_row(const Report& report, size_t index);

// "{expected} expected · {verified} verified · …" of the totals
// ("integrity-coverage").
std::string integrity_coverage_text(const FolderIntegrity& totals);

}  // namespace qv
