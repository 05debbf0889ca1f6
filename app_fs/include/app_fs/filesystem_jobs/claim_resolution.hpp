#pragma once
// The forms under which the filesystem gate compares a declared path: the
// path made absolute, the fully resolved location and the location of the
// entry itself (its folder resolved, its own name kept). Reads the disk
// (realpath on the path and its ancestors); call without the gate's lock.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app_fs/filesystem_jobs/filesystem_job_request.hpp"
#include "app_fs/filesystem_jobs/path_key_set.hpp"
#include "fsutils/error.hpp"

namespace qv {

// The resolved claims of one job; immutable once built and shared between
// the gate and the conflict tests that read it.
struct ResolvedJobPaths {
  std::vector<std::string> write_paths;  // every variant of every Write claim, in claim order
  PathKeySet all_keys;                   // keys of every variant of every claim
};

// The resolved forms of folders for one gate epoch, shared by jobs that
// each claim one entry of the same folders (a file read per job): the
// folder is resolved once per epoch instead of once per claim, and only the
// entry itself is looked at (lstat) to learn whether it is a link. Like the
// gate, it trusts a resolution for the epoch it was made in; a new epoch
// forgets every folder. Holds at most 4096 folders. Thread-safe (a leaf
// mutex, not held while the disk is read).
class ClaimFolderCache {
 public:
  struct Folder {
    // The folder's second variant (below); none when not even "/" resolves.
    std::optional<std::string> resolved;
    // The folder itself resolved (not only an ancestor of it).
    bool itself = false;
  };

  // A normalised absolute folder path's resolution, made at most once per
  // epoch while it is kept.
  Folder folder(std::string_view path, uint64_t epoch);

 private:
  static constexpr size_t kMaxFolders = 4096;
  std::mutex mutex_;
  uint64_t epoch_ = 0;
  std::unordered_map<std::string, Folder> folders_;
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
// With a folder cache, the same variants come from the cached form of the
// path's folder plus its own name, the entry checked with one lstat; a
// name that is a link (or "..") is resolved in full.
Result<std::vector<std::string>> resolve_claim_variants(std::string_view path, ClaimFolderCache* folders = nullptr,
                                                        uint64_t epoch = 0);

// All claims of a request, through the folder cache when given (at the
// gate's epoch); the first failing claim ends it.
Result<ResolvedJobPaths> resolve_job_paths(const FilesystemJobRequest& request, ClaimFolderCache* folders = nullptr,
                                           uint64_t epoch = 0);

}  // namespace qv
