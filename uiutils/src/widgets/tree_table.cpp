/*
 * Connects a tree table to Dear ImGui and the toolkit's context: it measures rows, opens the
 * scrolling child window, gathers keys and focus, and draws checkboxes, expanders, highlights and
 * sortable headers. The widgets take their input through interact(), choose colours from the
 * response and draw into the current window's list; they report clicks and leave it to the caller
 * to change the state. Row ids come from the table id and a hash of the row's key, so they do not
 * depend on where the row stands. Begin and end, push and pop calls must be paired, and keys are
 * read before the used ones are consumed.
 */
#include "uiutils/widgets/tree_table.hpp"

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include "uiutils/icons.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/widgets/labels.hpp"

namespace qv::ui::table_detail {
namespace {

// Opening, drawing and querying a row's menu all take the id from here, so they agree on one popup
// per table and row.
uint32_t popup_id(uint32_t table_id, uint64_t key_hash) {
  return widget_id(table_id, key_hash, 0x6d656e75u);  // "menu"
}

// An extra held modifier is a mismatch, not just a missing one.
bool same_modifiers(const Modifiers& a, const Modifiers& b) {
  return a.alt == b.alt && a.ctrl == b.ctrl && a.shift == b.shift;
}

}  // namespace

// All rows share one height, so a row's position follows from its index and the pitch alone. With
// 500 points available, one fixed column of 100, one flexible column and a spacing of 8, the width
// handed on for the flexible column is 500 - 100 - 8 = 392.
Geometry geometry(const TreeTableConfig& config, float available_width) {
  Geometry g;
  g.interaction = ImGui::GetFrameHeight();
  g.indent = ImGui::GetStyle().IndentSpacing;
  float fixed = 0;
  int margins = 0;
  for (const TableColumn& c : config.columns) {
    fixed += c.width.value_or(0);
    // The largest top and bottom sum of a single column counts, since cells lie side by side: sums
    // of 4 and 6 give 6, not 10.
    margins = std::max(margins, c.margin.top + c.margin.bottom);
  }
  // The empty case comes first because size() - 1 would wrap around in unsigned arithmetic.
  const float gaps = config.columns.empty() ? 0 : config.column_spacing * static_cast<float>(config.columns.size() - 1);
  const bool first_flexible = !config.columns.empty() && !config.columns.front().width;
  // The remainder goes on unclamped and is negative when the fixed columns and gaps need more than
  // the available width.
  g.flexible_width = flexible_column_width_for(available_width - fixed - gaps, first_flexible);
  g.row_height = g.interaction + static_cast<float>(margins);
  // Distance from one row's top to the next: a frame height of 20, margins of 4 and a spacing of 3
  // give a row of 24 and a pitch of 27.
  g.pitch = g.row_height + config.row_spacing;
  return g;
}

// Opens a child window over all the room that is left. end_area must follow whatever BeginChild
// answers, because ImGui wants EndChild in either case.
Area begin_area(UiContext& ui, uint32_t table_id, bool escape_passes) {
  ImGui::BeginChild(table_id, ImGui::GetContentRegionAvail(), false, ImGuiWindowFlags_None);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  Area a;
  a.outer = Rect{window->Pos.x, window->Pos.y, window->Pos.x + window->Size.x, window->Pos.y + window->Size.y};
  a.clip = Rect{window->InnerClipRect.Min.x, window->InnerClipRect.Min.y, window->InnerClipRect.Max.x,
                window->InnerClipRect.Max.y};
  // The cursor start already includes the scroll offset, so content_y moves up as the table
  // scrolls down, and rows placed from it need no further correction.
  const ImVec2 start = ImGui::GetCursorScreenPos();
  a.content_x = start.x;
  a.content_y = start.y;
  a.width = ImGui::GetContentRegionAvail().x;
  a.scroll_y = ImGui::GetScrollY();
  a.visible_height = a.clip.height();
  ui.focus().register_focusable(table_id, escape_passes);
  return a;
}

// Gives the child its full content height, from which ImGui derives the scroll range, regardless
// of how many rows were really drawn.
void end_area(UiContext&, const Area& area, size_t rows, float pitch, float row_spacing) {
  // The last row has no spacing below it: 10 rows at a pitch of 27 with a spacing of 3 take 267.
  // Zero rows are handled apart, as the formula would give -3.
  const float height = rows == 0 ? 0 : static_cast<float>(rows) * pitch - row_spacing;
  // Drawing rows may have left the cursor elsewhere; the block has to start at the content's
  // origin to span exactly the rows.
  ImGui::SetCursorScreenPos(ImVec2(area.content_x, area.content_y));
  ImGui::Dummy(ImVec2(std::max(1.0f, area.width), std::max(1.0f, height)));
  ImGui::EndChild();
}

// Acts on the current window, so it belongs between begin_area and end_area. ImGui applies the new
// offset when the window next begins.
void scroll_to(double offset) { ImGui::SetScrollY(static_cast<float>(offset)); }

// Hashes the key with a seed made from table and part, so the parts of one row get seeds of their
// own. ImGui takes 0 as "no id", hence the replacement by 1.
uint32_t widget_id(uint32_t table_id, uint64_t key_hash, uint32_t part) {
  uint32_t id = ImHashData(&key_hash, sizeof key_hash, table_id * 31u + part);
  return id == 0 ? 1 : id;
}

void push_row_scope(uint32_t row_id) { ImGui::PushID(static_cast<int>(row_id)); }
void pop_row_scope() { ImGui::PopID(); }

// The last argument intersects the rectangle with the clip already in force, so a cell cannot
// paint outside the scroll area.
void push_clip(Rect rect) { ImGui::PushClipRect(ImVec2(rect.x0, rect.y0), ImVec2(rect.x1, rect.y1), true); }
void pop_clip() { ImGui::PopClipRect(); }
float item_spacing() { return ImGui::GetStyle().ItemSpacing.x; }

KeyModifiers held_modifiers(UiContext& ui) {
  const Modifiers m = ui.input().modifiers();
  KeyModifiers k;
  k.alt = m.alt;
  k.ctrl = m.ctrl;
  k.shift = m.shift;
  k.command = m.command();
  return k;
}

// Collects this frame's unconsumed presses but leaves them in the input; consume_keys later
// removes those the table used. Space and command-A are counted rather than flagged, so two
// presses within one frame are both seen.
TableKeys read_keys(UiContext& ui) {
  TableKeys t;
  t.held = held_modifiers(ui);
  const Modifiers now = ui.input().modifiers();
  const Modifiers command_only{.ctrl = true};
  for (const KeyEvent& e : ui.input().keys()) {
    if (!e.pressed || e.consumed) continue;
    switch (e.key) {
      case Key::Home: t.home = true; break;
      case Key::End: t.end = true; break;
      case Key::PageUp: t.page_up = true; break;
      case Key::PageDown: t.page_down = true; break;
      case Key::ArrowUp: t.arrow_up = true; break;
      case Key::ArrowDown: t.arrow_down = true; break;
      case Key::ArrowLeft: t.arrow_left = true; break;
      case Key::ArrowRight: t.arrow_right = true; break;
      case Key::Space:
        // The press must carry the modifiers that are held now: Ctrl+Space with Ctrl already
        // released by this frame is not counted.
        if (same_modifiers(e.modifiers, now)) ++t.space;
        break;
      case Key::A:
        // Set with whatever modifiers, while the counter below wants ctrl alone: Ctrl+Shift+A sets
        // the flag but does not count.
        t.a = true;
        if (same_modifiers(e.modifiers, command_only)) ++t.command_a;
        break;
      default: break;
    }
  }
  return t;
}

// Removes the presses named by the bit mask, matching them as read_keys does. Call it in the same
// frame, since the Space rule compares with the modifiers held at that time.
void consume_keys(UiContext& ui, uint32_t taken_keys) {
  struct Bit {
    uint32_t bit;
    Key key;
  };
  static constexpr Bit any_modifiers[] = {
      {taken::kHome, Key::Home},           {taken::kEnd, Key::End},           {taken::kPageUp, Key::PageUp},
      {taken::kPageDown, Key::PageDown},   {taken::kArrowUp, Key::ArrowUp},  {taken::kArrowDown, Key::ArrowDown},
      {taken::kArrowLeft, Key::ArrowLeft}, {taken::kArrowRight, Key::ArrowRight},
  };
  InputFrame& input = ui.input();
  for (const Bit& b : any_modifiers)
    if (taken_keys & b.bit) input.consume_presses([&](const KeyEvent& e) { return e.key == b.key; });
  const Modifiers now = input.modifiers();
  if (taken_keys & taken::kSpace)
    input.consume_presses([&](const KeyEvent& e) { return e.key == Key::Space && same_modifiers(e.modifiers, now); });
  // A plain A, or one with further modifiers, stays in the input for other widgets.
  if (taken_keys & taken::kCommandA)
    input.consume_presses(
        [&](const KeyEvent& e) { return e.key == Key::A && same_modifiers(e.modifiers, Modifiers{.ctrl = true}); });
}

// Answers whether an enabled box was clicked; the caller changes the check. *secondary is only
// ever set to true, so it must be initialised before the call.
bool checkbox(UiContext& ui, uint32_t id, Rect rect, uint8_t check, bool enabled, const std::string& label,
              bool* secondary) {
  const ThemeVisuals v = theme_visuals(!ui.dark_mode());
  // A disabled box still senses hovering but no clicks.
  Response r = interact(ui, rect, id, enabled ? SenseClick : SenseHover);
  if (r.secondary_clicked) *secondary = true;
  const WidgetVisuals& state = !enabled ? v.noninteractive : r.held ? v.active : r.hovered ? v.hovered : v.inactive;
  // The box is the largest centred square: in a 30 by 20 rectangle the side is 20 and the box runs
  // from x 5 to 25.
  const float side = std::min(rect.width(), rect.height());
  const float cx = (rect.x0 + rect.x1) / 2, cy = (rect.y0 + rect.y1) / 2;
  const Rect box{cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2};
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(ImVec2(box.x0, box.y0), ImVec2(box.x1, box.y1), faded(state.fill), state.rounding);
  if (state.border.width > 0) stroke_inside(list, box, faded(state.border.color), state.border.width, state.rounding);
  const Color mark = enabled ? state.foreground.color : v.weak_text();
  if (check == static_cast<uint8_t>(CheckState::Checked))
    paint_icon(ui, list, box, icons::check, mark, side - 2, 0);
  else if (check == static_cast<uint8_t>(CheckState::Mixed))
    paint_icon(ui, list, box, icons::remove, mark, side - 2, 0);
  ui.a11y().describe(id, Role::CheckBox, label, rect,
                     WidgetState{r.hovered, false, enabled, check == static_cast<uint8_t>(CheckState::Checked)});
  return enabled && r.clicked;
}

Response expander(UiContext& ui, uint32_t id, Rect rect, bool open) {
  const ThemeVisuals v = theme_visuals(!ui.dark_mode());
  Response r = interact(ui, rect, id, SenseClick);
  // A click flips the target at once, so the turn starts in this frame although the caller still
  // passed the old state.
  const bool target = r.clicked ? !open : open;
  const float t = ui.animate_bool(id, target);
  const float radius = rect.height() * 0.40f;
  const float cx = (rect.x0 + rect.x1) / 2, cy = (rect.y0 + rect.y1) / 2;
  // A triangle pointing right when closed, turned a quarter toward down when open.
  const float angle = t * static_cast<float>(M_PI) / 2;
  const float c = std::cos(angle), s = std::sin(angle);
  // Rotates about the centre. Since y grows downward, a positive angle turns clockwise: at a
  // quarter turn the tip (0.75, 0) lands on (0, 0.75), below the centre.
  auto point = [&](float x, float y) { return ImVec2(cx + (x * c - y * s) * radius, cy + (x * s + y * c) * radius); };
  const WidgetVisuals& state = r.hovered ? v.hovered : v.inactive;
  ImGui::GetWindowDrawList()->AddTriangleFilled(point(0.75f, 0), point(-0.75f, 0.866f), point(-0.75f, -0.866f),
                                                faded(state.foreground.color));
  return r;
}

void paint_highlight(UiContext& ui, BackgroundSlot& slot, Rect rect, const RowHighlight& highlight) {
  const ThemeVisuals v = theme_visuals(!ui.dark_mode());
  const float rounding = v.inactive.rounding;
  if (highlight.fill) slot.fill(rect, faded(v.selection_fill), rounding);
  if (highlight.outline == RowHighlight::Outline::full) {
    slot.stroke_inside(rect, faded(v.selection_stroke.color), v.selection_stroke.width, rounding);
  } else if (highlight.outline == RowHighlight::Outline::half) {
    const Color c = v.selection_stroke.color;
    // Alpha is halved along with the colour channels, and the line is 1 point wide whatever the
    // theme's stroke width.
    const Color half{halved_channel(c.r), halved_channel(c.g), halved_channel(c.b), halved_channel(c.a)};
    slot.stroke_inside(rect, faded(half), 1.0f, rounding);
  }
}

void describe_row(UiContext& ui, uint32_t id, const std::string& label, Rect rect, bool selected, bool hovered,
                  bool focused) {
  ui.a11y().describe(id, Role::Row, label, rect, WidgetState{hovered, focused, true, selected});
}

void request_repaint(UiContext& ui) { ui.request_repaint(); }

// OpenPopupEx takes the finished id and ignores the id stack, so this also works inside a row
// scope.
void open_menu(UiContext&, uint32_t table_id, uint64_t key_hash) { ImGui::OpenPopupEx(popup_id(table_id, key_hash)); }

// The table id fills the upper 32 bits, giving each table its own slot: table 1 yields
// 0x000000016d656e75.
uint64_t menu_key_slot(uint32_t table_id) { return (static_cast<uint64_t>(table_id) << 32) | 0x6d656e75u; }

// Call end_menu only when this answers true.
bool begin_menu(uint32_t table_id, uint64_t key_hash) {
  return ImGui::BeginPopupEx(popup_id(table_id, key_hash),
                             ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                 ImGuiWindowFlags_NoSavedSettings);
}
void end_menu() { ImGui::EndPopup(); }
// Without flags ImGui looks only at the current level of the popup stack, so the answer depends on
// which popup the call is made from.
bool menu_open(uint32_t table_id, uint64_t key_hash) {
  return ImGui::IsPopupOpen(popup_id(table_id, key_hash), ImGuiPopupFlags_None);
}

// The second value tells that no widget at all has focus, which differs from another widget having
// it.
Focus focus_of(UiContext& ui, uint32_t table_id) {
  return Focus{ui.focus().has_focus(table_id), !ui.focus().focused().has_value()};
}

// True in the frame in which one of the first three mouse buttons is released over the rectangle,
// wherever the press began.
bool clicked_inside(Rect rect) {
  const ImVec2 p = ImGui::GetIO().MousePos;
  if (!rect.contains(p.x, p.y)) return false;
  for (int b = 0; b < 3; ++b)
    if (ImGui::IsMouseReleased(b)) return true;
  return false;
}

void request_focus(UiContext& ui, uint32_t table_id) { ui.focus().request_focus(table_id); }

}  // namespace qv::ui::table_detail

