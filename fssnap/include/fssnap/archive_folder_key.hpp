#pragma once
// A member folder of an archive named by its parent and its own name.
// Maps keyed this way find a folder path one level at a time, so a stored
// path of n components costs memory in proportion to n, not to the n² bytes
// of all its joined prefixes: an archive may hold one entry whose path runs
// to tens of thousands of components.
//
// The parent is a number chosen by the map's user (a node id, or the id
// of a prefix); lookups take a string_view and copy nothing.

#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace qv {

struct ArchiveFolderKey {
  uint32_t parent = 0;
  std::string name;
};

struct ArchiveFolderKeyView {
  uint32_t parent = 0;
  std::string_view name;
};

struct ArchiveFolderKeyHash {
  using is_transparent = void;
  size_t operator()(ArchiveFolderKeyView k) const {
    return absl::Hash<std::pair<uint32_t, std::string_view>>{}({k.parent, k.name});
  }
  size_t operator()(const ArchiveFolderKey& k) const { return (*this)(ArchiveFolderKeyView{k.parent, k.name}); }
};

struct ArchiveFolderKeyEq {
  using is_transparent = void;
  static ArchiveFolderKeyView view(const ArchiveFolderKey& k) { return {k.parent, k.name}; }
  static ArchiveFolderKeyView view(ArchiveFolderKeyView k) { return k; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    const ArchiveFolderKeyView x = view(a), y = view(b);
    return x.parent == y.parent && x.name == y.name;
  }
};

template <class Value>
using ArchiveFolderMap = absl::flat_hash_map<ArchiveFolderKey, Value, ArchiveFolderKeyHash, ArchiveFolderKeyEq>;

}  // namespace qv
