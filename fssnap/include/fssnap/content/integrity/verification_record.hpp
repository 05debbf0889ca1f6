#pragma once
// VerificationRecord: the outcome of re-reading one stream of a baseline.
// The verification appends each record to its journal as soon as it is
// known and later copies them into the audit report.
//
// Plain values; validation is pure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fssnap/content/integrity/stored_evidence.hpp"
#include "fssnap/content/integrity/stored_path.hpp"
#include "fsutils/error.hpp"

namespace qv {

// Stored variant indexes; never renumber.
enum class VerificationStatus : uint8_t {
  Match = 0,
  Changed = 1,
  New = 2,
  Missing = 3,
  Unavailable = 4,
  Unstable = 5,
  Excluded = 6,
};
inline constexpr uint32_t verification_status_count = 7;

// "Match", "Changed", ... (diagnostic listings).
std::string_view verification_status_name(VerificationStatus status);

struct VerificationRecord {
  uint64_t cycle = 0;  // the state's cycle when the record was made
  StreamPath stream;
  std::optional<ContentObservation> expected;  // the baseline entry's, copied
  std::optional<ContentObservation> observed;  // the fresh read's, when it completed
  std::optional<NativeSource> native_source;   // the file's identity and stamp at the read
  // A record starts Unavailable, with nothing observed.
  VerificationStatus status = VerificationStatus::Unavailable;
  ContentTime verified_at;          // the read's observed_at, else when the record was made
  std::optional<std::string> note;  // the error or explanation
  // Expected evidence present, and the file's size and modification time
  // (presence and value) at the read equal to it.
  bool stamp_matches_expected = false;
  bool operator==(const VerificationRecord&) const = default;
};

// Nothing, or the first of: "Invalid baseline path component" (the
// stream's path), "Invalid integrity timestamp" (verified_at, then the
// times of expected and observed), "Invalid successful verification
// record" (a Match without both observations, or with different digests
// or sizes).
Status validate_verification_record(const VerificationRecord& record);

}  // namespace qv
