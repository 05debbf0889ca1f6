#pragma once
// The identity of a sidebar location: its path as text and the id of the
// volume that holds it. Two keys are equal when their paths are the same
// path (same_path: "/data/" is "/data", "/Data" is another) and their
// volume ids are both absent or both present and byte-equal. The hash
// agrees with that equality (the path is hashed component by component).
//
// Pure functions; any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fstree/drive_info.hpp"

namespace qv {

struct Session;

struct LocationKey {
  std::string path;                      // text: ill-formed UTF-8 replaced by U+FFFD
  std::optional<std::string> volume_id;  // the volume holding the location, when known

  bool operator==(const LocationKey& other) const;
};

struct LocationKeyHash {
  size_t operator()(const LocationKey& key) const;
};

// The key of `path` (made text) with `volume_id` as given.
LocationKey make_location_key(std::string_view path, std::optional<std::string> volume_id);

// The drive of `drives` whose mount path holds `path` by whole components
// with the most components; of equally deep ones the later in the list.
// None when no drive holds it.
const DriveInfo* deepest_holding_drive(const std::vector<DriveInfo>& drives, std::string_view path);

// The key of `path` with the volume id of its deepest holding drive (none
// when no drive holds it or that drive has none).
LocationKey location_key_for_path(std::string_view path, const std::vector<DriveInfo>& drives);

// A copy of the first favourite key whose path is `path`; else
// location_key_for_path.
LocationKey resolve_location_key(std::string_view path, const std::vector<LocationKey>& favorite_keys,
                                 const std::vector<DriveInfo>& drives);

// Whether the last component of `path`, read as a file name, has the
// extension "fssz" in any ASCII case ("a.FSSZ" has, ".fssz" and ".." have
// no extension).
bool has_snapshot_file_extension(std::string_view path);

// The source paths of the open snapshots in the Session's order, except
// loaded snapshot files (has_snapshot_file_extension): the scanned folders.
// Empty without open snapshots.
std::vector<std::string> open_location_paths(const Session& session);

}  // namespace qv
