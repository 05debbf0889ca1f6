#pragma once
// Comparison keys of paths: paths that differ only in letter case, Unicode
// normalisation or redundant separators get equal keys. Pure text work: no
// file system access, no link resolution, ".." is kept. Keys are compared
// with other keys only, never used to open a file.
//
// A key is deliberately coarse: the filesystem gate uses it to be cautious
// about jobs whose paths may meet on a case-insensitive mount. Deciding
// whether two sources of a copy or move are the same file must not use it:
// Linux names are case-sensitive, so "/a/Report" and "/a/report" are two
// files. Use same_path for that.
//
// Thread-safe; every call returns a fresh owned value.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The key of `path` (bytes as the system delivers them): the components of
// the path ("/" for the root, "." only as the first component of a relative
// path, ".." kept, empty components dropped) joined with "/", each name
// decoded as UTF-8 with U+FFFD for ill-formed bytes, then, unless ASCII,
// brought to NFC and fully case-folded ("ß" → "ss", "Σ" and "ς" → "σ");
// ASCII names are only lowered A-Z → a-z. Never fails.
// Example: "/Home//User/./Docs/" → "/home/user/docs".
std::string path_key(std::string_view path);

// Whether two paths name the same path exactly: byte-equal, else equal
// component by component ("a//b/" and "a/./b" are the same as "a/b"; case
// and normalisation are significant).
bool same_path(std::string_view a, std::string_view b);

// Orders paths component by component (the same components as same_path; the
// root before ".", ".", "..", then names by their bytes), so "/a/b" comes
// before "/a-b" although its bytes sort later. Negative, zero or positive;
// zero exactly when same_path holds.
int compare_paths(std::string_view a, std::string_view b);

// A hash of `path` that agrees with same_path: the components are hashed
// one by one (with their kinds), so "/a//b/" and "/a/b" hash alike.
uint64_t path_component_hash(std::string_view path);

// The number of components of `ancestor` when they begin those of `path`
// (a path lies at or below itself: "/a" holds "/a" and "/a/b", not "/ab");
// none otherwise. No allocation.
std::optional<size_t> ancestor_depth(std::string_view ancestor, std::string_view path);

// same_path and path_component_hash as the equality and hash of an
// unordered set or map of paths.
struct SamePathHash {
  using is_transparent = void;
  size_t operator()(std::string_view path) const { return path_component_hash(path); }
};
struct SamePathEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return same_path(a, b); }
};

// compare_paths as the order of a set or map of paths.
struct PathOrder {
  bool operator()(std::string_view a, std::string_view b) const { return compare_paths(a, b) < 0; }
};

// The components of `path` as same_path sees them: "/" first for an
// absolute path, "." only as the first component of a relative path, ".."
// kept, empty components dropped. Views into `path`.
std::vector<std::string_view> path_components(std::string_view path);

}  // namespace qv
