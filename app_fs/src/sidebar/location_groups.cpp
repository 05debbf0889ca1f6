#include "app_fs/sidebar/location_groups.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "app_fs/sidebar/location_orderings.hpp"

namespace qv {
namespace {

// Snapshot files grouped by location, in first-seen order (the order of
// "the map's iteration"); removed groups stay as empty slots.
struct FileGroups {
  std::vector<LocationCandidate> groups;
  std::vector<bool> removed;
  std::unordered_map<LocationKey, size_t, LocationKeyHash> index;
  // Groups by path alone (volume ids not compared).
  std::unordered_map<std::string, std::vector<size_t>, SamePathHash, SamePathEqual> by_path;
};

bool has_drive_at(const std::vector<DriveInfo>& drives, std::string_view path) {
  for (const DriveInfo& d : drives)
    if (same_path(d.path, path)) return true;
  return false;
}

FileGroups group_files(const std::vector<DriveInfo>& drives, std::vector<SnapshotFileEntry> files) {
  FileGroups g;
  for (SnapshotFileEntry& e : files) {
    const std::optional<DriveInfo>& disk = e.metadata.disk_info;
    std::string_view key_path = e.is_drive_root && disk ? std::string_view(disk->path) : e.metadata.root_path;
    std::optional<std::string> volume;
    if (disk && disk->volume_id) {
      volume = disk->volume_id;
    } else if (const DriveInfo* d = deepest_holding_drive(drives, key_path)) {
      volume = d->volume_id;
    }
    LocationKey key = make_location_key(key_path, std::move(volume));
    auto [it, added] = g.index.try_emplace(key, g.groups.size());
    if (added) {
      g.by_path[key.path].push_back(g.groups.size());
      g.groups.push_back(LocationCandidate{std::move(key), {}});
      g.removed.push_back(false);
    }
    g.groups[it->second].files.push_back(std::move(e));
  }
  for (LocationCandidate& c : g.groups) {
    if (c.files.size() > 1)
      std::stable_sort(c.files.begin(), c.files.end(), [](const SnapshotFileEntry& a, const SnapshotFileEntry& b) {
        return a.metadata.creation_timestamp > b.metadata.creation_timestamp;
      });
  }
  return g;
}

// The favourite's key: on an unmounted volume whose newest snapshot at the
// same path stored a drive description, the key of that snapshot's group
// (so the favourite keeps that volume's history); else its own.
LocationKey favorite_key(const std::string& favorite, const std::vector<DriveInfo>& drives, const FileGroups& g) {
  LocationKey k = location_key_for_path(favorite, drives);
  auto it = g.by_path.find(k.path);
  if (it == g.by_path.end()) return k;
  const LocationCandidate* best = nullptr;
  for (size_t i : it->second) {
    if (g.removed[i]) continue;
    const LocationCandidate& c = g.groups[i];
    if (c.files.empty()) continue;
    if (!best || c.files.front().metadata.creation_timestamp >= best->files.front().metadata.creation_timestamp)
      best = &c;
  }
  if (!best) return k;
  const std::optional<DriveInfo>& disk = best->files.front().metadata.disk_info;
  if (disk && !has_drive_at(drives, disk->path)) return best->key;
  return k;
}

}  // namespace

SidebarGroups sidebar_location_groups(const std::vector<DriveInfo>& drives, std::vector<SnapshotFileEntry> files,
                                      const std::vector<std::string>& favorites,
                                      const std::vector<std::string>& open_paths,
                                      const AvailabilityResults& availability) {
  SidebarGroups out;
  FileGroups g = group_files(drives, std::move(files));

  std::vector<LocationRow> drive_rows;
  for (const DriveInfo& d : drives) {
    LocationRow row;
    row.key = make_location_key(d.path, d.volume_id);
    if (auto it = g.index.find(row.key); it != g.index.end() && !g.removed[it->second]) {
      row.history = std::move(g.groups[it->second].files);
      g.removed[it->second] = true;
    }
    row.drive = d;
    row.removable = d.is_removable ? 1 : 0;
    row.online = 1;
    drive_rows.push_back(std::move(row));
  }

  std::vector<LocationKey> favorite_keys;
  favorite_keys.reserve(favorites.size());
  for (const std::string& f : favorites) favorite_keys.push_back(favorite_key(f, drives, g));
  std::vector<LocationKey> open_keys;
  open_keys.reserve(open_paths.size());
  for (const std::string& p : open_paths) open_keys.push_back(resolve_location_key(p, favorite_keys, drives));
  std::unordered_set<LocationKey, LocationKeyHash> favorite_set(favorite_keys.begin(), favorite_keys.end());

  std::vector<LocationCandidate> list;
  std::unordered_set<LocationKey, LocationKeyHash> listed;
  for (size_t i = 0; i < g.groups.size(); ++i) {
    if (g.removed[i]) continue;
    listed.insert(g.groups[i].key);
    list.push_back(std::move(g.groups[i]));
  }
  auto add_without_history = [&](const LocationKey& k) {
    if (has_drive_at(drives, k.path) || listed.contains(k)) return;
    listed.insert(k);
    list.push_back(LocationCandidate{k, {}});
  };
  for (const LocationKey& k : favorite_keys) add_without_history(k);
  for (const LocationKey& k : open_keys) add_without_history(k);
  sort_location_candidates(list, open_keys);

  for (LocationRow& row : drive_rows) (favorite_set.contains(row.key) ? out.favorites : out.drives).push_back(std::move(row));

  for (LocationCandidate& c : list) {
    LocationRow row;
    bool favorite = favorite_set.contains(c.key);
    const SnapshotFileEntry* newest = c.files.empty() ? nullptr : &c.files.front();
    if (newest && newest->is_drive_root && newest->metadata.disk_info) {
      row.drive = newest->metadata.disk_info;
      row.removable = row.drive->is_removable ? 1 : 0;
      row.online = 0;
      row.key = std::move(c.key);
      row.history = std::move(c.files);
      (favorite ? out.favorites : out.offline_drives).push_back(std::move(row));
      continue;
    }
    const DriveInfo* d = deepest_holding_drive(drives, c.key.path);
    bool volume_matches = !c.key.volume_id || (d && d->volume_id == c.key.volume_id);
    if (d && volume_matches)
      row.removable = d->is_removable ? 1 : 0;
    else
      row.removable = newest && newest->metadata.disk_info && newest->metadata.disk_info->is_removable ? 1 : 0;
    bool available = false;
    if (auto it = availability.find(c.key.path); it != availability.end() && it->second) available = true;
    if (!available)
      available = std::any_of(open_paths.begin(), open_paths.end(),
                              [&](const std::string& p) { return same_path(p, c.key.path); });
    row.online = volume_matches && available ? 1 : 0;
    row.key = std::move(c.key);
    row.history = std::move(c.files);
    if (favorite)
      out.favorites.push_back(std::move(row));
    else
      (row.online ? out.folders : out.offline_folders).push_back(std::move(row));
  }
  sort_entries_by_key_list(out.favorites, favorite_keys);
  return out;
}

}  // namespace qv
