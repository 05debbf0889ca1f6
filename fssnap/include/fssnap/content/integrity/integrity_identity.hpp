#pragma once
// The 64-character identities that name the files of the integrity store:
// the lowercase hexadecimal form of a BLAKE3-256 digest (plain hash mode)
// of exactly the payload encodings of the listed values.
//
//   baseline identity B   the whole Baseline payload
//   report identity R     the whole Report payload
//   creation identity C   volume_id, object_id (each as a byte string)
//   derived identity J    the text B, then the source's volume_id,
//                         object_id and scheme (not its root path: J stays
//                         when the root is moved on its volume)
//
// B is also the digest in the baseline's own document record. Identities
// compare byte for byte: an upper-case text passes the shape check but
// never equals one computed here. Pure; any thread.

#include <string>
#include <string_view>

#include "fssnap/content/integrity/audit_report.hpp"
#include "fssnap/content/integrity/baseline.hpp"
#include "fssnap/content/integrity/baseline_source.hpp"
#include "fsutils/error.hpp"

namespace qv {

// Exactly 64 bytes of 0-9, a-f, A-F.
bool is_identity_text(std::string_view text);
// As is_identity_text; else "Invalid integrity document identity". Every
// identity read from outside is checked so before a file name is built
// from it.
Status check_identity_text(std::string_view text);

// Streams the encoding into the hasher; the payload is never built.
std::string baseline_identity(const Baseline& baseline);
std::string report_identity(const Report& report);
std::string creation_identity(std::string_view volume_id, std::string_view object_id);
// "Invalid integrity document identity" unless `baseline_identity` has the shape above.
Result<std::string> derive_integrity_identity(std::string_view baseline_identity, const BaselineSource& source);

}  // namespace qv
