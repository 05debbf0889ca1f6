/*
 * Ranks sidebar rows and location candidates against a list of location keys. Both sorts move the
 * elements into a temporary vector that keeps each rank beside its element, so a key is looked up
 * once per element and not once per comparison, then move them back in the new order. Elements
 * that compare equal keep their incoming order.
 */
#include "app_fs/sidebar/location_orderings.hpp"

#include <algorithm>
#include <unordered_set>

#include "fsutils/path_key.hpp"

namespace qv {
namespace {

// Stable: insertion for short lists, merge sort beyond.
template <class T, class Less>
void stable_sort_small(std::vector<T>& v, Less less) {
  if (v.size() <= 20) {
    for (size_t i = 1; i < v.size(); ++i) {
      for (size_t j = i; j > 0 && less(v[j], v[j - 1]); --j) std::swap(v[j], v[j - 1]);
    }
    return;
  }
  std::stable_sort(v.begin(), v.end(), less);
}

}  // namespace

std::optional<size_t> find_location_key(const std::vector<LocationKey>& keys, const LocationKey& key) {
  // The first match wins, so a key listed twice ranks at its earlier position.
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return i;
  return std::nullopt;
}

bool is_location_key_listed(const std::vector<LocationKey>& keys, const LocationKey& key) {
  return find_location_key(keys, key).has_value();
}

void sort_entries_by_key_list(std::vector<LocationRow>& rows, const std::vector<LocationKey>& keys) {
  if (keys.empty() || rows.size() < 2) return;
  std::vector<std::pair<std::optional<size_t>, LocationRow>> ranked;
  ranked.reserve(rows.size());
  for (LocationRow& r : rows) ranked.emplace_back(find_location_key(keys, r.key), std::move(r));
  // An unlisted row sorts before the listed ones: ranks {2, none, 0} become none, 0, 2. Several
  // unlisted rows keep their relative order.
  stable_sort_small(ranked, [](const auto& a, const auto& b) { return b.first && (!a.first || *a.first < *b.first); });
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = std::move(ranked[i].second);
}

void sort_location_candidates(std::vector<LocationCandidate>& candidates, const std::vector<LocationKey>& keys) {
  if (candidates.size() < 2) return;
  struct Ranked {
    bool listed;
    LocationCandidate candidate;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(candidates.size());
  // Many keys (every open folder) are looked up through a hash set.
  std::unordered_set<LocationKey, LocationKeyHash> key_set;
  // With 16 keys or fewer the set stays empty, which is the signal for the loop below to scan the
  // list instead.
  if (keys.size() > 16) key_set.insert(keys.begin(), keys.end());
  for (LocationCandidate& c : candidates) {
    bool listed = key_set.empty() ? is_location_key_listed(keys, c.key) : key_set.contains(c.key);
    ranked.push_back(Ranked{listed, std::move(c)});
  }
  stable_sort_small(ranked, [](const Ranked& a, const Ranked& b) {
    // Listed candidates come first, then those that have files, then the newer front file, then
    // path order. The timestamps are read only once both sides are known to have files, because
    // front() needs a non-empty list.
    if (a.listed != b.listed) return a.listed;
    bool fa = !a.candidate.files.empty(), fb = !b.candidate.files.empty();
    if (fa != fb) return fa;
    if (fa) {
      int64_t ta = a.candidate.files.front().metadata.creation_timestamp;
      int64_t tb = b.candidate.files.front().metadata.creation_timestamp;
      if (ta != tb) return ta > tb;
    }
    return compare_paths(a.candidate.key.path, b.candidate.key.path) < 0;
  });
  for (size_t i = 0; i < candidates.size(); ++i) candidates[i] = std::move(ranked[i].candidate);
}

}  // namespace qv
