#include "fsviews/tree_view.hpp"

#include <imgui.h>

#include <chrono>

#include "app_fs/app/transitions.hpp"
#include "app_fs/render_ctx/row_render_context.hpp"
#include "app_fs/selection/selection_operations.hpp"
#include "app_fs/view/zoom.hpp"
#include "app_fs/view_model/list_rows.hpp"
#include "app_fs/view_model/tree_keys.hpp"
#include "app_fs/view_model/tree_rows.hpp"
#include "app_fs/view_model/tree_rows_worker.hpp"
#include "app_fs/view_model/type_ahead_search.hpp"
#include "app_fs/view_model/view_header.hpp"
#include "app_fs/view_model/view_operations.hpp"
#include "fstree/snapshot.hpp"
#include "fsviews/breadcrumb_bar.hpp"
#include "l10n/messages.hpp"
#include "quorvan_core/tree_header.hpp"
#include "quorvan_core/tree_view/name_cell.hpp"
#include "quorvan_core/tree_view/tree_column.hpp"
#include "row_actions.hpp"
#include "row_inputs.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/input_frame.hpp"
#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/widgets/tree_table.hpp"
#include "view_text.hpp"

namespace qv {
namespace {

constexpr float kColumnGap = 2.0f;
constexpr float kRowSpacing = 2.0f;

const ColumnCodes& visible_kinds(const RenderContext& app, ColumnMode mode) {
  switch (mode) {
    case ColumnMode::Size: return app.column_lists.size;
    case ColumnMode::Files: return app.column_lists.files;
    case ColumnMode::Search: break;
  }
  return app.column_lists.advanced;
}

const ColumnWidthList& stored_widths(const RenderContext& app, ColumnMode mode) {
  switch (mode) {
    case ColumnMode::Size: return app.column_widths.size;
    case ColumnMode::Files: return app.column_widths.files;
    case ColumnMode::Search: break;
  }
  return app.column_widths.search;
}

// The tree table's rows over the frame: the expanded tree, or the flat list.
class ViewTableRows final : public ui::TreeTableRows<NodeKey> {
 public:
  ViewTableRows(AppHost& host, const ViewFrame& frame, const RenderContext& app, std::span<const ui::TreeColumn> columns,
                KeyList flat, uint32_t table_id)
      : host_(host),
        table_id_(table_id),
        frame_(frame),
        source_(frame),
        columns_(columns),
        flat_(std::move(flat)),
        roots_(frame.roots()),
        drives_(host.drives()),
        inputs_(row_inputs_of(frame, app)) {
    if (drives_) inputs_.drives = *drives_;
    // A row builds only what the drawn columns show.
    inputs_.columns = 0;
    for (const ui::TreeColumn& c : columns_) inputs_.columns |= column_bit(c.kind);
  }

  std::span<const NodeKey> top_level() const override { return roots_; }
  std::shared_ptr<const std::vector<NodeKey>> flat_keys() const override { return flat_; }
  bool has_children(const NodeKey& key) const override { return source_.has_children(key); }
  void append_children(const NodeKey& key, std::vector<NodeKey>& out) const override {
    source_.append_children(key, out);
  }
  std::optional<NodeKey> parent(const NodeKey& key) const override { return source_.parent(key); }
  uint8_t default_expanded(const NodeKey& key) const override { return source_.default_expanded(key); }

  void prepare_row(const NodeKey& key) override {
    row_.reset();
    if (const Snapshot* s = frame_.names_node(key) ? frame_.snapshot(key.source) : nullptr)
      row_ = row_render_context(inputs_, *s, key.node, key.source);
  }
  void paint_cell(ui::UiContext& ui, size_t column, const NodeKey&, ui::CellArea& cell) override {
    if (row_ && column < columns_.size() && columns_[column].cell) columns_[column].cell(ui, cell, *row_);
  }
  void after_row(ui::UiContext& ui, const NodeKey& key, const ui::Response& response) override {
    // A double click on a folder of the flat list opens it as Enter does.
    if (response.double_clicked && flat_ && enter_action(frame_, key) == EnterAction::OpenFolder) open_ = key;
    if (row_) skipped_row_hover(response, row_->skip);
    hash_icon_menu(ui, table_id_, key, response);
  }

