#pragma once
// The forms under which the filesystem gate compares a declared path: the
// path made absolute, the fully resolved location and the location of the
// entry itself (its folder resolved, its own name kept). Reads the disk
// (realpath on the path and its ancestors); call without the gate's lock.

#include <string>
#include <string_view>
#include <vector>

#include "app_fs/filesystem_job_request.hpp"
#include "app_fs/path_key_set.hpp"
#include "fsutils/error.hpp"

namespace qv {

// The resolved claims of one job; immutable once built and shared between
// the gate and the conflict tests that read it.
struct ResolvedJobPaths {
  std::vector<std::string> write_paths;  // every variant of every Write claim, in claim order
  PathKeySet all_keys;                   // keys of every variant of every claim
};

// The variants of one declared path:
//   1. the path made absolute without following links (relative paths are
//      joined to the current directory; "." and repeated separators go,
//      ".." stays);
//   2. starting at that path, the canonical form of the nearest ancestor
//      (or the path itself) that resolves, with the rest of the path
//      appended;
//   3. the same, starting at the path's parent.
// "/" has two variants. Paths that do not exist or cannot be searched fall
// back to their nearest resolvable ancestor. Fails only for an empty path
// ("cannot make an empty path absolute") or an unreadable current
// directory.
Result<std::vector<std::string>> resolve_claim_variants(std::string_view path);

// All claims of a request; the first failing claim ends it.
Result<ResolvedJobPaths> resolve_job_paths(const FilesystemJobRequest& request);

}  // namespace qv
