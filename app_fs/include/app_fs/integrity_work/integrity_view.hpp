#pragma once
// IntegrityView: what the integrity window, the report table and the node
// lines show of one root: its baseline, its verification state, its latest
// report, and per relative path the totals of every baseline stream at or
// below it and the detail text of the stream there. Immutable once built
// and shared by reference count; a newer result replaces a view whole.
//
// Relative paths compare component by component: keys are stored in the
// form integrity_path_key gives, and lookups take any form.
//
// build_integrity_view is pure and runs on any thread (a job's for its own
// result, the interface thread for a verification's).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <absl/container/flat_hash_map.h>

#include "fssnap/content/integrity/audit_report.hpp"
#include "fssnap/content/integrity/baseline.hpp"
#include "fssnap/content/integrity/verification_state.hpp"

namespace qv {

// The totals of the baseline streams at or below one path.
struct FolderIntegrity {
  std::optional<int64_t> oldest_success;  // smallest last_success seconds among them
  uint64_t expected = 0;                  // entries with evidence
  uint64_t verified = 0;                  // last outcome Match
  uint64_t changed = 0;                   // holding a Changed observation, or last Changed
  uint64_t missing = 0;                   // last outcome Missing
  uint64_t unavailable = 0;               // last outcome Unavailable or Unstable
  uint64_t excluded = 0;                  // excluded entries
  bool operator==(const FolderIntegrity&) const = default;
};

struct IntegrityView {
  VerificationState state;
  std::shared_ptr<const Baseline> baseline;
  absl::flat_hash_map<std::string, FolderIntegrity> folders;  // by integrity_path_key; "" is the root
  absl::flat_hash_map<std::string, std::string> details;      // by integrity_path_key
  std::shared_ptr<const Report> report;                       // the latest, or none

  // The totals at `relative` (any separators), or null when no stream lies there.
  const FolderIntegrity* folder(std::string_view relative) const;
  // The detail text of the stream at `relative`, or null.
  const std::string* detail(std::string_view relative) const;
};

// `relative` as a key: its components joined with "/", empty ones dropped.
std::string integrity_path_key(std::string_view relative);

// The relative path text of a stream: its local path (a member's archive
// path, then the member name's components), each component as its
// component_text; stream_text when the path has no local form.
std::string integrity_stream_key(const StreamPath& stream);

// One pass over the entries (a state with fewer items than entries counts
// the rest as never verified). Details: the expected digest, the Changed
// observation's digest, the report record's observed digest when it is
// not that observation, each followed by a line feed, and the record's
// message last; the first entry at a path keeps its detail.
IntegrityView build_integrity_view(std::shared_ptr<const Baseline> baseline, VerificationState state,
                                   std::shared_ptr<const Report> report);

}  // namespace qv
