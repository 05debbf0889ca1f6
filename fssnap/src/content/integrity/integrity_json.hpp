#pragma once
// The JSON form of the integrity records for diagnostic listings: no
// spaces; objects with the stored field names in stored order; integers in
// decimal; absent values null; texts as strings; byte strings and fixed
// byte arrays as lowercase hexadecimal strings; times as [seconds,nanos];
// enumerations by variant name.

#include <string>
#include <vector>

#include "fssnap/content/integrity/audit_report.hpp"
#include "fssnap/content/integrity/baseline.hpp"
#include "fssnap/content/integrity/root_attachment.hpp"
#include "fssnap/content/integrity/verification_record.hpp"
#include "fssnap/content/integrity/verification_state.hpp"

namespace qv::integrity_json {

std::string of(const Baseline& value);
std::string of(const Report& value);
std::string of(const VerificationState& value);
std::string of(const std::vector<RootAttachment>& value);
// {"identity":"…","records":[…],"torn_tail":offset or null}
std::string of_journal(const std::string& identity, const std::vector<VerificationRecord>& records,
                       std::optional<uint64_t> torn_tail);
std::string of_text(std::string_view text);

}  // namespace qv::integrity_json
