#pragma once
// The save bookkeeping of the interface: the snapshot files that save,
// export and deletion jobs are writing or removing right now, and how many
// file-writing jobs (saves, exports, SVG exports, deletions) are in
// flight. A StateMap resource; interface thread only. The window stays
// open while `in_flight` is not 0 (a close request is remembered in
// `close_pending` and carried out once it is).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct RenderContext;

struct SaveTracker {
  std::vector<std::string> paths;
  uint64_t in_flight = 0;
  bool close_pending = false;

  // Paths are the same when byte-equal, else equal component by component.
  bool contains(std::string_view path) const;
  void add(std::string path) { paths.push_back(std::move(path)); }
  // Removes one entry that is the same path.
  void remove(std::string_view path);
};

// Whether no pending work claims `path`: neither the snapshot load the
// interface waits for nor a save, export or deletion of the save tracker
// (which this does not create).
bool path_is_free(RenderContext& context, std::string_view path);

}  // namespace qv
