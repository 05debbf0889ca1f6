#pragma once
// Encoding and decoding of the whole payloads stored in the integrity
// store, field by field in the stored order (byte rules in
// payload_encoder.hpp):
//
//   Baseline                        baselines/{B}.fhb; creation intents
//   Report                          reports/{R}.fhr
//   VerificationState               states/{J}.fhs
//   VerificationRecord              each record of a journal
//   std::vector<RootAttachment>     roots.fhi
//   std::string                     a text document (latest pointers, intents' identities)
//
// T below is one of these types. Encoding cannot fail. Decoding checks the
// byte rules only and refuses bytes left after the record; each record's
// own validation is separate (validate_baseline and friends). A decoded
// observation has no source identity. Pure; any thread.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fssnap/content/integrity/audit_report.hpp"
#include "fssnap/content/integrity/baseline.hpp"
#include "fssnap/content/integrity/root_attachment.hpp"
#include "fssnap/content/integrity/verification_record.hpp"
#include "fssnap/content/integrity/verification_state.hpp"
#include "fsutils/error.hpp"

namespace qv {

// The payload bytes, in a buffer reserved once after a size pass.
template <class T>
std::vector<uint8_t> encode_payload(const T& value);

// The payload's length without producing it.
template <class T>
uint64_t encoded_payload_size(const T& value);

// BLAKE3-256 of the payload, streamed into the hasher (no payload in memory).
template <class T>
ContentDigest payload_digest(const T& value);

// The value, or the first decoding error (payload_decoder.hpp lists them).
template <class T>
Result<T> decode_payload(std::span<const uint8_t> payload);

#define QV_INTEGRITY_PAYLOAD(T)                                                  \
  extern template std::vector<uint8_t> encode_payload<T>(const T&);             \
  extern template uint64_t encoded_payload_size<T>(const T&);                   \
  extern template ContentDigest payload_digest<T>(const T&);                    \
  extern template Result<T> decode_payload<T>(std::span<const uint8_t>);
QV_INTEGRITY_PAYLOAD(Baseline)
QV_INTEGRITY_PAYLOAD(Report)
QV_INTEGRITY_PAYLOAD(VerificationState)
QV_INTEGRITY_PAYLOAD(VerificationRecord)
QV_INTEGRITY_PAYLOAD(std::vector<RootAttachment>)
QV_INTEGRITY_PAYLOAD(std::string)
#undef QV_INTEGRITY_PAYLOAD

}  // namespace qv
