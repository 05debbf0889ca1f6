#include "app_fs/sidebar/location_groups.hpp"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "app_fs/sidebar/location_orderings.hpp"

namespace qv {
namespace {

// The drives by mount path: the deepest drive holding a path is found with
// one lookup per component of that path, instead of a walk over every drive
// (the same answer as deepest_holding_drive).
class DriveIndex {
 public:
  explicit DriveIndex(const std::vector<DriveInfo>& drives) : drives_(drives) {
    for (size_t i = 0; i < drives.size(); ++i) by_path_[drives[i].path] = i;  // of equal paths the later
  }

  const DriveInfo* at(std::string_view path) const {
    auto it = by_path_.find(path);
    return it == by_path_.end() ? nullptr : &drives_[it->second];
  }

  const DriveInfo* deepest_holding(std::string_view path) const {
    if (by_path_.empty()) return nullptr;
    std::vector<std::string_view> parts = path_components(path);
    for (size_t n = parts.size(); n > 0; --n) {
      // The root component is not a view into `path`; every other one is.
      size_t end = n == 1 && parts[0] == "/" && !path.empty() && path[0] == '/'
                       ? 1
                       : static_cast<size_t>(parts[n - 1].data() + parts[n - 1].size() - path.data());
      if (const DriveInfo* d = at(path.substr(0, end))) return d;
    }
    return at(std::string_view());  // a drive without components holds everything
  }

