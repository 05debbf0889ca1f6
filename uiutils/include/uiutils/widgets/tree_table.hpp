#pragma once
// The tree table: the widget behind the tree and list views, the
// duplicates view and the selection panel. It shows a forest of rows as
// one flat scrolled list (only the rows in view are laid out), with a cell
// per column; the tree column carries the checkbox slot (while the
// selection is additive), the indentation and the expander. It keeps a
// focused row that the keyboard moves, scrolls it into view on request,
// turns clicks, Space and Command+A into selection requests for the view
// to apply after the table, opens the row's context menu on a secondary
// click and highlights focused and selected rows.
//
// Generic over the row key; the rules that need no toolkit are in
// app_fs/tree_table (flattening, keys, focus repair, highlights). The view
// draws the header (tree_header) and applies the selection record after
// the table. Interface thread only; inside a frame.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include <absl/hash/hash.h>

#include "app_fs/selection/selection_request.hpp"
#include "app_fs/tree_table/flatten_rows.hpp"
#include "app_fs/tree_table/row_interaction.hpp"
#include "app_fs/tree_table/table_keys.hpp"
#include "app_fs/tree_table/tree_table_state.hpp"
#include "app_fs/view_model/tree_columns.hpp"
#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/imgui_ext/popup_style.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/imgui_ext/widgets.hpp"
#include "uiutils/widgets/table_cell.hpp"

