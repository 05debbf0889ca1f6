#pragma once
// Comparison keys of paths: paths that differ only in letter case, Unicode
// normalisation or redundant separators get equal keys. Pure text work: no
// file system access, no link resolution, ".." is kept. Keys are compared
// with other keys only, never used to open a file.

#include <string>
#include <string_view>

namespace qv {

// Components keyed one by one (root "/", "." only as the first component of
// a relative path, ".." kept, names as lossy UTF-8 in NFC with full case
// folding; ASCII names only lowered) and joined with "/".
std::string path_key(std::string_view path);

// Whether two paths are the same: byte-equal, else equal component by
// component (so "a//b/" and "a/b" are the same path).
bool same_path(std::string_view a, std::string_view b);

}  // namespace qv
