/*
 * Draws the duplicate finder as a tree table with groups as top rows and their members below. Each
 * frame the view copies the table state out of the app context, refreshes the stored table from
 * the search's kept groups, shows header and rows through a row adapter, and then applies
 * selection, keys and pending navigation. The state and the focused node are written back only if
 * the app's data revision still equals the one the frame was built from. The adapter borrows the
 * frame, table and columns, so it must not outlive that one call.
 */
#include "fsviews/duplicates_module.hpp"

#include <imgui.h>

#include "app_fs/app/transitions.hpp"
#include "app_fs/duplicates/duplicate_search.hpp"
#include "app_fs/duplicates/duplicates_rows.hpp"
#include "app_fs/selection/selection_operations.hpp"
#include "fsviews/view_modes.hpp"
#include "quorvan_core/tree_header.hpp"
#include "quorvan_core/tree_view/tree_column.hpp"
#include "row_actions.hpp"
#include "row_inputs.hpp"
#include "uiutils/imgui_ext/input_frame.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/widgets/tree_table.hpp"

namespace qv {
namespace {

using DuplicatesState = TreeTableState<DuplicatesRowKey, DuplicatesRowKeyHash>;

constexpr float kColumnGap = 2.0f;
constexpr float kRowSpacing = 2.0f;

// Feeds rows to the tree table. prepare_row builds row_ for a key, and paint_cell and after_row
// read it without looking at the key again, so they must follow the prepare_row of the same row.
class DuplicatesRows final : public ui::TreeTableRows<DuplicatesRowKey> {
 public:
  DuplicatesRows(AppHost& host, const ViewFrame& frame, const RenderContext& app, const DuplicatesTable& table,
                 std::span<const ui::TreeColumn> columns, uint32_t table_id)
      : host_(host),
        table_id_(table_id),
        frame_(frame),
        table_(table),
        columns_(columns),
        inputs_(row_inputs_of(frame, app)) {}

  std::span<const DuplicatesRowKey> top_level() const override { return table_.roots; }
  bool has_children(const DuplicatesRowKey& key) const override { return table_.has_children(key); }
  // Appends to whatever out already holds and does not clear it.
  void append_children(const DuplicatesRowKey& key, std::vector<DuplicatesRowKey>& out) const override {
    for (const DuplicatesRowKey& member : table_.children(key)) out.push_back(member);
  }
  // No row has a parent: ArrowLeft on a member stays where it is.
  std::optional<DuplicatesRowKey> parent(const DuplicatesRowKey&) const override { return std::nullopt; }
  // Groups start closed. The reveal step in show_duplicates_view opens one by setting its
  // expansion to 1.
  uint8_t default_expanded(const DuplicatesRowKey&) const override { return 0; }

  void prepare_row(const DuplicatesRowKey& key) override { row_ = duplicates_row(inputs_, frame_, table_, key); }
  // A column index past the end, or a column without a cell function, leaves the cell blank.
  void paint_cell(ui::UiContext& ui, size_t column, const DuplicatesRowKey&, ui::CellArea& cell) override {
    if (column < columns_.size() && columns_[column].cell) columns_[column].cell(ui, cell, row_);
  }

  void after_row(ui::UiContext& ui, const DuplicatesRowKey& key, const ui::Response& response) override {
    skipped_row_hover(response, row_.skip);
    hash_icon_menu(ui, table_id_, key, response);
  }

  // Members open their node's menu (only its hashing entries from the hash
  // icon); group rows have none.
  bool has_menu(const DuplicatesRowKey& key) const override { return node_key_of(key).has_value(); }
  void menu(ui::UiContext& ui, const DuplicatesRowKey& key) override {
    const std::optional<NodeKey> node = node_key_of(key);
    if (!node) return;
    if (hashing_only_menu(ui, table_id_))
      host_.hashing_only_submenu(ui, frame_, *node);
    else
      host_.node_context_menu(ui, frame_, *node);
  }

  // Builds its own row and leaves row_ alone, so a label can be asked for any key without
  // disturbing the row being painted.
  std::string label(const DuplicatesRowKey& key) { return duplicates_row(inputs_, frame_, table_, key).name; }

