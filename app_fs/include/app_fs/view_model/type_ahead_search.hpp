#pragma once
// TypeAheadSearch: type-ahead find over the tree's rows without scanning a
// large list on the interface thread. An expanded tree of ten million rows
// is a second's reading of names. Up to kTypeAheadScanRows of the tree's
// cached rows (read in place) are searched where typed, and so is a walk
// through the expansion map where no rows fit (the list layout, rows still
// being built, a collapsed root) over snapshots of up to
// kTypeAheadWalkNodes nodes in all; a larger search runs on a thread of
// its own with its own read locks, over the same shared rows and map. A
// newer keystroke, another focus, or a change of the map or of what the
// rows are built over cancels it; its match is taken on a later frame (it
// asks for one when it ends), and only while the buffer, focus, map and
// view it searched are still current. Its end cancels and joins the
// search.
//
// Interface thread only; the frame holds the read locks.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app_fs/app/repaint_requester.hpp"
#include "app_fs/view_model/frame_builds.hpp"
#include "app_fs/view_model/reaper.hpp"
#include "app_fs/view_model/tree_keys.hpp"
#include "app_fs/view_model/tree_rows.hpp"
#include "app_fs/view_model/view_cache_key.hpp"

namespace qv {

// Cached rows up to this many are searched on the interface thread.
inline constexpr size_t kTypeAheadScanRows = kFocusScanRows;
// Snapshots (in all) whose candidates are walked through the expansion map
// on the interface thread: each expanded row lists and sorts its children,
// about 70 ns a node, so a walk of all of them stays near a millisecond.
inline constexpr uint64_t kTypeAheadWalkNodes = 16'384;

class TypeAheadSearch {
 public:
  TypeAheadSearch() = default;
  // Other bounds (tests).
  TypeAheadSearch(size_t scan_rows, uint64_t walk_nodes) : scan_rows_(scan_rows), walk_nodes_(walk_nodes) {}
  TypeAheadSearch(const TypeAheadSearch&) = delete;
  TypeAheadSearch& operator=(const TypeAheadSearch&) = delete;

  using Match = TypeAheadMatch::Match;  // the key, and its row in the rows searched
  struct Found {
    std::optional<Match> match;
    bool pending = false;  // the search's thread took it: see take()
  };

  // After a keystroke: the next match of `buffer` after the state's focus,
  // among the candidates over `rows` (the tree's cached rows of this frame
  // and the state's map, read in place; null where there are none). A
  // running search of an earlier keystroke is cancelled.
  Found find(const ViewFrame& frame, const TreeState& state, std::shared_ptr<const FlatRows<NodeKey>> rows,
             std::string_view buffer, std::shared_ptr<RepaintRequester> repaint);

  // On the frames after: the match of the thread's search, once, when it
  // has ended and the buffer, the state's focus and map and the frame's
  // view are still those it searched; otherwise none, and a search whose
  // are not is cancelled.
  std::optional<Match> take(const ViewFrame& frame, const TreeState& state, std::string_view buffer);
  // Drops the running search (the rule is off this frame).
  void cancel();

  bool pending() const { return pending_.has_value(); }
  // Names the last find() read here.
  size_t names_read() const { return names_read_; }

 private:
  struct Answer {
    std::optional<Match> match;
  };
  struct Pending {
    uint64_t id = 0;
    std::string buffer;
    std::optional<NodeKey> focused;
    // Held while pending, so that a change of the map copies it (a new map).
    std::shared_ptr<const TreeState::ExpandedMap> expanded;
    ViewCacheKey view;
  };
  void drop();

  size_t scan_rows_ = kTypeAheadScanRows;
  uint64_t walk_nodes_ = kTypeAheadWalkNodes;
  size_t names_read_ = 0;
  uint64_t next_id_ = 1;
  Reaper reaper_;  // declared first: ends last
  std::optional<Pending> pending_;
  FrameBuilds<uint64_t, Answer> builds_;
};

}  // namespace qv
