#pragma once
// SourceEvidence: a content observation together with the file it was
// confirmed against, and the two ways of obtaining evidence without reading
// the content: keeping a node's existing observation while its file is
// unchanged, and taking evidence already read through another path of the
// same file (a hard link) once that file is confirmed unchanged.
//
// Plain functions; callable from any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "fssnap/content/content_read_error.hpp"
#include "fstree/content_observation.hpp"

namespace qv {

struct SourceEvidence {
  ContentObservation observation;
  NativeSource source;  // the file version the observation was confirmed against
  bool archive_member = false;
  uint64_t member_index = 0;  // meaningful for archive members only
  std::string path;
};

// Evidence when the node's existing observation can be kept without
// reading: the file at `path` is the version the observation describes
// (ContentObservation::matches_source; for an archive member, the archive
// file equals its recorded source). None otherwise, also when the file
// cannot be inspected: the reader then meets that error itself.
std::optional<SourceEvidence> reuse_current_observation(const std::string& path,
                                                        const std::optional<ContentObservation>& existing,
                                                        const std::optional<NativeSource>& recorded,
                                                        std::optional<uint64_t> member_index);

// The evidence again, with `path`, when the file there is still the version
// of the evidence's source: its open error, Unstable when it changed,
// Unsupported for an archive member (never confirmed by reopening).
ContentResult<SourceEvidence> reopen_unchanged_source(const SourceEvidence& evidence, const std::string& path);

}  // namespace qv
