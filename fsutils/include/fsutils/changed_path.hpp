#pragma once
// The paths a file operation changed, as the snapshot updates compare them
// with the roots of the open snapshots: each in two forms, the path as the
// operation named it and the path through its parent folder's canonical
// location, so that a snapshot scanned through a symbolic link (or the
// operation reaching a folder through one) still finds its nodes.
//
// mark_parent_for_refresh resolves each parent folder once per job: the job
// keeps one ParentFolderCache for its whole run, on its own thread.

#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace qv {

struct ChangedPath {
  std::string form1;  // the path as given
  std::string form2;  // the canonical parent folder joined with the last name; form1 when unresolved
  bool operator==(const ChangedPath&) const = default;
};

// Parent folder path as given -> (that path, its canonical form).
using ParentFolderCache = std::map<std::string, std::pair<std::string, std::string>>;

// The two forms of `path`. When the path has no parent or its last
// component is not a name ("/", "a/..", "."), both forms are the path
// itself. Otherwise the parent is looked up in `cache` and, when missing,
// resolved with realpath (the parent itself when that fails, for example
// because it no longer exists) and stored. Touches the disk only for a
// parent not yet in the cache.
ChangedPath mark_parent_for_refresh(ParentFolderCache& cache, std::string_view path);

}  // namespace qv
