#pragma once
// ContentObservation: the content evidence of one file node, the BLAKE3-256
// digest of the file's whole content together with the version of the file
// it was taken from. Prefix samples, failures and unsupported files are
// states of a content job, never observations.
//
// A plain value; the snapshot keeps one per node (Snapshot::content_observation).

#include <optional>

#include "fstree/native_source.hpp"

namespace qv {

struct ContentObservation {
  SourceStamp stamp;                      // the file version the digest was taken from
  std::optional<ContentTime> observed_at;  // time of the read, when recorded
  ContentDigest digest{};                 // of the whole logical content
  // content_source_identity of the file's NativeSource when the read knew it.
  std::optional<ContentDigest> source_identity;
  // Set when the evidence may no longer describe the file. Stale evidence
  // stays stored and shown but never counts as current.
  bool stale = false;

  // Every field, optional values equal when both absent or both present and equal.
  bool operator==(const ContentObservation&) const = default;

  // Whether the evidence counts as current (present and not stale).
  bool counts() const { return !stale; }

  // Whether this evidence is still valid for the file `current` was just
  // read from. `recorded` is the NativeSource bound to the node, if any:
  // with it the identities must be equal; without it the stored identity
  // digest must name `current`. Size, modification time (which both must
  // have) and change time must match as well.
  bool matches_source(const std::optional<NativeSource>& recorded, const NativeSource& current) const;
};

}  // namespace qv
