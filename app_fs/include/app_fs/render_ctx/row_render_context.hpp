#pragma once
// RowRenderContext: everything one row of the tree, list or duplicates
// table shows, gathered once before its cells are painted, so that the
// painters never look at the snapshot. row_render_context() builds it for
// a node of an open snapshot from the frame's RowRenderInputs. Interface
// thread; the caller holds the snapshots' read locks for the frame.

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app_fs/app/tree_column_kind.hpp"
#include "app_fs/content_work/content_job.hpp"
#include "app_fs/render_ctx/content_status.hpp"
#include "app_fs/render_ctx/view_settings.hpp"
#include "app_fs/view_model/color_key_cache.hpp"
#include "fstree/drive_info.hpp"
#include "fstree/group_filter.hpp"
#include "fstree/location_label.hpp"
#include "fstree/node_grouping.hpp"
#include "fstree/node_key.hpp"
#include "fstree/snapshot_collection.hpp"

namespace qv {

// The state of a folder's scan as the Name cell shows it. Stored values.
enum class FolderStatus : uint8_t {
  FolderScanning = 0,
  DescendantsScanning = 1,
  FolderIncomplete = 2,
  DescendantsIncomplete = 3,
  FolderPending = 4,
  DescendantsPending = 5,
  None = 255,
};

// The content-hash indicator of a row.
struct HashStatusView {
  std::string hover;
  uint8_t icon = 0;  // 0: U+F49D, any other value U+E90D
  bool bright = false;
  bool pulsing = false;
  uint8_t tint = 0;     // 0 #FFFFFF, 1 #5AA0F0, 2 #5AC878
  uint8_t badge = 255;  // 255 none, else 0 to 3
  bool operator==(const HashStatusView&) const = default;
};

// A folder whose contents are not part of the scan.
struct SkipInfo {
  std::string text;   // shown after the name
  std::string hover;  // lines joined by line feeds
  std::optional<NodeKey> link_target;  // the node a link points to, when it is open
  bool link_button = false;            // a link to follow is shown instead of the text
  // Where a link points outside the open snapshots: its destination
  // joined to the link's folder as raw path bytes, unnormalised (an
  // absolute destination stands alone); empty when the target is open or
  // the record names no destination.
  std::string link_path;
  bool operator==(const SkipInfo&) const = default;
};

struct ClassificationCell {
  std::string text;
  std::string hover;
  bool operator==(const ClassificationCell&) const = default;
};

using ByteRanges = std::vector<std::pair<size_t, size_t>>;  // half-open byte ranges

struct RowRenderContext {
  std::optional<uint64_t> free_space;  // free bytes on the volume of a root row
  std::optional<uint64_t> color_key;
  std::optional<uint64_t> scan_time_ms;
  std::optional<uint64_t> compressed_size;
  std::string name;
  std::string folder_text;
  ByteRanges folder_highlights;
  ByteRanges name_highlights;
  std::string modified_text;
  std::optional<ClassificationCell> classification;
  std::optional<std::string> error_text;
  std::optional<HashStatusView> hash_status;
  std::optional<SkipInfo> skip;
  std::optional<LocationLabel> location_label;  // a snapshot's root row
  uint64_t size = 0;
  uint64_t share_total_bytes = 0;
  uint32_t folders = 0;
  uint32_t files = 0;
  uint32_t share_total_files = 0;
  bool size_hidden = false;
  bool formatted_sizes = true;
  bool size_base_1000 = false;
  bool is_file = false;
  bool is_archive = false;
  bool hidden = false;
  bool italic = false;
  bool removed = false;
  bool count_mode = false;
  uint8_t size_format = 0;
  FolderStatus folder_status = FolderStatus::None;
};

// A set of tree columns: bit i stands for TreeColumnKind i.
using ColumnMask = uint32_t;
constexpr ColumnMask column_bit(TreeColumnKind kind) { return ColumnMask{1} << static_cast<unsigned>(kind); }
inline constexpr ColumnMask kAllColumns = ~ColumnMask{0};

// What the view hands the row builder for one frame. The caches fill on
// first use and live as long as the inputs (one frame).
struct RowRenderInputs {
  // The read-locked snapshots: the primary one first.
  std::span<const SourceSnapshot> sources;
  ViewMode view_mode = ViewMode::Tree;
  ColumnMode column_mode = ColumnMode::Size;
  std::optional<std::string> search_query;  // the applied search text
  std::optional<std::string> type_ahead;
  bool search_in_paths = false;
  bool absolute_paths = false;
  bool show_allocated_size = false;
  bool show_classification = false;  // the Classification column is shown
  // The columns the rows are drawn in. What the Name column shows is
  // always built; the other fields only for a column that shows them (left
  // at their defaults otherwise). The first frame that draws a new search
  // answer reads its rows' records from memory the search left cold, where
  // every lookup costs.
  ColumnMask columns = kAllColumns;
  GroupFilter group_filter;
  ColorMode color_mode = ColorMode::None;
  // The folder an archive scan is working on: shown as scanning, its
  // ancestors as scanning below.
  std::optional<NodeKey> scan_target;
  int64_t now = 0;  // seconds since the epoch, for ages
  bool formatted_sizes = true;
  bool size_base_1000 = false;
  uint8_t size_format = 0;
  uint64_t share_total_bytes = 0;
  uint32_t share_total_files = 0;
  // Volumes known besides the snapshots' own, for root labels.
  std::span<const DriveInfo> drives;
  // What the rows' content status reads (content_status.hpp).
  std::span<const ContentJob> content_jobs;
  const IntegrityViews* integrity_views = nullptr;

  absl::flat_hash_map<uint16_t, ColorKeyCache> color_caches;
  absl::flat_hash_map<uint16_t, std::optional<NodeGrouping>> groupings;
};

// The row of node `id` of `snapshot` (open in slot `slot`), or none when
// the id lies beyond the snapshot's node table.
std::optional<RowRenderContext> row_render_context(RowRenderInputs& inputs, const Snapshot& snapshot, NodeId id,
                                                   uint16_t slot);

// The node's path as text: the full path when `absolute`, else the path
// relative to the snapshot's root; ill-formed UTF-8 shown as U+FFFD.
std::string node_path_text(const Snapshot& snapshot, NodeId id, bool absolute);

// The byte range of `name` that a type-ahead text matches at its start,
// compared character by character without case; ends on a character
// boundary of the name. None when the name does not begin with the text.
std::optional<std::pair<size_t, size_t>> type_ahead_range(std::string_view name, std::string_view typed);

}  // namespace qv
