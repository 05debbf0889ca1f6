#pragma once
// Safe opening of a file by identity. Every content read, and every
// identity a scan records, opens plain files through open_native_source:
// the path is inspected without following a final symbolic link, only a
// regular file is opened (O_NOFOLLOW, O_NONBLOCK so that a FIFO swapped in
// cannot block), and the NativeSource (fstree/native_source.hpp) is read
// from the descriptor and checked against what the path showed, so that it
// describes the file actually opened.
//
// Plain functions on values, callable from any thread; each descriptor
// belongs to the caller that received it.

#include <optional>
#include <string>

#include "fssnap/content/content_read_error.hpp"
#include "fstree/native_source.hpp"

namespace qv {

// A regular file opened read-only for its identity. Owns the descriptor and
// closes it when destroyed.
class NativeSourceFile {
 public:
  NativeSourceFile(int fd, NativeSource source) : fd_(fd), source_(std::move(source)) {}
  NativeSourceFile(NativeSourceFile&& other) noexcept : fd_(other.fd_), source_(other.source_) { other.fd_ = -1; }
  NativeSourceFile& operator=(NativeSourceFile&&) = delete;
  NativeSourceFile(const NativeSourceFile&) = delete;
  ~NativeSourceFile();

  int fd() const { return fd_; }
  // Gives the descriptor up to the caller, who then closes it.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  const NativeSource& source() const { return source_; }

 private:
  int fd_;
  NativeSource source_;
};

// Metadata read through a path without following a final symbolic link
// (statx with AT_SYMLINK_NOFOLLOW; lstat where statx is unavailable, which
// knows no birth time).
struct PathMetadata {
  bool regular = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  std::optional<ContentTime> mtime;  // absent when its nanoseconds are out of range
  ContentTime change_time;
  std::optional<ContentTime> birth_time;  // only from statx with a valid STATX_BTIME
};

// Fails with the system's error (kind Io) when the path cannot be inspected.
ContentResult<PathMetadata> read_path_metadata(const std::string& path);

// A file named by an open folder and a name in it, or by its whole path
// (folder < 0). A reader that reads many files of one folder keeps the
// folder open, so that each question about a file looks up one name instead
// of walking the whole path again. Borrowed: the folder descriptor and the
// texts belong to the caller and outlive the PathAt.
struct PathAt {
  int folder = -1;
  const char* name = nullptr;         // in the folder; without one, the whole path
  const std::string* path = nullptr;  // the whole path, always set

  static PathAt whole(const std::string& path) { return PathAt{-1, path.c_str(), &path}; }
};

// read_path_metadata of the file `at` names.
ContentResult<PathMetadata> read_path_metadata(const PathAt& at);

// Opens the regular file at `path` and reads its NativeSource from the
// descriptor. Io when the path cannot be inspected or opened (also a path
// that became a symbolic link after the check), Unsupported when it is not
// a regular file (links, folders, devices, FIFOs, sockets), Unstable when
// the file opened is not the version the path showed.
ContentResult<NativeSourceFile> open_native_source(const std::string& path);
// open_native_source of the file `at` names, with the same checks: the
// metadata before the open and the open itself go through the folder, the
// NativeSource is still read from the descriptor.
ContentResult<NativeSourceFile> open_native_source(const PathAt& at);

// The same path check and open of a name in an open folder, without
// reading the descriptor's metadata: the NativeSource is the one the path
// showed before the open. Only for a read that asks the same name again
// after its last byte and requires that very version
// (metadata_matches_source): a file cannot leave a folder's name and come
// back without a new change time, so a name that shows the same version
// before the open and after the read named the file read throughout. One
// system call fewer per file, which counts when most files are small. A
// whole path (no folder) gets open_native_source: a folder on its way could
// be swapped out and back without changing the file.
ContentResult<NativeSourceFile> open_regular_file(const PathAt& at);

// open_native_source, keeping only the NativeSource (the descriptor is closed).
ContentResult<NativeSource> stat_native_source(const std::string& path);

// The NativeSource of an open descriptor: Io when its metadata cannot be
// read, Unsupported when it is not a regular file.
ContentResult<NativeSource> read_native_source(int fd);

// Whether metadata read through a path describes the same regular file
// version as `source`: device and inode, size, modification time, change
// time (which the source must have) and birth time (present exactly when
// the metadata carries a valid one).
bool metadata_matches_source(const PathMetadata& metadata, const NativeSource& source);

}  // namespace qv
