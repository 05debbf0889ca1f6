#pragma once
// RenderContext: the one record of interface state. Created once by the
// application creator, it lives as long as the window and is handed by
// exclusive reference to every module hook, view, command run, UI job step
// and job completion. Background threads never receive it: they send
// completions that the interface thread applies to it.
//
// Plain data: everything that only reads or writes it is used and tested
// without a display. The toolkit handle is a shared pointer to the toolkit
// context, which this layer never dereferences (only the GUI libraries see
// its definition).
//
// Interface thread only; no lock. Fields shared with workers are shared
// handles with their own locks (snapshots, the node list cache).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_fs/app/repaint_requester.hpp"
#include "app_fs/app/tree_column_kind.hpp"
#include "app_fs/content_work/content_job.hpp"
#include "app_fs/render_ctx/view_settings.hpp"
#include "app_fs/selection/selection_anchor.hpp"
#include "app_fs/selection/selection_state.hpp"
#include "app_fs/session/session.hpp"
#include "app_fs/state_map.hpp"
#include "app_fs/tree_table/duplicates_row_key.hpp"
#include "app_fs/tree_table/tree_table_state.hpp"
#include "app_fs/view_model/color_key_cache.hpp"
#include "app_fs/view_model/node_list_cache.hpp"
#include "app_fs/view_model/treemap_transition.hpp"
#include "app_fs/view_model/view_cache_key.hpp"
#include "app_fs/view_model/view_node_cache.hpp"
#include "fstree/group_filter.hpp"
#include "fstree/node_key.hpp"
#include "fstree/search_request.hpp"
#include "fsutils/path_key.hpp"

namespace qv {

namespace ui {
class UiContext;
}
struct IntegrityView;
class ContentDuplicateScope;
struct DuplicateSearchState;

// A view change that could not read its snapshot in time, retried on a
// later frame while the modes are still those it was asked in.
struct DeferredViewTransition {
  ViewMode requested = ViewMode::Tree;
  ViewMode view_mode = ViewMode::Tree;
  ColumnMode column_mode = ColumnMode::Size;
};

// A folder whose contents leave the snapshot on the next frames (remove
// and ignore): the snapshot and its epoch when asked, so that a request for
// a snapshot since replaced, reloaded or closed is dropped, never applied
// to another.
struct PendingIgnore {
  WeakSnapshotHandle snapshot;
  uint64_t epoch = 0;
  NodeId folder = 0;
};

// No file operation runs (the file-operation marker).
inline constexpr uint8_t no_file_operation = 255;
// The file-operation marker of a running extraction.
inline constexpr uint8_t extract_file_operation = 3;

struct RenderContext {
  // Shared services.
  std::shared_ptr<ui::UiContext> gui;  // the toolkit context: widget memory, input, fonts
  // The toolkit's repaint handle, as every layer may use it.
  std::shared_ptr<RepaintRequester> repaint = no_repaint();
  StateMap state;  // application-wide resources by type

  // The open snapshots and the scan filling the one installed last.
  Session session;
  // Raised whenever the open snapshots or their contents change (every
  // install and load); views rebuild their row caches when it differs.
  uint64_t data_revision = 0;

  // Focus and navigation.
  std::optional<NodeKey> tree_focus;        // focused in the tree and list views
  std::optional<NodeKey> duplicates_focus;  // focused in the duplicates view
  std::optional<NodeKey> view_root;         // the folder the list view shows; none: the whole list
  std::optional<NodeId> chart_focus;        // the folder the charts start from; none for the root
  bool search_field_focus_request = false;  // the toolbar's search field takes focus and clears it
  bool results_focus = false;               // the views move keyboard focus into their rows and clear it
  bool pending_navigation = false;          // the list view scrolls to its new root

  // The selection: marks, the range anchors of the tree and list views and
  // of the duplicates view, and the generation of the open snapshots (one
  // higher each time closed snapshots are dropped) that requests are
  // checked against.
  SelectionState selection;
  SelectionAnchor tree_anchor;
  SelectionAnchor duplicates_anchor;
  uint64_t snapshot_generation = 0;

  // The command palette: open (it takes the keys), its query, the index of
  // the highlighted match, and a request that its field take the focus.
  bool palette_open = false;
  std::string palette_query;
  uint64_t palette_selected = 0;
  bool palette_focus = false;

  // The tables' states: the selection panel's, the tree and list views',
  // the duplicates view's.
  TreeTableState<NodeKey, NodeKeyHash> selection_panel_table;
  TreeTableState<NodeKey, NodeKeyHash> tree_table;
  TreeTableState<DuplicatesRowKey, DuplicatesRowKeyHash> duplicates_table;

  // View caches.
  std::shared_ptr<NodeListCache> node_list_cache = std::make_shared<NodeListCache>();
  // The charts' data, rebuilt when its inputs change; refreshed every frame
  // in the chart modes, cleared in the others. The one-shot flag builds the
  // next refresh without animation.
  ViewNodeCache view_node_cache;
  bool skip_chart_animation = false;
  // The treemap's running zoom, if any.
  std::optional<TreemapTransition> treemap_zoom;
  // What the chart points at, for the status bar (path, size); the tree
  // and list view clears both.
  std::optional<std::string> chart_summary_path;
  std::optional<uint64_t> chart_summary_size;
  // What the tree view's cached rows were built for (none before the first tree frame).
  std::optional<ViewCacheKey> view_cache_key;
  // The stamps and selection revision the last mark check saw.
  std::vector<SnapshotStamp> mark_check_stamps;
  std::optional<uint64_t> mark_check_revision;

