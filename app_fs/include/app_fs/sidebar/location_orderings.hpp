#pragma once
// How the sidebar orders its locations. Paths compare component by
// component everywhere (same_path, compare_paths of fsutils/path_key.hpp):
// "/a" before "/a/b" before "/a b". Both sorts are stable; short lists are
// sorted by insertion. Pure functions; any thread.

#include <cstddef>
#include <optional>
#include <vector>

#include "app_fs/sidebar/location_groups.hpp"
#include "app_fs/sidebar/location_key.hpp"

namespace qv {

// A location of the group builder before it becomes a row: its key, saved
// files (newest first) and its path as stored (LocationRow::path).
struct LocationCandidate {
  LocationKey key;
  std::vector<SnapshotFileEntry> files;
  std::string path;
};

// The index of the first key equal to `key`; none when it is not listed.
std::optional<size_t> find_location_key(const std::vector<LocationKey>& keys, const LocationKey& key);
bool is_location_key_listed(const std::vector<LocationKey>& keys, const LocationKey& key);

// Rows whose key is not listed first, in their order; then the listed ones
// by the position of their key.
void sort_entries_by_key_list(std::vector<LocationRow>& rows, const std::vector<LocationKey>& keys);

// Listed candidates first (the position does not matter); then those with
// saved files, the newest newest file first; then by path; else input order.
void sort_location_candidates(std::vector<LocationCandidate>& candidates, const std::vector<LocationKey>& keys);

}  // namespace qv
