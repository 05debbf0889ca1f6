/*
 * Builds a node's full path as UTF-8 text with '/' separators and keeps it by node id, so repeated
 * lookups reuse the first text.
 */
#include "fsclassify/node_path_cache.hpp"

#include <algorithm>

#include "fsutils/unicode.hpp"

namespace qv {

std::string node_path_text(const Snapshot& snapshot, NodeId id) {
  std::string bytes = snapshot.root_path();
  if (id != kRootId) {
    if (bytes.empty() || (bytes.back() != '/' && bytes.back() != '\\')) bytes.push_back('/');
    bytes += snapshot.relative_path(id);
  }
  std::string text = unicode::is_valid_utf8(bytes) ? std::move(bytes) : unicode::to_lossy(bytes);
  std::replace(text.begin(), text.end(), '\\', '/');
  // The root's own text is its path as a folder: "/a/b", not "/a/b/".
  if (id == kRootId)
    while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// The id alone is the key, so one cache must not serve different snapshots: a later call returns
// the stored text without looking at the snapshot.
const std::string& NodePathCache::path_of(const Snapshot& snapshot, NodeId id) {
  auto [it, inserted] = paths_.try_emplace(id);
  if (inserted) it->second = node_path_text(snapshot, id);
  return it->second;
}

}  // namespace qv