namespace qv::ui {

class UiContext;

// The names column, when it is the one without a width, never gets
// narrower than this: in a narrow table the fixed columns run past the
// right edge rather than the names vanishing. A later column without a
// width (the folder beside names of a fixed width) takes what is left, down
// to nothing, so that the columns after it stay in view. The header above
// a table uses the same rule.
inline constexpr float min_flexible_column_width = 100;

// The width of the columns without a width, from what the others leave.
inline float flexible_column_width_for(float leftover, bool first_column_flexible) {
  return std::max(leftover, first_column_flexible ? min_flexible_column_width : 0.0f);
}

// What the table uses of a column.
struct TableColumn {
  std::string title;
  std::optional<float> width;  // none: takes the width the others leave (flexible_column_width_for)
  CellMargin margin;
  bool right_aligned = false;
  uint8_t kind = 0;
};

struct TreeTableConfig {
  std::span<const TableColumn> columns;
  // The column with the checkbox slot, indentation and expander; none: the first column's kind.
  std::optional<uint8_t> tree_column_kind;
  float column_spacing = 2;
  float row_spacing = 2;
  uint32_t table_id = 0;
  bool reuse_cached_rows = false;     // flatten again only when the state's cached rows are gone
  bool take_focus_when_free = false;  // take the keyboard focus while nobody holds it
  bool focus_falls_to_first_row = false;  // a focused key that is no row: first row, not its ancestor
  bool fold_keys = true;                  // ArrowLeft and ArrowRight fold and unfold rows
  // The rows shown are the last finished ones while newer ones are built:
  // focus repair and scroll requests wait for the new rows.
  bool rows_pending = false;
  // The Escape that releases the table's keyboard focus goes on to the
  // window's shortcuts (a central view: closing the search takes one press).
  bool escape_passes = false;
};

// What the table and its view exchange about the selection each frame.
template <class Key>
struct TreeTableSelection {
  TableSelectionOutput out;  // filled by the table; starts empty every frame
  std::function<uint8_t(const Key&)> check_state = [](const Key&) { return kNoCheckbox; };
  std::function<uint8_t(const Key&)> selected = [](const Key&) { return uint8_t{0}; };
  std::function<std::string(const Key&)> label = [](const Key&) { return std::string(); };
  bool additive = false;  // checkbox slots shown; a plain click only focuses
  bool keyboard = true;   // keys handled, requests made, checkboxes enabled
};

// What an instance supplies besides the rows' structure.
template <class Key>
class TreeTableRows : public TreeRowSource<Key> {
 public:
  // The top-level keys in display order (tree mode).
  virtual std::span<const Key> top_level() const = 0;
  // Flat mode: the view's own key list, read in place; null in tree mode.
  virtual std::shared_ptr<const std::vector<Key>> flat_keys() const { return nullptr; }
  // Called before the cells of a row are drawn (the row's data).
  virtual void prepare_row(const Key&) {}
  // Draws column `column` of the row into `cell`.
  virtual void paint_cell(UiContext& ui, size_t column, const Key& key, CellArea& cell) = 0;
  // Whether the row has a context menu; a secondary click on a row without
  // one opens nothing.
  virtual bool has_menu(const Key&) const { return false; }
  // The contents of the row's context menu.
  virtual void menu(UiContext&, const Key&) {}
  // After the row's own handling: hover texts, double clicks.
  virtual void after_row(UiContext&, const Key&, const Response&) {}
};

namespace table_detail {

struct Geometry {
  float flexible_width = 0;
  float row_height = 0;
  float pitch = 0;
  float indent = 18;
  float interaction = 18;
};
Geometry geometry(const TreeTableConfig& config, float available_width);

struct Area {
  Rect outer;            // the table's rectangle on the screen
  float width = 0;       // the width the rows may use
  Rect clip;             // its visible part
  float content_x = 0;   // left edge of the rows
  float content_y = 0;   // top of row 0 on the screen
  float scroll_y = 0;
  float visible_height = 0;
};
Area begin_area(UiContext& ui, uint32_t table_id, bool escape_passes);
void end_area(UiContext& ui, const Area& area, size_t rows, float pitch, float row_spacing);
void scroll_to(double offset);

uint32_t widget_id(uint32_t table_id, uint64_t key_hash, uint32_t part);
// The id scope of one row: ids the cells derive from texts are the row's own.
void push_row_scope(uint32_t row_id);
void pop_row_scope();
void push_clip(Rect rect);
void pop_clip();
float item_spacing();
KeyModifiers held_modifiers(UiContext& ui);

TableKeys read_keys(UiContext& ui);
void consume_keys(UiContext& ui, uint32_t taken);

// The row's checkbox; true when a click changed it.
bool checkbox(UiContext& ui, uint32_t id, Rect rect, uint8_t check, bool enabled, const std::string& label,
              bool* secondary);
// The expander's 16 × 16 box, drawn turning toward `open`.
Response expander(UiContext& ui, uint32_t id, Rect rect, bool open);
void paint_highlight(UiContext& ui, BackgroundSlot& slot, Rect rect, const RowHighlight& highlight);
void describe_row(UiContext& ui, uint32_t id, const std::string& label, Rect rect, bool selected, bool hovered,
                  bool focused);
void request_repaint(UiContext& ui);

// The context menu of one row: opened by a secondary click on it, drawn
// every frame while open. Its id is derived from the row's key, so that
// each row has a menu of its own and what it shows acts on that row.
void open_menu(UiContext& ui, uint32_t table_id, uint64_t key_hash);
// Where the key of the row whose menu is open is kept (temporary data).
uint64_t menu_key_slot(uint32_t table_id);
template <class T>
void ui_temp_set(UiContext& ui, uint64_t slot, std::shared_ptr<T> value);
template <class T>
std::shared_ptr<T> ui_temp_get(UiContext& ui, uint64_t slot);
bool begin_menu(uint32_t table_id, uint64_t key_hash);
void end_menu();
// Whether the context menu of the row with this key hash is open.
bool menu_open(uint32_t table_id, uint64_t key_hash);

// Table focus: registration, the click that takes it, the keyboard's state.
struct Focus {
  bool table = false;   // the table holds the keyboard focus
  bool nobody = false;  // no widget does
};
Focus focus_of(UiContext& ui, uint32_t table_id);
bool clicked_inside(Rect rect);
void request_focus(UiContext& ui, uint32_t table_id);

template <class T>
void ui_temp_set(UiContext& ui, uint64_t slot, std::shared_ptr<T> value) {
  ui.temp().set<T>(slot, std::move(value));
}
template <class T>
std::shared_ptr<T> ui_temp_get(UiContext& ui, uint64_t slot) {
  return ui.temp().get<T>(slot);
}

}  // namespace table_detail

// The content of one header cell: the column's title sensing clicks and,
// on the sort column, a triangle pointing down when descending and up when
// ascending, turning between the two. The header (tree_header) places it
// in a cell of the column's width and margin and acts on the click.
Response header_cell(UiContext& ui, CellArea& cell, const TableColumn& column, uint8_t sort_kind, bool descending,
                     uint32_t id);

// Draws the table for one frame and handles its keys: fills the out fields
// of `selection` and updates `state`. An empty forest draws an empty area.
template <class Key, class Hash>
void show_tree_table(UiContext& ui, const TreeTableConfig& config, TreeTableState<Key, Hash>& state,
                     TreeTableRows<Key>& source, TreeTableSelection<Key>& selection) {
  using namespace table_detail;
  selection.out = {};
  const uint8_t tree_kind =
      config.tree_column_kind.value_or(config.columns.empty() ? 0 : config.columns.front().kind);

  // Rows: the cached list while it holds, else a fresh flattening.
  std::shared_ptr<const FlatRows<Key>> rows_ptr;
  if (config.reuse_cached_rows && state.cached_rows) {
    rows_ptr = state.cached_rows;
  } else {
    auto flat = source.flat_keys();
    rows_ptr = std::make_shared<const FlatRows<Key>>(flat ? FlatRows<Key>::over_keys(std::move(flat))
                                                          : flatten_rows<Key, Hash>(source.top_level(), source, state));
    if (config.reuse_cached_rows)
      state.cached_rows = rows_ptr;
    else
      state.cached_rows.reset();
  }
  const FlatRows<Key>& rows = *rows_ptr;

  Area area = begin_area(ui, config.table_id, config.escape_passes);
  const Geometry geo = geometry(config, area.width);
  const Focus focus_now = focus_of(ui, config.table_id);

  // Serve a pending scroll request before the rows are drawn.
  if (state.scroll_pending == 1 && state.focused && !config.rows_pending) {
    if (auto index = state.focus_index(rows)) {
      state.scroll_pending = 0;
      uint8_t alignment = state.scroll_alignment;
      state.scroll_alignment = kScrollNone;
      if (auto offset = row_scroll_offset(*index, geo.pitch, geo.row_height, area.scroll_y, area.visible_height,
                                          alignment)) {
        scroll_to(*offset);  // takes effect from the next frame
        request_repaint(ui);
      }
    } else {
      state.cached_focus_index.reset();
    }
  }

  const RowSpan span =
      visible_rows(area.scroll_y, area.scroll_y + area.visible_height, geo.pitch, rows.size());
  const std::optional<Key> focus_before_rows = state.focused;
  BackgroundSlot slot;
  slot.begin();
  bool request_table_focus = false;
  for (size_t i = span.first; i < span.last; ++i) {
    const FlatRow<Key> row = rows.row(i);
    const Key& key = row.key;
    const uint64_t key_hash = absl::HashOf(key);
    const uint32_t row_id = widget_id(config.table_id, key_hash, 1);
    const bool expanded = state.expansion(key, row.default_expanded) == 1;
    source.prepare_row(key);
    const uint8_t check = selection.check_state(key);
    const float top = area.content_y + static_cast<float>(i) * geo.pitch;

    // The row senses first, under the cells' own widgets.
    float right = area.content_x;
    for (size_t c = 0; c < config.columns.size(); ++c)
      right += config.columns[c].width.value_or(geo.flexible_width) + (c > 0 ? config.column_spacing : 0);
    const Rect row_rect{area.content_x, top, right, top + geo.row_height};
    const Rect sense{row_rect.x0, std::max(row_rect.y0, area.clip.y0), row_rect.x1, std::min(row_rect.y1, area.clip.y1)};
    Response response = interact(ui, sense, row_id, SenseClick | SenseBackground);
    response.rect = row_rect;

    bool checkbox_changed = false, expander_took = false, secondary_inside = false;
    push_row_scope(row_id);
    float x = area.content_x;
    for (size_t c = 0; c < config.columns.size(); ++c) {
      const TableColumn& column = config.columns[c];
      const float w = column.width.value_or(geo.flexible_width);
      const Rect cell{x, top, x + w, top + geo.row_height};
      const Rect inner{cell.x0 + column.margin.left, cell.y0 + column.margin.top, cell.x1 - column.margin.right,
                       cell.y1 - column.margin.bottom};
      push_clip(cell);
      CellArea area_of_cell(inner, column.right_aligned, item_spacing());
      if (column.kind == tree_kind) {
        if (selection.additive) {
          const Rect box = area_of_cell.place(geo.interaction, geo.interaction);
          if (check != kNoCheckbox)
            checkbox_changed = checkbox(ui, widget_id(config.table_id, key_hash, 3), box, check, selection.keyboard,
                                        selection.label(key), &secondary_inside);
        }
        area_of_cell.skip(static_cast<float>(row.depth) * geo.indent);
        if (row.has_children) {
          const Rect box = area_of_cell.place(16, 16);
          Response toggle = expander(ui, widget_id(config.table_id, key_hash, 2), box, expanded);
          if (toggle.secondary_clicked) secondary_inside = true;
          if (toggle.clicked) {
            expander_took = true;
            if (state.set_expanded(key, expanded ? 0 : 1)) request_repaint(ui);
          }
        } else if (row.depth > 0) {
          area_of_cell.skip(geo.indent);
        }
      }
      source.paint_cell(ui, c, key, area_of_cell);
      pop_clip();
      x += w + config.column_spacing;
    }
    pop_row_scope();

    const std::string label = selection.label(key);
    describe_row(ui, row_id, label, row_rect, check != kNoCheckbox && selection.selected(key) == 1, response.hovered,
                 state.focused == key);

    if (checkbox_changed || (response.clicked && !expander_took)) {
      const SelectionRequestKind kind = click_request_kind(checkbox_changed, held_modifiers(ui), selection.additive);
      if (selection.keyboard && check != kNoCheckbox) {
        SelectionRequest request{kind, NodeKey::empty(), std::nullopt};
        if constexpr (std::is_same_v<Key, NodeKey>) {
          request.key = key;
          request.fallback_anchor = state.focused;
        } else {
          request.key = node_key_of(key).value_or(NodeKey::empty());
          if (state.focused) request.fallback_anchor = node_key_of(*state.focused);
        }
        selection.out.requests.push_back(request);
      }
      state.focus(key, i);
      request_table_focus = true;
    }
    if (response.secondary_clicked || secondary_inside) {
      state.focus(key, i);
      request_table_focus = true;
      if (source.has_menu(key)) {
        ui_temp_set(ui, menu_key_slot(config.table_id), std::make_shared<Key>(key));
        open_menu(ui, config.table_id, key_hash);
      }
    }
    source.after_row(ui, key, response);

    const bool focused_row = focus_before_rows && *focus_before_rows == key;
    const RowHighlight highlight =
        row_highlight(focused_row, focus_now.table, check, check == kNoCheckbox ? 0 : selection.selected(key));
    if (highlight.paints()) paint_highlight(ui, slot, Rect{4, row_rect.y0, row_rect.x1 - 3, row_rect.y1}, highlight);
  }
  slot.end();
  // The menu is drawn after the rows: its row may have scrolled out of view.
  if (auto menu_key = ui_temp_get<Key>(ui, menu_key_slot(config.table_id))) {
    BaseStyleScope base;
    if (begin_menu(config.table_id, absl::HashOf(*menu_key))) {
      source.menu(ui, *menu_key);
      end_menu();
    }
  }
  end_area(ui, area, rows.size(), geo.pitch, config.row_spacing);

  // The whole table takes the keyboard focus on a click.
  if (clicked_inside(area.outer)) request_table_focus = true;
  if (request_table_focus) request_focus(ui, config.table_id);
  const Focus focus = focus_of(ui, config.table_id);

  TableFrameInput in;
  in.keyboard = selection.keyboard;
  in.additive = selection.additive;
  in.table_has_focus = focus.table;
  in.nobody_has_focus = focus.nobody;
  in.take_focus_when_free = config.take_focus_when_free;
  in.focus_falls_to_first_row = config.focus_falls_to_first_row;
  in.fold_keys = config.fold_keys;
  in.visible_height = area.visible_height;
  in.pitch = geo.pitch;
  in.repaint = ui.repaint_handle();
  if (!config.rows_pending && settle_focus(state, rows, source, in)) request_focus(ui, config.table_id);
  const TableKeys keys = read_keys(ui);
  TableFrameOutcome outcome = table_keyboard(state, rows, source, keys, in, selection.check_state, selection.out);
  if (!selection.out.requests.empty() && !selection.out.rows) selection.out.rows = row_node_keys(rows);
  consume_keys(ui, outcome.taken);
  if (outcome.request_focus) request_focus(ui, config.table_id);
  if (outcome.repaint) request_repaint(ui);
}

}  // namespace qv::ui
