#pragma once
// Ordered sets of path keys (path_key) and the overlap test of the
// filesystem gate.
//
// Keys are ordered component by component: the root sorts before ".",
// which sorts before "..", which sorts before names; names compare as byte
// strings, and a path whose components are a proper prefix of another's
// sorts first. Every path below a path P therefore sorts right after P and
// before any path that is not below P (/a, /a/b, /a/b/c, /a/c, /a.b).

#include <set>
#include <string>
#include <string_view>

namespace qv {

struct ComponentOrder {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

using PathKeySet = std::set<std::string, ComponentOrder>;

// Whether the components of `prefix` begin `path` (a path lies at or below itself).
bool key_starts_with(std::string_view path, std::string_view prefix);

// Whether the key of `path` equals a member of `keys`, lies below one, or
// lies above one. Costs one lookup per ancestor of the path plus one
// ordered search.
bool path_overlaps_key_set(const PathKeySet& keys, std::string_view path);

}  // namespace qv
