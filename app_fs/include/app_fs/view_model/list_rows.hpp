#pragma once
// The flat list of the list view and of search mode: the search results
// while a query is present (when they answer the current request), else
// the view root's shown children, else every shown node of each shown
// location, merged across locations for the text columns (and, with a
// group filter, for the value columns). The non-search list is kept in the
// RenderContext's NodeListCache under the key it was built for.
//
// Also the two merge sorts: by text (lower-cased names, parent path texts)
// and by value (group-filtered totals), stable and total.
//
// Interface thread; the frame holds the read locks.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_fs/app/repaint_requester.hpp"
#include "app_fs/view_model/frame_builds.hpp"
#include "app_fs/view_model/last_shown.hpp"
#include "app_fs/view_model/recycled_buffers.hpp"
#include "app_fs/view_model/view_frame.hpp"
#include "fstree/sort_key.hpp"

namespace qv {

using KeyList = std::shared_ptr<const std::vector<NodeKey>>;

// What a cached flat list was built for.
struct ListCacheKey {
  std::string root_path;
  uint64_t source_count = 0;
  uint64_t view_generation = 0;
  uint64_t root_size = 0;
  std::optional<NodeKey> view_root;
  uint32_t root_files = 0;
  uint32_t root_folders = 0;
  bool show_files = true;
  bool show_hidden = false;
  bool show_collapsed = false;
  bool sort_descending = true;
  TreeColumnKind sort_column = TreeColumnKind::Size;
  bool operator==(const ListCacheKey&) const = default;
};

struct TextSortRow {
  std::string text;
  NodeId node = 0;
  uint16_t slot = 0;
};

struct ValueSortRow {
  uint64_t key = 0;  // the value, complemented for a descending order
  uint16_t slot = 0;
  NodeId node = 0;
  uint64_t position = 0;  // the row's place before sorting
};

// By text bytes (ascending, or descending), then slot, then id.
void sort_tree_rows(std::vector<TextSortRow>& rows, bool descending);
// By key, slot, id, position.
void sort_value_rows(std::vector<ValueSortRow>& rows);
// Puts `keys` into the order of the sorted rows (each row's position names
// its key's place before the sort).
void reorder_by_positions(std::vector<ValueSortRow>& rows, std::vector<NodeKey>& keys);

// The cache key of the frame.
ListCacheKey list_cache_key(const ViewFrame& frame);
// Storage of replaced lists kept for the next build (a worker's own; see
// recycled_buffers.hpp): the keys, and the ids sorted before they become
// keys.
struct FlatListStorage {
  std::shared_ptr<RecycledBuffers<NodeKey>> keys = std::make_shared<RecycledBuffers<NodeKey>>();
  std::shared_ptr<RecycledBuffers<NodeId>> ids = std::make_shared<RecycledBuffers<NodeId>>();
};

// Builds the non-search list (no cache); with `storage` a single location's
// list fills its spare storage.
std::vector<NodeKey> build_flat_list(const ViewFrame& frame, const FlatListStorage* storage = nullptr);

// From this many nodes in the shown snapshots on, the flat list is built on
// a worker (sorting every node of a large snapshot takes longer than a frame).
inline constexpr uint64_t kListWorkerNodes = 200'000;

// Builds the flat lists of large snapshots on one worker thread at a time,
// with read locks of its own; a newer key cancels the running build (its
// result is dropped). A StateMap resource: its end sets the cancel flags
// and joins the threads. Interface thread only.
// What list_rows answers: the rows, and whether they are the last finished
// ones shown while newer ones are built.
struct ListRows {
  KeyList rows;
  bool pending = false;
  // On the frame a worker's list arrives, and while search results that
  // were given the focused key are shown: where that key is in the rows,
  // else the first row, looked up on the worker or the search thread (a
  // search of ten million rows is longer than a frame).
  std::optional<std::pair<NodeKey, size_t>> focus_row;
};

// A finished build of the worker: the list and the focused row in it.
struct ListBuild {
  KeyList rows;
  std::optional<NodeKey> focused;
  std::optional<std::pair<NodeKey, size_t>> focus_row;
};

class ListRowsWorker {
 public:
  // The finished list for the key, taken once it is ready (it becomes the
  // last shown list); otherwise the build for the key is started (unless
  // it runs already) and none is answered. `repaint` is asked for a frame
  // when the build ends. The build looks `focused` up in its list.
  std::optional<ListBuild> rows_for(const ViewFrame& frame, const ListCacheKey& key,
                                    std::shared_ptr<RepaintRequester> repaint,
                                    std::optional<NodeKey> focused = std::nullopt);
  bool running() const { return builds_.running(); }
  // The last finished list while it names the frame's nodes (same snapshot
  // generation and roots), else null: shown while a newer one is built.
  KeyList last_shown(const ViewFrame& frame) const { return shown_.for_frame(frame); }
  const Reaper& reaper() const { return shown_.reaper(); }

 private:
  FrameBuilds<ListCacheKey, ListBuild> builds_;
  FlatListStorage storage_;
  LastShown<std::vector<NodeKey>> shown_;
};

// The rows of the list: the search results, or the cached list (built and
// stored when the cache holds none for the frame's key: at once, or with a
// worker on large snapshots, the last finished rows shown meanwhile).
// `worker_nodes` is the size from which the worker builds (tests lower it).
// `focused` is the table's focused key, looked up in a worker's list.
ListRows list_rows(const ViewFrame& frame, ListRowsWorker* worker = nullptr,
                   std::shared_ptr<RepaintRequester> repaint = nullptr, uint64_t worker_nodes = kListWorkerNodes,
                   std::optional<NodeKey> focused = std::nullopt);

// The number of rows of a cached flat list (the node list cache's payload).
size_t node_row_count(const NodeRowList& list);

}  // namespace qv
