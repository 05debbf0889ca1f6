#pragma once
// Report: the outcome of one audit of a root against its baseline. Stored
// immutably as reports/{R}.fhr (R the identity of its payload) and pointed
// at by latest/{J}.fhi.
//
// Plain values; validation is pure.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fssnap/content/integrity/baseline.hpp"
#include "fssnap/content/integrity/baseline_source.hpp"
#include "fssnap/content/integrity/verification_record.hpp"
#include "fsutils/error.hpp"

namespace qv {

struct Report {
  uint32_t version = 1;
  std::string baseline;     // the audited baseline's identity text
  StoredPath audited_root;  // the root's absolute path at audit time, without the leading "/"
  BaselineSource source;    // the root identity the audit belongs to
  std::optional<BaselineSource> current_source;  // as found during the audit, when determined
  bool source_mismatch = false;  // current identity not the same source as the baseline's, or unknown
  ContentTime started_at;
  ContentTime finished_at;  // equal to started_at until the report is complete
  bool incomplete = true;   // entries were still pending when written
  uint64_t read_bytes = 0;
  std::vector<BaselineIssue> issues;  // the baseline's, then this audit's listing issues
  std::vector<VerificationRecord> records;
  bool operator==(const Report&) const = default;
};

// Nothing, or the first of: "Invalid audit report version or baseline
// identity" (version not 1, or baseline not 64 hexadecimal digits of
// either case); "Invalid baseline path component" (audited root);
// "Invalid integrity timestamp" (started_at, finished_at); "Invalid
// baseline path component" (issue paths); each record's validation error.
// Whether the report belongs to a given baseline and root is the loader's
// question, not this one's.
Status validate_report(const Report& report);

}  // namespace qv
