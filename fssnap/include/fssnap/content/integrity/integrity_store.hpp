#pragma once
// The integrity store: one folder (its location is the caller's) holding
//
//   baselines/{B}.fhb     one Baseline, immutable             retain / read_baseline
//   roots.fhi             the RootAttachment list              baseline_attachments.hpp
//   roots.lock            lock file of roots.fhi (empty)       baseline_attachments.hpp
//   work/{J}.fhj          verification journal                 integrity_journal.hpp
//   work/create-{C}.lock  lock of a running creation (empty)   the creation job
//   work/create-{C}.fhi   text document: the intent's identity the creation job
//   states/{J}.fhs        one VerificationState                verification_state_file.hpp
//   reports/{R}.fhr       one Report, immutable                retain / the loading job
//   latest/{J}.fhi        text document: R of the pair's latest report
//
// B, C, J, R are identities (integrity_identity.hpp). Folders are created
// on demand with mode 0777 before the umask; documents have mode 0600.
//
// The path functions are pure and take an identity already checked with
// check_identity_text: a text of another shape stops the program, so that
// nothing read from the store can name a file outside it. The other
// functions may run on any thread.

#include <string>
#include <string_view>

#include "fssnap/content/integrity/audit_report.hpp"
#include "fssnap/content/integrity/baseline.hpp"
#include "fsutils/error.hpp"

namespace qv {

std::string baseline_path(std::string_view store, std::string_view baseline_identity);
std::string journal_path(std::string_view store, std::string_view derived_identity);
std::string state_path(std::string_view store, std::string_view derived_identity);
std::string report_path(std::string_view store, std::string_view report_identity);
std::string latest_path(std::string_view store, std::string_view derived_identity);
std::string creation_intent_path(std::string_view store, std::string_view creation_identity);
std::string creation_lock_path(std::string_view store, std::string_view creation_identity);
std::string attachments_path(std::string_view store);
std::string attachments_lock_path(std::string_view store);

// The baseline stored under `identity`: "Invalid integrity document
// identity" for a text of another shape; the document errors (a missing
// file has kind not_found); its validation error; "Baseline version
// identity mismatch" when its identity is not `identity` byte for byte.
Result<Baseline> read_baseline(std::string_view store, std::string_view identity);

// The baseline document at `path` with read_baseline's checks after the
// identity text's: its document errors, its validation, its identity
// against `identity`.
Result<Baseline> read_baseline_file(const std::string& path, std::string_view identity);

// Validates `baseline` (nothing is written when that fails) and stores it
// as baselines/{B}.fhb without replacing anything (retain_document_at);
// returns B.
Result<std::string> retain_integrity_document(std::string_view store, const Baseline& baseline);
// Validates `report` and stores it as reports/{R}.fhr the same way; returns R.
Result<std::string> retain_integrity_document(std::string_view store, const Report& report);

}  // namespace qv