 private:
  const std::vector<DriveInfo>& drives_;
  std::unordered_map<std::string_view, size_t, SamePathHash, SamePathEqual> by_path_;
};

// Byte-equal texts, for the memo of key paths.
struct BytesHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Snapshot files grouped by location, in first-seen order (the order of
// "the map's iteration"); removed groups stay as empty slots.
struct FileGroups {
  std::vector<LocationCandidate> groups;
  std::vector<bool> removed;
  std::unordered_map<LocationKey, size_t, LocationKeyHash> index;
  // Groups by path alone (volume ids not compared).
  std::unordered_map<std::string, std::vector<size_t>, SamePathHash, SamePathEqual> by_path;
};

// The groups of one key path as spelt in the files: the group whose volume
// comes from the drive list, and those of volumes the files stored.
struct SpeltPath {
  std::optional<size_t> listed_volume;
  std::vector<std::pair<std::string, size_t>> stored_volumes;
};

FileGroups group_files(const DriveIndex& drives, std::vector<SnapshotFileEntry> files) {
  FileGroups g;
  auto group_of = [&](std::string_view key_path, std::optional<std::string> volume) {
    LocationKey key = make_location_key(key_path, std::move(volume));
    auto [it, added] = g.index.try_emplace(key, g.groups.size());
    if (added) {
      g.by_path[key.path].push_back(g.groups.size());
      g.groups.push_back(LocationCandidate{std::move(key), {}, std::string(key_path)});
      g.removed.push_back(false);
    }
    return it->second;
  };
  // Files of one location mostly spell its path alike: each spelling is
  // placed once, later files by one hash of their bytes.
  std::unordered_map<std::string, SpeltPath, BytesHash, std::equal_to<>> spellings;
  std::vector<std::vector<size_t>> members;
  for (size_t i = 0; i < files.size(); ++i) {
    const SnapshotFileEntry& e = files[i];
    const std::optional<DriveInfo>& disk = e.metadata.disk_info;
    std::string_view key_path = e.is_drive_root && disk ? std::string_view(disk->path) : e.metadata.root_path;
    auto spelt = spellings.find(key_path);
    if (spelt == spellings.end()) spelt = spellings.emplace(std::string(key_path), SpeltPath{}).first;
    SpeltPath& s = spelt->second;
    size_t group;
    if (disk && disk->volume_id) {
      auto it = std::find_if(s.stored_volumes.begin(), s.stored_volumes.end(),
                             [&](const auto& v) { return v.first == *disk->volume_id; });
      if (it == s.stored_volumes.end()) {
        s.stored_volumes.emplace_back(*disk->volume_id, group_of(key_path, disk->volume_id));
        it = std::prev(s.stored_volumes.end());
      }
      group = it->second;
    } else {
      if (!s.listed_volume) {
        const DriveInfo* d = drives.deepest_holding(key_path);
        s.listed_volume = group_of(key_path, d ? d->volume_id : std::nullopt);
      }
      group = *s.listed_volume;
    }
    if (members.size() < g.groups.size()) members.resize(g.groups.size());
    members[group].push_back(i);
  }
  // Newest first, equal times in the list's order; each entry moved once.
  for (size_t k = 0; k < g.groups.size(); ++k) {
    std::vector<size_t>& m = members[k];
    std::stable_sort(m.begin(), m.end(), [&](size_t a, size_t b) {
      return files[a].metadata.creation_timestamp > files[b].metadata.creation_timestamp;
    });
    std::vector<SnapshotFileEntry>& out = g.groups[k].files;
    out.reserve(m.size());
    for (size_t i : m) out.push_back(std::move(files[i]));
  }
  return g;
}

// The favourite's key: on an unmounted volume whose newest snapshot at the
// same path stored a drive description, the key of that snapshot's group
// (so the favourite keeps that volume's history); else its own.
LocationKey favorite_key(const std::string& favorite, const DriveIndex& drives, const FileGroups& g) {
  const DriveInfo* holder = drives.deepest_holding(favorite);
  LocationKey k = make_location_key(favorite, holder ? holder->volume_id : std::nullopt);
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
  if (disk && !drives.at(disk->path)) return best->key;
  return k;
}

}  // namespace

SidebarGroups sidebar_location_groups(const std::vector<DriveInfo>& drives, std::vector<SnapshotFileEntry> files,
                                      const std::vector<std::string>& favorites,
                                      const std::vector<std::string>& open_paths,
                                      const AvailabilityResults& availability) {
  SidebarGroups out;
  DriveIndex drive_index(drives);
  FileGroups g = group_files(drive_index, std::move(files));

  std::vector<LocationRow> drive_rows;
  for (const DriveInfo& d : drives) {
    LocationRow row;
    row.key = make_location_key(d.path, d.volume_id);
    row.path = d.path;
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
  for (const std::string& f : favorites) favorite_keys.push_back(favorite_key(f, drive_index, g));
  std::vector<LocationKey> open_keys;
  open_keys.reserve(open_paths.size());
  for (const std::string& p : open_paths) open_keys.push_back(resolve_location_key(p, favorite_keys, drives));
  std::unordered_set<LocationKey, LocationKeyHash> favorite_set(favorite_keys.begin(), favorite_keys.end());
  std::unordered_set<std::string_view, SamePathHash, SamePathEqual> open_set(open_paths.begin(), open_paths.end());

  std::vector<LocationCandidate> list;
  std::unordered_set<LocationKey, LocationKeyHash> listed;
  for (size_t i = 0; i < g.groups.size(); ++i) {
    if (g.removed[i]) continue;
    listed.insert(g.groups[i].key);
    list.push_back(std::move(g.groups[i]));
  }
  auto add_without_history = [&](const LocationKey& k, const std::string& path) {
    if (drive_index.at(k.path) || listed.contains(k)) return;
    listed.insert(k);
    list.push_back(LocationCandidate{k, {}, path});
  };
  for (size_t i = 0; i < favorite_keys.size(); ++i) add_without_history(favorite_keys[i], favorites[i]);
  for (size_t i = 0; i < open_keys.size(); ++i) add_without_history(open_keys[i], open_paths[i]);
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
      row.path = std::move(c.path);
      row.history = std::move(c.files);
      (favorite ? out.favorites : out.offline_drives).push_back(std::move(row));
      continue;
    }
    const DriveInfo* d = drive_index.deepest_holding(c.key.path);
    bool volume_matches = !c.key.volume_id || (d && d->volume_id == c.key.volume_id);
    if (d && volume_matches)
      row.removable = d->is_removable ? 1 : 0;
    else
      row.removable = newest && newest->metadata.disk_info && newest->metadata.disk_info->is_removable ? 1 : 0;
    bool available = false;
    if (auto it = availability.find(c.key.path); it != availability.end() && it->second) available = true;
    if (!available) available = open_set.contains(c.key.path);
    row.online = volume_matches && available ? 1 : 0;
    row.key = std::move(c.key);
    row.path = std::move(c.path);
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
