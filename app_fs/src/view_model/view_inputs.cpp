/*
 * Copies the view's settings out of RenderContext into a value that a frame can keep, settling on
 * the way those that depend on the mode. During a search the file, folder and error switches come
 * from the search's own settings, and the column set is worked out from the view and column modes
 * together.
 */
#include "app_fs/view_model/view_inputs.hpp"

#include <algorithm>

#include "app_fs/app/transitions.hpp"
#include "app_fs/search/search_state.hpp"

namespace qv {

ViewMode effective_view_mode(ViewMode view, ColumnMode column) {
  // Tested first, so the duplicate finder keeps its own view even when the columns are in Search
  // mode.
  if (view == ViewMode::DuplicateFinder) return view;
  if (column == ColumnMode::Search) return ViewMode::List;
  return view;
}

ViewMode ViewInputs::effective_view_mode() const { return qv::effective_view_mode(view_mode, column_mode); }

ViewInputs ViewInputs::clone(const RenderContext& app) {
  const bool search = app.column_mode == ColumnMode::Search;
  ViewInputs in;
  in.tree_table = app.tree_table;
  // The cached index belongs to the row focused before; kept beside a new focus, it would point at
  // the wrong row.
  if (in.tree_table.focused != app.tree_focus) {
    in.tree_table.focused = app.tree_focus;
    in.tree_table.cached_focus_index.reset();
  }
  in.group_filter = app.group_filter;
  in.search_results = app.search_results;
  in.search_text = app.search_text;
  in.search_request = search_request_from_view(app);
  in.chart_focus = app.chart_focus;
  in.marks = app.selection.marks;
  in.selection_revision = app.selection.revision;
  in.node_list_cache = app.node_list_cache;
  in.snapshot_generation = app.snapshot_generation;
  in.view_generation = app.data_revision;
  in.view_root = app.view_root;
  in.checkbox_selection = app.checkbox_selection;
  in.sort_descending = app.sort_descending;
  in.sort_column = app.sort_column;
  in.show_files = search ? app.search_show_files : app.show_files;
  // Folders can be hidden only in a search.
  in.show_folders = search ? app.search_show_folders : true;
  in.show_hidden = app.show_hidden_files;
  in.errors_only = search && app.search_errors_only;
  in.show_package_contents = app.show_package_contents;
  in.match_path = app.match_path;
  // A separator in the text turns path matching on: "src/main" is matched against paths, while
  // "main" leaves the user's setting as it is.
  if (search && !in.match_path && app.search_text)
    in.match_path = app.search_text->find_first_of("/\\") != std::string::npos;
  in.search_anywhere = app.search_anywhere;
  in.reveal_focused_row = app.tree_refresh[0];
  in.full_paths = app.show_full_paths;
  in.decimal_sizes = app.size_base_1000;
  in.show_allocated_size = app.show_allocated_size;
  in.search_was_active = app.search_was_active;
  in.live = app.session.scanning;
  in.column_mode = column_set_of(app.view_mode, app.column_mode);
  // Chosen by the resolved in.column_mode, which may differ from the one in app; modes other than
  // Size and Files share the advanced list.
  const ColumnCodes& visible = in.column_mode == ColumnMode::Size    ? app.column_lists.size
                               : in.column_mode == ColumnMode::Files ? app.column_lists.files
                                                                     : app.column_lists.advanced;
  in.classification_column_shown =
      std::find(visible.begin(), visible.end(), static_cast<uint8_t>(TreeColumnKind::Classification)) != visible.end();
  in.color_mode = app.color_mode;
  in.palette_mode = app.palette_mode;
  in.size_format = app.size_format;
  in.view_mode = app.view_mode;
  in.palette_open = app.palette_open;
  return in;
}

}  // namespace qv
