#pragma once
// TransferEntry: an entry a file operation created on disk, read back as
// the folder listing would read it, ready to be inserted into the open
// snapshots (see snapshot_updates.hpp).

#include <cstdint>
#include <string>
#include <string_view>

#include "fsutils/error.hpp"

namespace qv {

struct TransferEntry {
  std::string name;     // the last path component: valid UTF-8, storable in a snapshot
  uint32_t flags = 0;   // node flags as the folder listing gives a listed entry
  bool folder = false;
  uint64_t size = 0;       // files: st_size
  int64_t time = 0;        // files: st_ctime in whole seconds, never negative
  uint64_t allocated = 0;  // files: st_blocks × 512
  uint64_t link_count = 1; // files: st_nlink when 2 or more, else 1
};

// Reads the entry at `path` without following a final symbolic link. A
// folder gives a folder entry; a regular file or a symbolic link a file
// entry. Fails with "Snapshot names require valid Unicode" when the last
// component is not a name a snapshot can store, with the system's error
// when the entry cannot be read, and with "Unsupported transfer entry:
// <path>" for any other file type; a type that is not a FIFO, device or
// socket also writes "Skipped: <path> (unsupported file type)" to the task
// log as a warning first. One lstat; any thread.
Result<TransferEntry> read_transfer_entry(std::string_view path);

}  // namespace qv
