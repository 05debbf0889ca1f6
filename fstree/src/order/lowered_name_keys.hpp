#pragma once
// Lowered keys of names for comparisons that need not build a lowercased
// copy of the whole name pool. ASCII names, nearly all of them, are
// lowered byte by byte while they are compared; every other name is keyed
// once, up front, by the caller's key function (the name order's NFC and
// lowercase, or the path text's lowercase).
//
// Fill (add, prepare) on one thread; compare from any number of threads.

#include <absl/container/flat_hash_map.h>

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fstree/name_pool.hpp"
#include "fstree/node.hpp"

namespace qv {

class LoweredNameKeys {
 public:
  using KeyFn = void (*)(std::string& out, std::string_view name);
  // Bytes, and whether they still need ASCII lowering.
  using Key = std::pair<std::string_view, bool>;

  LoweredNameKeys(const NamePool& names, KeyFn key_of) : names_(names), key_of_(key_of) {}

  // Takes note of a name that comparisons will meet (cheap for ASCII names).
  void add(NameId name) {
    if (!unicode_ascii(names_.bytes(name))) wide_names_.push_back(name);
  }
  // Keys the names noted, side by side.
  void prepare();

  Key key(NameId name) const {
    if (!wide_.empty())
      if (auto it = wide_.find(name); it != wide_.end()) return {it->second, false};
    return {names_.bytes(name), true};
  }

  // Compares two keys, each optionally followed by "/": byte order, a key
  // that is a leading part of the other first.
  static int compare(Key a, bool a_slash, Key b, bool b_slash);
  static int compare(Key a, Key b) { return compare(a, false, b, false); }

 private:
  static bool unicode_ascii(std::string_view bytes);

  const NamePool& names_;
  KeyFn key_of_;
  std::vector<NameId> wide_names_;
  absl::flat_hash_map<NameId, std::string> wide_;
};

// The lowered text of one path component: the bytes decoded (ill-formed
// sequences as U+FFFD) and lowercased character by character.
void append_path_component_key(std::string& out, std::string_view name);

}  // namespace qv
