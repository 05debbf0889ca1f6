#pragma once
// Snapshot files and their companions are regular files. Loading never
// blocks on a FIFO or reads a device, and a save never changes what stands
// at a path that is not a regular file: a device node, FIFO, socket or
// folder there stays as it was. A symbolic link is followed: the file it
// names is the one read or replaced (in the folder that holds it).
//
// Any thread.

#include <string>
#include <string_view>

#include "fsutils/error.hpp"
#include "fsutils/unique_fd.hpp"

namespace qv {

// "Not a regular file: {path}"
Error not_a_regular_file(std::string_view path);

// Opens `path` for reading, following symbolic links. Anything but a
// regular file is refused at once with not_a_regular_file (a FIFO without
// a writer does not block the call). Errors: the system's error of the
// open, unchanged (kind io, os_error() holds errno), or not_a_regular_file.
Result<UniqueFd> open_regular_file(std::string_view path);

// `path` with the symbolic links of its last component followed to their
// end: the path of the file that reading or replacing `path` reaches. A
// dangling link gives the path it names; a path that is no link is
// returned unchanged. Errors: "Too many levels of symbolic links" (kind io)
// after 40 links, or the system's error of reading a link.
Result<std::string> follow_final_links(std::string_view path);

// The file a save to `path` writes: follow_final_links(path), when nothing
// or a regular file stands there. Anything else is refused with
// not_a_regular_file(path).
Result<std::string> save_target(std::string_view path);

}  // namespace qv