  // View state. Search mode saves the modes it replaced.
  ViewMode view_mode = ViewMode::Tree;
  ColumnMode column_mode = ColumnMode::Size;
  std::optional<ViewMode> saved_view_mode;
  std::optional<ColumnMode> saved_column_mode;
  std::optional<DeferredViewTransition> deferred_view_transition;
  // Refresh requests the views read when they next draw: any view, the
  // tree and list views (rows, scroll), the duplicates view (rows, scroll).
  bool views_changed = false;
  bool tree_refresh[2] = {false, false};
  bool duplicates_refresh[2] = {false, false};
  bool rows_dirty = false;  // the tree view rebuilds its flat rows and clears it
  std::optional<PendingIgnore> pending_ignore;  // emptied by the shell's per-frame step
  // tree_refresh[0] is the reveal-once request (the tree view expands the
  // focused row's ancestors and centres it), tree_refresh[1] the table
  // focus request (the table takes keyboard focus); the same for the
  // duplicates view.
  // A command replaced the tree table state itself this frame: the view
  // drops its older copy instead of writing it back, and clears this.
  bool tree_state_replaced = false;
  bool search_was_active = false;  // a search query was present when the last tree frame ended
  // Type-ahead find: the typed text and when it was typed last.
  std::string type_ahead;
  std::optional<MonotonicTime> type_ahead_at;
  GroupFilter group_filter;  // the group the views and searches are narrowed to
  TreeColumnKind sort_column = TreeColumnKind::Size;
  bool sort_descending = true;
  ColumnVisibility column_lists;  // per column set, in display order
  ColumnWidths column_widths;

  // View options (toggled by commands; not stored).
  bool show_files = true;
  bool show_hidden_files = false;
  bool show_package_contents = false;
  bool match_path = false;  // search matches full paths
  bool show_full_paths = false;
  bool selection_panel_shown = false;
  bool developer_mode = false;
  bool memory_window_open = false;

  // Search: the applied text, the typed text waiting for its deadline, the
  // results the views show (none: no results), and the search filters.
  std::optional<std::string> search_text;
  std::optional<uint32_t> search_position;
  std::optional<std::string> pending_search_text;
  std::optional<MonotonicTime> pending_search_deadline;
  std::optional<SearchResult> search_results;
  bool search_anywhere = true;
  bool search_show_files = true;
  bool search_show_folders = true;
  bool search_errors_only = false;

  // The window: its title needs sending; the CJK fonts were added.
  bool title_dirty = true;
  bool cjk_fonts_installed = false;

  // What the charts and rows colour nodes by (set by the grouping panel).
  ColorMode color_mode = ColorMode::None;

  // Mirror of the stored preferences.
  PaletteMode palette_mode = PaletteMode::Folder;
  bool show_drives_panel = false;
  bool show_grouping_panel = false;
  bool show_categories = true;
  bool checkbox_selection = false;
  SizeFormat size_format = SizeFormat::Auto;
  bool size_base_1000 = true;
  bool show_allocated_size = false;
  DuplicateStrategy duplicate_strategy = DuplicateStrategy::NameAndSize;
  // The files the last find-content-duplicates run chose; the duplicate
  // search keeps to them while the strategy is content. None after a
  // hashing request.
  std::shared_ptr<const ContentDuplicateScope> content_scope;
  // The duplicates view's search and its kept result (duplicate_search.hpp;
  // created on first use, shared with the status bar).
  std::shared_ptr<DuplicateSearchState> duplicate_search;
  std::vector<std::string> keep_content_updated;  // roots, in the preferences' path order
  std::map<std::string, std::vector<std::string>> ignored_paths_by_root;
  std::string ui_language = "system";
  AutoSave auto_save;

  // Snapshot and job bookkeeping.
  std::optional<std::string> last_snapshot_path;        // the file of the current snapshot, loaded or saved last
  std::optional<CurrentTask> current_task;              // the snapshot load the interface waits for
  std::optional<std::string> portable_snapshot_folder;  // where snapshot files go in portable mode
  std::optional<std::string> status_error;              // the last refusal, shown by the status bar
  uint8_t file_operation_marker = no_file_operation;
  // The content jobs the views read node states from and the commands ask
  // whether content work runs; a finished job stays until the next starts.
  std::vector<ContentJob> content_jobs;
  // Per integrity root (paths compared component by component) the view of
  // its baseline, state and latest report; a result replaces a view whole.
  std::map<std::string, std::shared_ptr<const IntegrityView>, PathOrder> integrity_views;

  // Sets the focused node (id and source): the chart focus becomes the node
  // (none for a snapshot root, id 0), the node list cache is cleared and a
  // repaint is asked for.
  void focus_node(NodeId node, uint16_t source);
  // Whether a search runs: the search state exists and holds one in flight.
  bool search_in_progress() const;

  bool has_snapshot() const { return session.has_snapshot(); }
};

}  // namespace qv