  // A row's context menu: the node's item commands, drawn by the host; only
  // its hashing entries when opened from the row's hash icon.
  bool has_menu(const NodeKey&) const override { return true; }
  void menu(ui::UiContext& ui, const NodeKey& key) override {
    if (hashing_only_menu(ui, table_id_))
      host_.hashing_only_submenu(ui, frame_, key);
    else
      host_.node_context_menu(ui, frame_, key);
  }

  std::optional<NodeKey> opened() const { return open_; }

 private:
  AppHost& host_;
  uint32_t table_id_;
  const ViewFrame& frame_;
  FrameRowSource source_;
  std::span<const ui::TreeColumn> columns_;
  KeyList flat_;
  std::vector<NodeKey> roots_;
  std::shared_ptr<const std::vector<DriveInfo>> drives_;  // held while the rows read it
  RowRenderInputs inputs_;
  std::optional<RowRenderContext> row_;
  std::optional<NodeKey> open_;
};

// The search shows no matches: true when the empty state was drawn.
bool search_empty_state(AppHost& host, ui::UiContext& ui, const ViewFrame& frame) {
  const ViewInputs& in = frame.inputs;
  if (in.tree_rows() || !in.search_results || !frame.search_text) return false;
  if (in.search_results->request != in.search_request) return false;
  if (in.search_results->matches && !in.search_results->matches->empty()) return false;
  const ui::ThemeVisuals v = ui::theme_visuals(!ui.dark_mode());
  ImGui::Dummy(ImVec2(0, 12));
  ImGui::Indent(12);
  if (!in.view_root) {
    view_text(ui, l10n::tr("search-no-matches"), ui::widget_id("search_no_matches"), v.text(), false);
  } else {
    const l10n::MessageArgs args{{"folder", frame.node_name(*in.view_root)}};
    view_text(ui, l10n::tr("search-no-matches-in", args), ui::widget_id("search_no_matches"), v.text(), false);
    const std::string all = l10n::tr("search-all-locations");
    if (ImGui::Button(all.c_str())) {
      set_view_root(host.as_any(), std::nullopt);
      ui.request_repaint();
    }
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ui.a11y().describe(ui::widget_id("search_all_button"), ui::Role::Button, all, ui::Rect{a.x, a.y, b.x, b.y},
                       ui::WidgetState{ImGui::IsItemHovered()});
  }
  ImGui::Unindent(12);
  return true;
}

bool key_pressed_any(ui::UiContext& ui, ui::Key key) {
  for (const ui::KeyEvent& e : ui.input().keys())
    if (e.pressed && !e.consumed && e.key == key) return true;
  return false;
}

}  // namespace

void show_tree_view(AppHost& host, ui::UiContext& ui, const ViewFrame& frame) {
  RenderContext& app = host.as_any();
  const ViewInputs& in = frame.inputs;
  // 1. The header; a frame in which the user acted there draws nothing more.
  if (show_view_header(host, ui, frame, tree_header_node(frame))) return;
  // 2. Search empty states.
  if (search_empty_state(host, ui, frame)) return;
  // 3. Columns.
  const bool list_layout = !in.tree_rows();
  std::vector<ui::TreeColumn> columns = ui::build_tree_columns(visible_kinds(app, in.column_mode), list_layout);
  for (ui::TreeColumn& c : columns) {
    if (!c.width) continue;
    for (const auto& [code, width] : stored_widths(app, in.column_mode))
      if (code == static_cast<uint8_t>(c.kind)) c.width = width;
  }
  const std::vector<ui::TableColumn> table_columns = ui::table_columns(columns);
  // 4. The table's identity.
  const uint32_t table_id = ui::widget_id("tree_view_table");
  // 5. Header row and separator.
  TreeState state = in.tree_table;
  if (app.rows_dirty) {
    state.cached_rows.reset();
    app.rows_dirty = false;
  }
  ui::tree_header_ui(ui, app, columns, kColumnGap, in.column_mode);
  ImGui::Separator();
  const ui::table_detail::Focus focus_before = ui::table_detail::focus_of(ui, table_id);
  const bool keyboard = !in.palette_open;
  // 6. ArrowRight on an archive starts its scan.
  if (keyboard && focus_before.table && state.focused && key_pressed_any(ui, ui::Key::ArrowRight) &&
      host.is_command_available(frame, *state.focused, "scan_archive")) {
    ui.input().consume_key(ui::Key::ArrowRight, ui.input().modifiers());
    state.set_expanded(*state.focused, 1);
    host.run_command(ui, frame, *state.focused, "scan_archive");
    ui.request_repaint();
  }
  // 8. Rows by mode.
  bool reveal_served = false;
  bool rows_pending = false;
  KeyList flat;
  if (!list_layout) {
    if ((in.search_was_active || in.reveal_focused_row) && state.focused) {
      reveal_node_in_tree(frame, state, *state.focused);
      state.request_scroll(kScrollCentre);
      reveal_served = true;
    } else if (in.reveal_focused_row) {
      reveal_served = true;
    }
    TreeRows built = app.state.get_or_create<TreeRowsWorker>().rows(frame, state, app.repaint);
    rows_pending = built.pending;
    // While newer rows are built the table draws the last finished ones;
    // they are taken out of the state again after the table.
    if (rows_pending) state.cached_rows = std::move(built.rows);
  } else {
    ListRows listed = list_rows(frame, &app.state.get_or_create<ListRowsWorker>(), app.repaint, kListWorkerNodes,
                                state.focused);
    // A worker's list brings the focused row's place with it.
    if (listed.focus_row) state.focus(listed.focus_row->first, listed.focus_row->second);
    flat = std::move(listed.rows);
    rows_pending = listed.pending;
  }
  // 9. The table.
  ViewTableRows rows(host, frame, app, columns, flat, table_id);
  const SourceNodeLookup lookup = frame.lookup();
  ui::TreeTableSelection<NodeKey> selection;
  selection.additive = in.checkbox_selection;
  selection.keyboard = keyboard;
  selection.check_state = [&](const NodeKey& key) {
    return frame.names_node(key) ? static_cast<uint8_t>(in.marks->check_state(key, lookup)) : kNoCheckbox;
  };
  // Only explicitly marked rows are filled: a row selected through its
  // folder shows that in its checkbox, not as a selected row.
  selection.selected = [&](const NodeKey& key) { return in.marks->own_mark(key).value_or(kMarkExcluded); };
  selection.label = [&](const NodeKey& key) { return frame.node_name(key); };
  ui::TreeTableConfig config;
  config.columns = table_columns;
  config.tree_column_kind = static_cast<uint8_t>(TreeColumnKind::Name);
  config.column_spacing = kColumnGap;
  config.row_spacing = kRowSpacing;
  config.table_id = table_id;
  config.reuse_cached_rows = !list_layout;
  config.take_focus_when_free = true;
  // In a flat list a focused key that is no longer listed gives way to the
  // first row; in the tree, to its nearest shown ancestor.
  config.focus_falls_to_first_row = list_layout;
  // Left and Right fold the tree; the list has nothing to fold.
  config.fold_keys = !list_layout;
  config.rows_pending = rows_pending;
  config.escape_passes = true;
  const std::optional<NodeKey> focus_before_table = state.focused;
  // The table takes every ArrowUp it sees: the press that may leave the
  // first List row for the search field is looked at before it.
  const bool arrow_up = ui.input().key_pressed(ui::Key::ArrowUp);
  ui::show_tree_table(ui, config, state, rows, selection);
  if (rows_pending && !list_layout) state.cached_rows.reset();
  const ui::table_detail::Focus focus = ui::table_detail::focus_of(ui, table_id);
  // List mode: ArrowUp on the first row hands the keyboard to the search field.
  bool to_search_field = false;
  if (list_layout && keyboard && focus.table && flat && !flat->empty() && focus_before_table == flat->front() &&
      state.focused == flat->front() && arrow_up) {
    to_search_field = true;
  }
  // 12. Selection from the table's requests.
  const bool current = app.data_revision == in.view_generation;
  if (current) {
    SelectionTarget target{app.selection, app.snapshot_generation, in.checkbox_selection};
    SelectionSources sources{lookup, in.snapshot_generation};
    apply_table_selection(target, app.tree_anchor, sources, selection.out);
  }
  // 13. Request flags.
  if (reveal_served) app.tree_refresh[0] = false;
  if (to_search_field) {
    app.search_field_focus_request = true;
    ui.request_repaint();
  }
  if (app.tree_refresh[1] && !app.search_field_focus_request) {
    ui::table_detail::request_focus(ui, table_id);
    app.tree_refresh[1] = false;
  }
  // 14. Enter, the item command shortcuts, type-ahead.
  std::optional<NodeKey> open_folder = rows.opened();
  if (keyboard && focus.table && state.focused) {
    if (key_pressed_any(ui, ui::Key::Enter)) {
      if (enter_action(frame, *state.focused) == EnterAction::OpenFolder)
        open_folder = *state.focused;
      else
        host.run_command(ui, frame, *state.focused, "reveal_in_file_manager");
    }
    host.dispatch_shortcuts(ui, frame, *state.focused);
  }
  TypeAheadSearch& type_ahead = app.state.get_or_create<TypeAheadSearch>();
  if (keyboard && (focus.table || focus.nobody)) {
    std::vector<char32_t> typed;
    for (const ui::TextEvent& t : ui.input().text())
      if (!t.consumed) typed.push_back(t.ch);
    const std::string text = type_ahead_text(typed);
    std::optional<TypeAheadSearch::Match> match;
    if (!text.empty()) {
      const MonotonicTime now = ui.now();
      type_ahead_append(app.type_ahead, app.type_ahead_at, text, now);
      // The tree's rows of this frame, when it has them (not while newer
      // ones are built); the list layout walks the expansion map.
      std::shared_ptr<const FlatRows<NodeKey>> tree_rows;
      if (!list_layout && !rows_pending) tree_rows = state.cached_rows;
      match = type_ahead.find(frame, state, std::move(tree_rows), app.type_ahead, app.repaint).match;
    } else {
      match = type_ahead.take(frame, state, app.type_ahead);
    }
    if (match) {
      if (match->row != kNoRow)
        state.focus(match->key, match->row);
      else
        state.focus(match->key);
      state.request_scroll(kScrollCentre);
      ui::table_detail::request_focus(ui, table_id);
      if (!in.checkbox_selection && current) {
        app.tree_anchor = SelectionAnchor{std::nullopt, match->key};
        set_marks(SelectionTarget{app.selection, app.snapshot_generation, false},
                  SelectionSources{lookup, in.snapshot_generation}, std::span<const NodeKey>(&match->key, 1),
                  SelectionAction::Replace);
      }
      ui.request_repaint();
    }
  } else if (type_ahead.pending()) {
    type_ahead.cancel();
  }
  // 15. Write-back.
  if (current) {
    if (!app.tree_state_replaced) {
      app.tree_focus = state.focused;
      app.tree_table = std::move(state);
    } else {
      app.tree_state_replaced = false;
    }
    app.search_was_active = frame.search_text.has_value();
  }
  // 16. Open a folder.
  if (open_folder) {
    set_view_root(app, *open_folder);
    ui.request_repaint();
  }
  // 17. A clicked link.
  apply_pending_navigation(host, ui, frame);
}

}  // namespace qv
