#pragma once
// Paths longer than the kernel takes in one call (PATH_MAX, 4096 bytes)
// stay reachable: such a path is opened a piece at a time, each piece
// relative to the folder the piece before it opened. A deep tree is then
// listed as a whole instead of stopping where its paths grow too long.
//
// Plain system calls; any thread. Symbolic links inside the path are
// followed as open(2) follows them; the last component is treated as the
// flags say.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace qv {

// openat(2) of `path` below `dirfd` with `flags` (O_CLOEXEC added) and
// `mode`, retried when interrupted. The descriptor, or -1 with errno set.
int open_at(int dirfd, const char* path, int flags, mode_t mode = 0);

// open(2) of `path` with `flags` (O_CLOEXEC added) and `mode`. A path the
// kernel refuses as too long is opened piecewise. The descriptor, or -1
// with errno set.
int open_path(const std::string& path, int flags, mode_t mode = 0);

// lstat(2) of `path`, piecewise like open_path when the path is too long.
// 0, or -1 with errno set.
int lstat_path(const std::string& path, struct stat& st);

}  // namespace qv
