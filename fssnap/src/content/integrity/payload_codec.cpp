/*
 * Turns integrity records into payload bytes, a size or a digest, and payload bytes back into
 * records. The three encoding functions run the same record_codec::put over different sinks, so
 * they agree on the content byte for byte.
 */
#include "fssnap/content/integrity/payload_codec.hpp"

#include "record_codec.hpp"

namespace qv {

template <class T>
uint64_t encoded_payload_size(const T& value) {
  PayloadSizeSink sink;
  PayloadEncoder encoder(sink);
  record_codec::put(encoder, value);
  return sink.size;
}

template <class T>
std::vector<uint8_t> encode_payload(const T& value) {
  std::vector<uint8_t> out;
  // The record is encoded twice, first only to count, so the buffer is reserved at its final size.
  out.reserve(static_cast<size_t>(encoded_payload_size(value)));
  PayloadBufferSink sink{out};
  PayloadEncoder encoder(sink);
  record_codec::put(encoder, value);
  return out;
}

template <class T>
ContentDigest payload_digest(const T& value) {
  PayloadHashSink sink;
  PayloadEncoder encoder(sink);
  record_codec::put(encoder, value);
  return sink.digest();
}

template <class T>
Result<T> decode_payload(std::span<const uint8_t> payload) {
  PayloadDecoder decoder(payload);
  T value{};
  record_codec::get(decoder, value);
  // The value means nothing until finish() passes, since get() reports no errors itself.
  if (auto done = decoder.finish(); !done) return fail(std::move(done.error()));
  return value;
}

// The templates are defined only in this source file, so a type missing from this list fails to
// link elsewhere.
#define QV_INTEGRITY_PAYLOAD(T)                                        \
  template std::vector<uint8_t> encode_payload<T>(const T&);          \
  template uint64_t encoded_payload_size<T>(const T&);                \
  template ContentDigest payload_digest<T>(const T&);                 \
  template Result<T> decode_payload<T>(std::span<const uint8_t>);
QV_INTEGRITY_PAYLOAD(Baseline)
QV_INTEGRITY_PAYLOAD(Report)
QV_INTEGRITY_PAYLOAD(VerificationState)
QV_INTEGRITY_PAYLOAD(VerificationRecord)
QV_INTEGRITY_PAYLOAD(std::vector<RootAttachment>)
QV_INTEGRITY_PAYLOAD(std::string)
#undef QV_INTEGRITY_PAYLOAD

}  // namespace qv