namespace qv::ui {

// Lays the title out on one row within the room left in the cell, then claims just the measured
// size, so only the text itself is clickable. The sort arrow appears when the column's kind equals
// sort_kind; the caller reacts to the click.
Response header_cell(UiContext& ui, CellArea& cell, const TableColumn& column, uint8_t sort_kind, bool descending,
                     uint32_t id) {
  const ThemeVisuals v = theme_visuals(!ui.dark_mode());
  TextFormat format;
  format.size = FontSet::text_style_size(TextStyle::Body);
  format.color = v.text();
  RichText title;
  title.append(column.title, format);
  FontMeasure measure(ui.fonts());
  LayoutLimits limits;
  limits.max_rows = 1;
  limits.max_width = cell.available();
  const TextLayout layout = layout_rich_text(title, measure, limits);
  const Rect rect = cell.place(layout.width, layout.height);
  Response r = interact(ui, rect, id, SenseClick);
  ui.a11y().describe(id, Role::Button, column.title, rect, WidgetState{r.hovered, r.has_focus});
  ImDrawList* list = ImGui::GetWindowDrawList();
  paint_text_layout(list, ui.fonts(), rect.x0, rect.y0, layout, ImGui::GetStyle().Alpha);
  if (column.kind == sort_kind) {
    const WidgetVisuals& style = r.held ? v.active : r.hovered ? v.hovered : v.inactive;
    const float s = 4;
    // The arrow's centre lies 12 points outside the title, on its free side: a title ending at x
    // 100 has it at 112, a right-aligned one starting at 200 has it at 188.
    const float cx = column.right_aligned ? rect.x0 - s - 8 : rect.x1 + s + 8;
    const float cy = (rect.y0 + rect.y1) / 2 + 1;
    const float h = 4 + style.expansion;
    // The altered id keeps the arrow's animation apart from one stored under the header's own id.
    const float t = ui.animate_bool(id ^ 0x736f7274u ^ column.kind, descending);
    // Descending ends at angle 0 with the tip (0, h) pointing down; ascending ends at half a turn
    // with the tip up.
    const float angle = (1 - t) * static_cast<float>(M_PI);
    const float c = std::cos(angle), sn = std::sin(angle);
    auto point = [&](float x, float y) { return ImVec2(cx + x * c - y * sn, cy + x * sn + y * c); };
    list->AddTriangleFilled(point(-h, -h), point(h, -h), point(0, h), faded(style.foreground.color));
  }
  return r;
}

}  // namespace qv::ui
