#pragma once
// Opening a copy's source as the entry that was checked (copy_entry.cpp).
//
// The copy decides what to do with an entry from its lstat; between that
// check and the open another process may put a symbolic link (to content
// outside the source tree) or a FIFO (that never delivers data) under the
// name. The open therefore follows no link, does not wait for a FIFO's
// writer, and is only used when the opened entry has the checked type,
// device and inode.

#include <sys/stat.h>

#include "fsutils/error.hpp"
#include "fsutils/unique_fd.hpp"

namespace qv {

// "The source changed before it could be read"
Error source_changed_error();

struct CheckedSource {
  UniqueFd fd;
  struct stat st {};  // of the opened descriptor
};

// Opens `name` relative to `dirfd` (AT_FDCWD, or an open folder) for
// reading, blocking mode restored, as a folder when `checked` is one.
// Errors: the system's error of the open (transfer_os_error); for a link
// now standing under the name, or an entry of another type, device or
// inode than `checked`, source_changed_error().
Result<CheckedSource> open_checked_source(int dirfd, const char* name, const struct stat& checked);

}  // namespace qv
