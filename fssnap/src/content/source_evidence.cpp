/*
 * Decides whether evidence gathered earlier still holds for a file, by comparing recorded source
 * metadata with the file as it is now instead of reading its content again.
 */
#include "fssnap/content/source_evidence.hpp"

#include "fssnap/native_source.hpp"

namespace qv {

std::optional<SourceEvidence> reuse_current_observation(const std::string& path,
                                                        const std::optional<ContentObservation>& existing,
                                                        const std::optional<NativeSource>& recorded,
                                                        std::optional<uint64_t> member_index) {
  if (!existing) return std::nullopt;
  auto current = stat_native_source(path);
  if (!current) return std::nullopt;
  // For a plain file the observation itself is matched with both sources. An archive member's
  // observation describes the member, so here the recorded and current source of the file at the
  // path must be equal and the observation not stale.
  if (!member_index) {
    if (!existing->matches_source(recorded, *current)) return std::nullopt;
  } else if (existing->stale || !recorded || !(*recorded == *current)) {
    return std::nullopt;
  }
  return SourceEvidence{*existing, *current, member_index.has_value(), member_index.value_or(0), path};
}

// The file is opened just for the comparison and closed on return. The copy takes the given path,
// which may differ from the one in the evidence.
ContentResult<SourceEvidence> reopen_unchanged_source(const SourceEvidence& evidence, const std::string& path) {
  if (evidence.archive_member) return std::unexpected(ContentReadError::unsupported());
  auto opened = open_native_source(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (!(opened->source() == evidence.source)) return std::unexpected(ContentReadError::unstable());
  SourceEvidence copy = evidence;
  copy.archive_member = false;
  copy.path = path;
  return copy;
}

}  // namespace qv
