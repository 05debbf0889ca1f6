#pragma once
// The content evidence and native identity of one file as integrity
// documents keep them. A stored ContentObservation holds its digest kind
// (only BLAKE3-256), digest, logical size, the three optional times and its
// freshness (current, or stale); the in-memory source identity digest is
// not stored, so a decoded observation never has one. NativeSource is
// stored whole. Encodings: payload_codec.hpp.

#include <optional>

#include "fstree/content_observation.hpp"
#include "fstree/native_source.hpp"

namespace qv {

// Stored variant index of the digest kind (the only one).
enum class ContentDigestKind : uint8_t { Blake3 = 0 };

// The evidence as a document keeps it: `observation` without its source
// identity digest. Build records from fresh evidence through this, so that
// a record equals its own decoded copy (the jobs compare evidence by
// equality).
ContentObservation stored_observation(ContentObservation observation);
std::optional<ContentObservation> stored_observation(std::optional<ContentObservation> observation);

// nanos at most 999'999'999.
inline bool valid_content_time(const ContentTime& t) { return t.nanos <= 999'999'999u; }
inline bool valid_content_time(const std::optional<ContentTime>& t) { return !t || valid_content_time(*t); }

// Whether the observation's mtime, change_time and observed_at (those
// present) are valid times. The record validations refuse evidence that is
// not with "Invalid integrity timestamp".
bool observation_times_valid(const ContentObservation& observation);

}  // namespace qv
