/*
 * Makes the hexadecimal identities that tie integrity documents to each other. A baseline or
 * report is named by the digest of its whole encoded payload, while the other identities feed
 * chosen fields through a PayloadEncoder into a hash sink, so the order of those calls is part of
 * the result.
 */
#include "fssnap/content/integrity/integrity_identity.hpp"

#include "fssnap/content/integrity/payload_codec.hpp"
#include "fssnap/content/integrity/payload_encoder.hpp"

namespace qv {

bool is_identity_text(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

Status check_identity_text(std::string_view text) {
  if (!is_identity_text(text)) return fail("Invalid integrity document identity");
  return {};
}

std::string baseline_identity(const Baseline& baseline) { return digest_hex(payload_digest(baseline)); }

std::string report_identity(const Report& report) { return digest_hex(payload_digest(report)); }

std::string creation_identity(std::string_view volume_id, std::string_view object_id) {
  PayloadHashSink sink;
  PayloadEncoder encoder(sink);
  encoder.bytes(volume_id);
  encoder.bytes(object_id);
  return digest_hex(sink.digest());
}

Result<std::string> derive_integrity_identity(std::string_view baseline_identity, const BaselineSource& source) {
  if (auto checked = check_identity_text(baseline_identity); !checked) return fail(std::move(checked.error()));
  PayloadHashSink sink;
  PayloadEncoder encoder(sink);
  // Hashed as the text given, so the same digits in another letter case derive another identity.
  encoder.bytes(baseline_identity);
  encoder.bytes(source.volume_id);
  encoder.bytes(source.object_id);
  // source.root is not fed in: the same volume and object reached by another path keep their
  // identity.
  encoder.varint(source.scheme);
  return digest_hex(sink.digest());
}

}  // namespace qv
