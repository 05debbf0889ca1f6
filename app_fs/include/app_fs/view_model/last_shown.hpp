#pragma once
// LastShown: the last finished rows of a view, kept on screen while newer
// ones are built, and what they were built over (rows of another snapshot
// generation or another set of roots name other nodes and are not shown).
// A replaced result goes to the reaper: freeing ten million rows takes
// longer than a frame.
//
// Interface thread only.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "app_fs/view_model/reaper.hpp"
#include "app_fs/view_model/view_frame.hpp"

namespace qv {

template <class T>
class LastShown {
 public:
  LastShown() = default;
  LastShown(const LastShown&) = delete;
  LastShown& operator=(const LastShown&) = delete;
  ~LastShown() { reaper_.release(std::move(rows_)); }

  // Keeps `rows` as the frame's shown rows; the ones they replace are
  // freed off this thread.
  void keep(const ViewFrame& frame, std::shared_ptr<const T> rows) {
    if (rows == rows_) return;
    reaper_.release(std::exchange(rows_, std::move(rows)));
    generation_ = frame.inputs.snapshot_generation;
    roots_ = frame.roots();
  }
  // The kept rows when they were built over the frame's snapshots and
  // roots, else null.
  std::shared_ptr<const T> for_frame(const ViewFrame& frame) const {
    if (!rows_ || generation_ != frame.inputs.snapshot_generation || roots_ != frame.roots()) return nullptr;
    return rows_;
  }
  // Hands another replaced result (a table state's old map) to the reaper.
  void release(std::shared_ptr<const void> old) { reaper_.release(std::move(old)); }
  const Reaper& reaper() const { return reaper_; }

 private:
  Reaper reaper_;  // declared first: it ends last and frees what the others leave
  std::shared_ptr<const T> rows_;
  uint64_t generation_ = 0;
  std::vector<NodeKey> roots_;
};

}  // namespace qv
