#pragma once
// ViewInputs: one frame's self-contained copy of the view settings of the
// RenderContext (modes, filters, switches, selection, table state, search
// result), with a few settings derived for the current mode. Drawing code
// reads the copy; changes go to the RenderContext and show in the next
// copy. Shared handles (the table state's maps and rows, the selection
// marks, the search matches, the node list cache) are shared, not copied:
// taking one costs the same on any snapshot size.
//
// Interface thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app_fs/render_context.hpp"

namespace qv {

struct ViewInputs {
  TreeTableState<NodeKey, NodeKeyHash> tree_table;  // its focused row is the RenderContext's tree focus
  GroupFilter group_filter;
  std::optional<SearchResult> search_results;
  std::optional<std::string> search_text;  // the applied search text (search mode)
  SearchRequest search_request;            // the request the current settings ask for
  std::optional<NodeId> chart_focus;
  std::shared_ptr<const SelectionMarks> marks;
  uint64_t selection_revision = 0;
  std::shared_ptr<NodeListCache> node_list_cache;
  uint64_t snapshot_generation = 0;
  uint64_t view_generation = 0;  // the RenderContext's data revision
  std::optional<NodeKey> view_root;
  bool checkbox_selection = false;
  bool sort_descending = true;
  TreeColumnKind sort_column = TreeColumnKind::Size;
  bool show_files = true;             // search mode: the search filter's files switch
  bool show_folders = true;           // search mode: the search filter's folders switch; else on
  bool show_hidden = false;
  bool errors_only = false;           // search mode: the errors-only switch; else off
  bool show_package_contents = false;
  bool match_path = false;            // the switch, or in search mode a query holding "/" or "\"
  bool search_anywhere = true;
  bool reveal_focused_row = false;    // the reveal-once request
  bool full_paths = false;
  bool decimal_sizes = true;
  bool show_allocated_size = false;
  bool classification_column_shown = false;
  bool search_was_active = false;     // a search query was present when the last tree frame ended
  bool live = false;                  // a scan fills the shown snapshots
  ColumnMode column_mode = ColumnMode::Size;  // effective: Search; else Size in the duplicates view; else the mode
  ColorMode color_mode = ColorMode::None;
  PaletteMode palette_mode = PaletteMode::Folder;  // the charts' colouring
  SizeFormat size_format = SizeFormat::Auto;
  ViewMode view_mode = ViewMode::Tree;
  bool palette_open = false;

  // A fresh copy of the RenderContext's settings; changes nothing there.
  static ViewInputs clone(const RenderContext& app);

  bool search_mode() const { return column_mode == ColumnMode::Search; }
  // Tree rows: the Tree view mode outside search mode; else the flat list.
  bool tree_rows() const { return view_mode == ViewMode::Tree && !search_mode(); }
  // The shown children keep package contents (a group filter shows them too).
  bool show_collapsed() const { return group_filter.present() || show_package_contents; }
  // The effective view mode: the duplicates view; else List in search mode; else the view mode.
  ViewMode effective_view_mode() const;
};

// The effective view mode of a mode pair (see ViewInputs).
ViewMode effective_view_mode(ViewMode view, ColumnMode column);

}  // namespace qv
