#pragma once
// A file written under a temporary name in its target folder and moved into
// place only when complete, so that a failed or interrupted save never
// touches the file it would replace. Snapshot files, their hash companions
// and the snapshot storage's placement all go through it.
//
// create_in() makes an empty file named `prefix` plus six random letters and
// digits, exclusively (never an existing file), open for reading and writing
// with the given permission bits before the umask. The writer fills it
// through fd() (or path()); commit() syncs it to disk, closes it, renames it
// onto the target and syncs the folder. Until a commit succeeds the
// destructor (or discard()) removes the temporary file.
//
// Writers that must report every step's failure as the system gives it (the
// integrity store's documents) use the steps write_all(), seek(), sync(),
// place() and sync_folder() instead of commit().
//
// The target must lie in the folder the file was created in: a rename
// cannot cross file systems. One thread at a time.

#include "fsutils/error.hpp"
#include "fsutils/unique_fd.hpp"

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qv {

// Name prefix of snapshot files being written. Stored on disk: snapshot
// listings skip names that begin with it.
inline constexpr std::string_view snapshot_partial_prefix = ".fssz-partial-";

class PartialFile {
 public:
  // Errors: the system's error of the failed creation, unchanged (kind io,
  // os_error() holds errno); "too many temporary files exist" with the
  // folder as its cause when 65536 random names in a row were taken; or the
  // random source's error.
  static Result<PartialFile> create_in(std::string_view folder, std::string_view prefix, mode_t mode = 0666);
  // As create_in, in the folder that holds `target_path` ("." for a bare name).
  static Result<PartialFile> create_beside(std::string_view target_path, std::string_view prefix,
                                           mode_t mode = 0666);

  PartialFile(PartialFile&&) noexcept;
  PartialFile& operator=(PartialFile&&) noexcept;
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  ~PartialFile();

  const std::string& path() const { return path_; }
  // Open for reading and writing until the first commit attempt.
  int fd() const { return fd_.get(); }

  // Syncs, closes and renames the file onto `target_path`, replacing a file
  // there. On failure the target is unchanged and the temporary file is kept
  // until this object goes away. Errors: "Failed to sync {path}", "Failed to
  // close {path}", "Failed to move {path} to {target}", each with the
  // system's cause (Error::os_error() holds errno); "Not a regular file:
  // {target}" when something else than a regular file or a symbolic link
  // stands at the target (it is never replaced). Callers choose the target
  // with save_target (regular_file.hpp).
  Status commit(std::string_view target_path);
  // As commit(), but never replaces: an existing target fails with
  // os_error() == EEXIST and the temporary file stays ready for another
  // name.
  Status commit_new(std::string_view target_path);
  // Removes the temporary file now (nothing happens after a commit).
  void discard();

  // The steps of a commit, each failing with the system's own description
  // (kind io, os_error() holds errno):
  //
  // Writes all of `bytes` at the current position; interrupted and short
  // writes go on. Error: the description followed by " at path " and
  // path() in its quoted form (debug_quoted).
  Status write_all(std::span<const uint8_t> bytes);
  // Moves the file position to `offset`; errors as write_all.
  Status seek(uint64_t offset);
  // fsync (data and metadata), retried when interrupted; error: the
  // description alone.
  Status sync();
  // Closes the file and renames it onto `target_path`: replacing a file
  // there when `replace`, else failing with os_error() == EEXIST and keeping
  // the temporary file for another name (or discard()). Call sync() first.
  // Error: the description alone; "Not a regular file: {target}" as for
  // commit() when replacing.
  Status place(std::string_view target_path, bool replace);
  // Syncs the folder the file was created in, which makes a place() durable.
  // Error: the description alone.
  Status sync_folder() const;
  const std::string& folder() const { return folder_; }

 private:
  PartialFile(std::string folder, std::string path, UniqueFd fd)
      : folder_(std::move(folder)), path_(std::move(path)), fd_(std::move(fd)) {}
  Status sync_and_close();
  Status rename_onto(const std::string& target, bool replace);
  Status finish(std::string_view target_path, bool replace);

  std::string folder_;
  std::string path_;
  UniqueFd fd_;
  bool closed_ = false;
  bool committed_ = false;
};

}  // namespace qv