 private:
  AppHost& host_;
  uint32_t table_id_;
  const ViewFrame& frame_;
  const DuplicatesTable& table_;
  std::span<const ui::TreeColumn> columns_;
  RowRenderInputs inputs_;
  // Holds one row at a time and is overwritten by each prepare_row.
  RowRenderContext row_;
};

// Events that something else has consumed are skipped. The event found is not marked consumed
// here.
bool key_pressed_any(ui::UiContext& ui, ui::Key key) {
  for (const ui::KeyEvent& e : ui.input().keys())
    if (e.pressed && !e.consumed && e.key == key) return true;
  return false;
}

// The table of the search's kept result; rebuilt (its cached rows dropped)
// when the result's order list is another one.
const DuplicatesTable& refreshed_table(RenderContext& app, DuplicatesState& state) {
  const DuplicateGroups result = duplicate_search_state(app).groups();
  DuplicatesTable& table = app.state.get_or_create<DuplicatesTable>();
  // A table just made by get_or_create has no built_for and so is built at once. After that only a
  // different order list causes a rebuild.
  if (!table.built_for || !table.built_from(result.display_order)) {
    table = DuplicatesTable::build(result.groups, result.display_order, result.ids);
    state.cached_rows.reset();
  }
  return table;
}

}  // namespace

void show_duplicates_view(AppHost& host, ui::UiContext& ui, const ViewFrame& frame) {
  RenderContext& app = host.as_any();
  const ViewInputs& in = frame.inputs;
  // Later steps change this local copy. It reaches the app only in the write-back at the end.
  DuplicatesState state = app.duplicates_table;
  // 1-2. The kept result and its table.
  const DuplicatesTable& table = refreshed_table(app, state);
  // A search that emptied its result (new content evidence) and has not
  // answered yet shows no rows, which says nothing about the focused one:
  // the focus waits for the rows that come back, and no key acts on a row
  // that is not shown.
  const bool awaiting = duplicate_search_state(app).answer_awaited();
  // 3. Columns of the first column set.
  const ColumnCodes kinds = duplicates_column_kinds(app.column_lists.size);
  std::vector<ui::TreeColumn> columns = ui::build_tree_columns(kinds, true);
  // Widths stored in the app replace the default by column kind code. A column with no width set
  // is skipped, and if a code is stored twice the last entry wins.
  for (ui::TreeColumn& c : columns) {
    if (!c.width) continue;
    for (const auto& [code, width] : app.column_widths.size)
      if (code == static_cast<uint8_t>(c.kind)) c.width = width;
  }
  const std::vector<ui::TableColumn> table_columns = ui::table_columns(columns);
  const uint32_t table_id = ui::widget_id("duplicates_view_table");
  // 4. Reveal once: the focused node's first group opens on it.
  if (app.duplicates_refresh[0]) {
    // The tree's focused node is preferred, then the node focused in this table. If no group lists
    // it, expansion, focus and scroll stay as they are. The group is opened along with the focus
    // because a member has a row only under an open group.
    std::optional<NodeKey> target = app.tree_focus;
    if (!target && state.focused) target = node_key_of(*state.focused);
    if (target)
      if (std::optional<DuplicatesRowKey> group = group_listing(table, *target)) {
        state.set_expanded(*group, 1);
        state.focus(DuplicatesRowKey::member(*target));
        state.request_scroll(kScrollCentre);
      }
  }
  // 5. Header and rows.
  ui::tree_header_ui(ui, app, columns, kColumnGap, ColumnMode::Size);
  ImGui::Separator();
  // While the palette is open the table must not react to the keys typed there.
  const bool keyboard = !in.palette_open && !awaiting;
  DuplicatesRows rows(host, frame, app, table, columns, table_id);
  const SourceNodeLookup lookup = frame.lookup();
  ui::TreeTableSelection<DuplicatesRowKey> selection;
  selection.additive = in.checkbox_selection;
  selection.keyboard = keyboard;
  // Group rows name no node and get no checkbox.
  selection.check_state = [&](const DuplicatesRowKey& key) {
    const std::optional<NodeKey> node = node_key_of(key);
    return node ? static_cast<uint8_t>(in.marks->check_state(*node, lookup)) : kNoCheckbox;
  };
  // Only a mark set on the node itself counts here. A member without one, like every group row,
  // reads as excluded.
  selection.selected = [&](const DuplicatesRowKey& key) {
    const std::optional<NodeKey> node = node_key_of(key);
    return node ? in.marks->own_mark(*node).value_or(kMarkExcluded) : kMarkExcluded;
  };
  selection.label = [&](const DuplicatesRowKey& key) { return rows.label(key); };
  ui::TreeTableConfig config;
  config.columns = table_columns;
  config.tree_column_kind = static_cast<uint8_t>(TreeColumnKind::Name);
  config.column_spacing = kColumnGap;
  config.row_spacing = kRowSpacing;
  config.table_id = table_id;
  // Reuse is sound only because refreshed_table drops the cached rows whenever it rebuilds the
  // table.
  config.reuse_cached_rows = true;
  config.take_focus_when_free = true;
  config.rows_pending = awaiting;
  config.escape_passes = true;
  ui::show_tree_table(ui, config, state, rows, selection);
  // Read after the table is shown, because the table may take a free focus while it is drawn.
  const ui::table_detail::Focus focus = ui::table_detail::focus_of(ui, table_id);
  // 6, 9. Selection, only from a frame of current data.
  const bool current = app.data_revision == in.view_generation;
  if (current) {
    SelectionTarget target{app.selection, app.snapshot_generation, in.checkbox_selection};
    SelectionSources sources{lookup, in.snapshot_generation};
    apply_table_selection(target, app.duplicates_anchor, sources, selection.out);
  }
  // A one-time request. The focus value above was read before it, so the key handling below does
  // not see the new focus in this frame.
  if (app.duplicates_refresh[1]) {
    ui::table_detail::request_focus(ui, table_id);
    app.duplicates_refresh[1] = false;
  }
  // 8. Enter and the item command shortcuts on a member.
  const std::optional<NodeKey> member = state.focused ? node_key_of(*state.focused) : std::nullopt;
  if (focus.table && member && !awaiting) {
    if (key_pressed_any(ui, ui::Key::Enter)) host.run_command(ui, frame, *member, "reveal_in_file_manager");
    host.dispatch_shortcuts(ui, frame, *member);
  }
  // Write-back.
  app.duplicates_refresh[0] = false;
  if (current) {
    app.duplicates_focus = member;
    app.duplicates_table = std::move(state);
  }
  // 10. A clicked link.
  apply_pending_navigation(host, ui, frame);
}

void DuplicatesModule::register_module(AppBuilder& builder) {
  register_view_mode(builder, ViewMode::DuplicateFinder, show_duplicates_view);
}

}  // namespace qv
