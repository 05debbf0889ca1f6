/*
 * Gives a location its identity, a path plus an optional volume id, so that one path on two
 * volumes makes two locations. The volume comes from the deepest drive holding the path, unless a
 * favourite at that path already settles the key.
 */
#include "app_fs/sidebar/location_key.hpp"

#include "app_fs/session/session.hpp"
#include "fsutils/path_key.hpp"
#include "fsutils/unicode.hpp"

namespace qv {

bool LocationKey::operator==(const LocationKey& other) const {
  return volume_id == other.volume_id && same_path(path, other.path);
}

size_t LocationKeyHash::operator()(const LocationKey& key) const {
  // Equality compares paths with same_path, so the hash must go by components as well; a hash of
  // the raw bytes could separate keys that are equal.
  uint64_t h = path_component_hash(key.path);
  if (key.volume_id) h ^= std::hash<std::string>{}(*key.volume_id) * 0x9E3779B97F4A7C15ull + 1;
  return static_cast<size_t>(h);
}

LocationKey make_location_key(std::string_view path, std::optional<std::string> volume_id) {
  return LocationKey{unicode::to_lossy(path), std::move(volume_id)};
}

const DriveInfo* deepest_holding_drive(const std::vector<DriveInfo>& drives, std::string_view path) {
  const DriveInfo* best = nullptr;
  size_t best_depth = 0;
  for (const DriveInfo& d : drives) {
    std::optional<size_t> depth = ancestor_depth(d.path, path);
    // At equal depth the later drive wins; the test for `best` lets a first match at depth 0
    // count.
    if (depth && (!best || *depth >= best_depth)) {
      best = &d;
      best_depth = *depth;
    }
  }
  return best;
}

LocationKey location_key_for_path(std::string_view path, const std::vector<DriveInfo>& drives) {
  const DriveInfo* drive = deepest_holding_drive(drives, path);
  return make_location_key(path, drive ? drive->volume_id : std::nullopt);
}

LocationKey resolve_location_key(std::string_view path, const std::vector<LocationKey>& favorite_keys,
                                 const std::vector<DriveInfo>& drives) {
  // Only the path is compared, and the first favourite that matches supplies its volume too.
  for (const LocationKey& k : favorite_keys)
    if (same_path(k.path, path)) return k;
  return location_key_for_path(path, drives);
}

bool has_snapshot_file_extension(std::string_view path) {
  std::vector<std::string_view> parts = path_components(path);
  if (parts.empty()) return false;
  std::string_view name = parts.back();
  if (name == "/" || name == "." || name == "..") return false;
  size_t dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension: "a.FSSZ" passes, ".fssz" does not.
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view ext = name.substr(dot + 1);
  if (ext.size() != 4) return false;
  const char* want = "fssz";
  for (size_t i = 0; i < 4; ++i) {
    char c = ext[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != want[i]) return false;
  }
  return true;
}

std::vector<std::string> open_location_paths(const Session& session) {
  std::vector<std::string> out;
  if (!session.snapshots) return out;
  for (const SnapshotCollection::Entry& e : session.snapshots->entries)
    if (!has_snapshot_file_extension(e.path)) out.push_back(e.path);
  return out;
}

}  // namespace qv
