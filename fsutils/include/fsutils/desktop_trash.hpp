#pragma once
// Moving paths to the desktop trash, in the freedesktop.org layout that
// file managers share: the home trash ($XDG_DATA_HOME/Trash, by
// default ~/.local/share/Trash) for files on its file system, the trash
// folder of the file's own volume otherwise. Each trashed entry lands in
// Trash/files/<name> beside an info record Trash/info/<name>.trashinfo
// (Path=, DeletionDate=); equal names are kept apart. A path that cannot be
// trashed stays where it is: it is never deleted instead.
//
// The facility is an interface so that tests and other platforms can put
// their own in its place. Any thread.

#include <memory>
#include <string>
#include <vector>

#include "fsutils/error.hpp"

namespace qv {

class TrashFacility {
 public:
  virtual ~TrashFacility() = default;
  // Moves every path (canonical, see canonicalize_trash_paths) to the trash,
  // in order. Fails at the first path that cannot be trashed, with the
  // facility's description of why; earlier paths are in the trash then.
  virtual Status move_to_trash(const std::vector<std::string>& canonical_paths) = 0;
};

// The desktop's trash, as GIO moves files into it. It
// refuses system-internal mounts such as /dev/shm. The trash folders are
// found from the environment as it is at the first call in this process.
std::shared_ptr<TrashFacility> desktop_trash();

// Each path made absolute against the working folder, its parent folder
// resolved by the system (links followed), its last name kept. The first
// path that fails fails the whole list with the system's error.
Result<std::vector<std::string>> canonicalize_trash_paths(const std::vector<std::string>& paths);

}  // namespace qv
