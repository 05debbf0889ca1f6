/*
 * Draws the panel that lists the marked entries: a head row with a summary and file commands, and
 * below it a table of the entries. Head and body each obtain the shown source's view frame and
 * read the same cached summary from the app state, so their figures come from one computation
 * path. While the table is drawn, its rows only record what was clicked; marks and view are
 * changed after the drawing is done. The two toggle commands and the toolbar item flip flags in
 * the render context that the drawing code reads. While the command palette is open, the table's
 * buttons and keys and the head's clear and file buttons are inert.
 */
#include "fsviews/selection_panel.hpp"

#include <imgui.h>

#include <algorithm>

#include "app_command.hpp"
#include "app_fs/panels/selection_texts.hpp"
#include "app_fs/selection/selection_operations.hpp"
#include "app_fs/tree_table/selection_panel_rows.hpp"
#include "app_fs/view_model/selection_summary.hpp"
#include "app_fs/view_model/view_operations.hpp"
#include "fsviews/toolbar_module.hpp"
#include "panel_widgets.hpp"
#include "fstree/snapshot.hpp"
#include "l10n/messages.hpp"
#include "quorvan_core/tree_view/tree_cells.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/hover_text.hpp"
#include "uiutils/imgui_ext/input_frame.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/rich_text.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/icons.hpp"
#include "uiutils/widgets/command_button.hpp"
#include "uiutils/widgets/compacting.hpp"
#include "uiutils/widgets/tree_table.hpp"

namespace qv {

using l10n::tr;
using namespace std::chrono_literals;

namespace {

constexpr ui::Shortcut panel_keys[] = {ui::Shortcut::cmd(ui::Key::J)};

// Shows or hides the panel through one flag in the render context. It is disabled while nothing is
// marked, using the same marks test as selection_panel_available().
class ToggleSelectionPanelCommand final : public AppCommand {
 public:
  ToggleSelectionPanelCommand() : AppCommand("toggle_selection_panel", "selection-toggle-panel", "", std::nullopt, panel_keys) {}
  std::string description() const override { return {}; }
  std::optional<ui::DisabledReason> disabled_reason(const RenderContext& app) const override {
    // The marks pointer is read without a null check, so an empty selection has to be an empty set
    // and not a null pointer; the clear button in the head keeps to this.
    if (app.selection.marks->empty()) return because("common-no-item-selected");
    return std::nullopt;
  }
  std::optional<bool> checked(const RenderContext& app) const override { return app.selection_panel_shown; }
  bool run(RenderContext& app, ui::UiContext& ui) override {
    app.selection_panel_shown = !app.selection_panel_shown;
    ui.request_repaint();
    return true;
  }
};

class ToggleSelectionCheckboxesCommand final : public AppCommand {
 public:
  ToggleSelectionCheckboxesCommand()
      : AppCommand("toggle_selection_checkboxes", "selection-toggle-checkboxes", "selection-toggle-checkboxes-desc",
                   std::nullopt) {}
  std::optional<bool> checked(const RenderContext& app) const override { return app.checkbox_selection; }
  bool run(RenderContext& app, ui::UiContext& ui) override {
    app.checkbox_selection = !app.checkbox_selection;
    // Both tables forget their anchor, so that a range begun before the switch is not continued
    // under the other way of selecting.
    app.tree_anchor = SelectionAnchor{};
    app.duplicates_anchor = SelectionAnchor{};
    ui.request_repaint();
    return true;
  }
};

// The summary's entries as the table's structure.
class SummaryEntries final : public SelectionEntryTree {
 public:
  explicit SummaryEntries(const SelectionSummary& summary) : summary_(summary) {}
  std::span<const NodeKey> top_level() const override { return summary_.top_level; }
  // A key without an entry gives an empty span, as a childless entry does. The spans point into
  // the summary, which must outlive this object and whatever holds them.
  std::span<const NodeKey> children(NodeKey entry) const override {
    auto it = summary_.entries.find(entry);
    return it == summary_.entries.end() ? std::span<const NodeKey>{} : std::span<const NodeKey>(it->second.children);
  }
  bool is_entry(NodeKey key) const override { return summary_.entries.contains(key); }
  // Needs a key that is in the summary, as at() throws for others. The table's keys come from the
  // same summary, which keeps this true for the row callbacks.
  const SummaryEntry& entry(NodeKey key) const { return summary_.entries.at(key); }

 private:
  const SelectionSummary& summary_;
};

// A small framed button inside a cell; true when clicked while enabled.
bool cell_button(ui::UiContext& ui, ui::CellArea& cell, const std::string& label, bool enabled, uint32_t id) {
  const ui::ThemeVisuals v = ui::theme_visuals(!ui.dark_mode());
  // The shown text is measured, drawn and reported to accessibility in the same form, without the
  // marks a translation puts around inserted values.
  const std::string shown = ui::drop_isolation_marks(label);
  const ImVec2 text = ImGui::CalcTextSize(shown.c_str());
  const float pad = ImGui::GetStyle().FramePadding.x;
  // The button never gets wider than the space left in the cell. A text 60 wide with padding 4
  // asks for 68; with only 50 left the button is 50 and the clip rectangle below cuts the text.
  const float width = std::min(cell.available(), text.x + 2 * pad);
  const ui::Rect r = cell.place(width, std::min(ImGui::GetFrameHeight(), cell.rect().height()));
  // When disabled, the response keeps its default state apart from the rectangle, so no hover or
  // click is sensed and the colours are those of a noninteractive widget.
  ui::Response resp;
  resp.rect = r;
  if (enabled) resp = ui::interact(ui, r, id, ui::SenseClick);
  const ui::WidgetVisuals& w = !enabled ? v.noninteractive : resp.hovered ? v.hovered : v.inactive;
  const float alpha = enabled ? 1.0f : v.disabled_alpha;
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), ui::faded(w.button_fill.multiplied(alpha)), w.rounding);
  list->PushClipRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), true);
  // Half the difference between the button's height and the text's goes above the text, which
  // centres it: a button from 10 to 30 with a text 14 high starts the text at 13.
  list->AddText(ImVec2(r.x0 + pad, (r.y0 + r.y1 - text.y) * 0.5f), ui::faded(v.text().multiplied(alpha)), shown.c_str());
  list->PopClipRect();
  ui.a11y().describe(id, ui::Role::Button, shown, r, ui::WidgetState{resp.hovered, false, enabled, false});
  return enabled && resp.clicked;
}

// The table's rows for a single drawing. The structure questions go to the summary and to the row
// source; clicks are kept in the two public fields, which the caller reads once the table is
// drawn. It holds references to the entries and the frame, so both must live until then.
class SelectionRows final : public ui::TreeTableRows<NodeKey> {
 public:
  SelectionRows(const SummaryEntries& entries, const NodeLookup& nodes, const ViewFrame& frame, bool palette_open)
      : entries_(entries), source_(entries, nodes), frame_(frame), palette_open_(palette_open) {}

  std::span<const NodeKey> top_level() const override { return entries_.top_level(); }
  bool has_children(const NodeKey& key) const override { return source_.has_children(key); }
  void append_children(const NodeKey& key, std::vector<NodeKey>& out) const override {
    source_.append_children(key, out);
  }
  std::optional<NodeKey> parent(const NodeKey& key) const override { return source_.parent(key); }
  uint8_t default_expanded(const NodeKey& key) const override { return source_.default_expanded(key); }

  void paint_cell(ui::UiContext& ui, size_t column, const NodeKey& key, ui::CellArea& cell) override {
    const SummaryEntry& e = entries_.entry(key);
    const ui::ThemeVisuals v = ui::theme_visuals(!ui.dark_mode());
    // Columns 0, 1 and 2 change the base id in different low bits, so the three cells of a row
    // have different ids.
    const uint32_t id = ui::widget_id("cell") ^ static_cast<uint32_t>(column);
    if (column == 0) {
      const std::string label = selection_entry_label(e);
      ui::hover_text(ui::number_label(ui, cell, label, v.text(), id), label);
    } else if (column == 1) {
      // Only an entry with mark 1 shows a size; the cell stays empty for any other mark.
      if (e.mark != 1) return;
      const std::string size = selection_size_text(frame_.inputs.size_format, frame_.inputs.decimal_sizes, e.bytes,
                                                   e.archive_bytes);
      ui::hover_text(ui::number_label(ui, cell, size, v.text(), id), size);
    } else {
      const SelectionEntryButton button = selection_entry_button(e);
      // The click is noted here and applied after the table is drawn, so the selection does not
      // change between two rows of the same drawing.
      if (cell_button(ui, cell, tr(button.label_id), !palette_open_, id)) action_ = {key, button.action};
    }
  }
  void after_row(ui::UiContext&, const NodeKey& key, const ui::Response& response) override {
    // A double click counts only while the palette is closed, which matches the disabled cell
    // buttons and the Enter key.
    if (response.double_clicked && !palette_open_) activated_ = key;
  }

  // Empty unless a row's button was clicked in this drawing. The key and the action are stored
  // together, since the button's action depends on the entry it was drawn for.
  std::optional<std::pair<NodeKey, SelectionAction>> action_;
  std::optional<NodeKey> activated_;

 private:
  const SummaryEntries& entries_;
  SelectionPanelRowSource source_;
  const ViewFrame& frame_;
  bool palette_open_;
};

}  // namespace

std::unique_ptr<ui::Command> toggle_selection_panel_command() {
  return std::make_unique<ToggleSelectionPanelCommand>();
}
std::unique_ptr<ui::Command> toggle_selection_checkboxes_command() {
  return std::make_unique<ToggleSelectionCheckboxesCommand>();
}

ToolbarItemFn selection_checkboxes_toolbar_item() {
  // Both functions below share ownership of one command, so it lives as long as either of them
  // does.
  auto command = std::make_shared<ToggleSelectionCheckboxesCommand>();
  auto icon = [](const RenderContext& app) {
    return app.checkbox_selection ? ui::icons::check_box : ui::icons::check_box_blank;
  };
  // The first function measures and the second draws. Both pick the icon from the current flag, so
  // the measured size belongs to the icon that is drawn.
  return ToolbarItemFn{
      [command, icon](RenderContext& app, ui::UiContext& ui) {
        return ui::command_button_size(ui, app, *command, icon(app));
      },
      [command, icon](RenderContext& app, ui::UiContext& ui) { ui::command_button(ui, app, *command, icon(app)); }};
}

// The snapshot is tested as well as the marks, so marks alone do not make the panel available.
bool selection_panel_available(const RenderContext& app) {
  return app.has_snapshot() && !app.selection.marks->empty();
}

// Returns null when no snapshots are open, when no source is shown, or when the frame is not ready
// by the deadline. Callers must then draw without one.
std::shared_ptr<ViewFrame> selection_panel_source(RenderContext& app, ui::UiContext& ui) {
  // The time limit runs from each call, so the head and the body, which both call this, each get
  // their own 100 ms.
  const auto deadline = std::chrono::steady_clock::now() + 100ms;
  if (!app.session.snapshots) return nullptr;
  const std::optional<uint16_t> slot = shown_source(app);
  if (!slot) return nullptr;
  std::shared_ptr<ViewFrame> frame = build_view_frame(app, *slot, deadline);
  // Only an unfinished frame asks for another try, about one 60 Hz frame later. The earlier null
  // results have nothing to wait for.
  if (!frame) ui.request_repaint_after(16ms);
  return frame;
}

void show_selection_tree_table(RenderContext& app, ui::UiContext& ui, const ViewFrame& frame) {
  SelectionSummaryCache& cache = app.state.get_or_create<SelectionSummaryCache>();
  // The shared pointer keeps the summary alive to the end of this function; the entries, the rows
  // and the label function below all refer into it.
  const std::shared_ptr<const SelectionSummary> summary = compute_selection_summary(cache, frame, ui.now());
  if (summary->top_level.empty()) return;
  const SummaryEntries entries(*summary);
  const SourceNodeLookup nodes = frame.lookup();
  NodeTableState& state = app.selection_panel_table;
  // Settled before the drawing, because the focused row may have left the selection since the last
  // frame and the table reads its focus from this state.
  settle_selection_panel_focus(state, entries, nodes);

  // Measured before the table is drawn, while the cursor is still at its start; the size and
  // button columns take their widths from it.
  const float available = ImGui::GetContentRegionAvail().x;
  const SelectionPanelWidths widths = selection_panel_widths(available);
  const CellMargin margin{2, 2, 2, 2};
  const ui::TableColumn columns[] = {
      {"", std::nullopt, margin, false, 0},
      {"", widths.size, margin, false, 1},
      {"", widths.button, margin, false, 2},
  };
  ui::TreeTableConfig config;
  config.columns = columns;
  config.tree_column_kind = 0;
  config.column_spacing = 2;
  config.table_id = ui::widget_id("##selection_panel_table");
  // Read once, so that the rows, the keyboard setting and the Enter test below agree even if
  // something changes the flag during the drawing.
  const bool palette_open = app.palette_open;
  SelectionRows rows(entries, nodes, frame, palette_open);
  ui::TreeTableSelection<NodeKey> selection;
  selection.label = [&](const NodeKey& key) { return ui::drop_isolation_marks(selection_entry_label(entries.entry(key))); };
  // With the palette open its keys must not move the focus in this table as well.
  selection.keyboard = !palette_open;
  ui::show_tree_table<NodeKey, NodeKeyHash>(ui, config, state, rows, selection);

  // Enter on the focused row shows its node.
  std::optional<NodeKey> reveal = rows.activated_;
  // The order of the tests matters: the presses are consumed only when the palette is closed and
  // this table has the focus, so otherwise Enter is left for other readers. An Enter with a
  // modifier does not match. If a double click also happened in this frame, the focused row
  // replaces it.
  if (!palette_open && ui::table_detail::focus_of(ui, config.table_id).table &&
      ui.input().consume_presses([](const ui::KeyEvent& k) { return k.key == ui::Key::Enter && k.modifiers == ui::Modifiers{}; }) > 0 &&
      state.focused)
    reveal = state.focused;
  if (rows.action_) {
    const SelectionTarget target{app.selection, app.snapshot_generation, app.checkbox_selection};
    const SelectionSources sources{nodes, app.snapshot_generation};
    const NodeKey key = rows.action_->first;
    // The marks are changed through the shared selection operation, with a span over the one local
    // key, which must therefore stay in scope during the call.
    set_marks(target, sources, std::span<const NodeKey>(&key, 1), rows.action_->second);
    ui.request_repaint();
  }
  if (reveal) {
    const Snapshot* s = frame.snapshot(reveal->source);
    // The node number is checked against the snapshot before its flags are read. A missing
    // snapshot or a number past the end gives 0, and the node is still passed on to be revealed.
    const uint32_t flags = s && reveal->node < s->node_count() ? s->display_flags(reveal->node) : 0;
    reveal_node(app, *reveal, flags);
    ui.request_repaint();
  }
}

// Draws nothing while there is no frame; selection_panel_source() has then already asked for a
// repaint if waiting can help.
void draw_selection_body(RenderContext& app, ui::UiContext& ui) {
  std::shared_ptr<ViewFrame> frame = selection_panel_source(app, ui);
  if (!frame) return;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(at.x + 8, at.y + 4));
  // Moving the cursor has already taken 8 and 4 off the available space, so taking them off again
  // leaves equal margins on the far sides: 400 wide becomes 392 after the move and 384 for the
  // child. The lower bound of 1 is needed because ImGui reads a size of 0 as all the remaining
  // space and a negative one as a distance from the far edge.
  ImGui::BeginChild("##selection_body", ImVec2(std::max(1.0f, ImGui::GetContentRegionAvail().x - 8),
                                               std::max(1.0f, ImGui::GetContentRegionAvail().y - 4)),
                    false);
  show_selection_tree_table(app, ui, *frame);
  ImGui::EndChild();
}

namespace {

// Measures the whole string, including anything after a double hash, as for plain text.
ui::ItemSize text_size(const std::string& text) {
  const ImVec2 s = ImGui::CalcTextSize(text.c_str(), text.c_str() + text.size());
  return {s.x, s.y};
}

// Follows ImGui's own button size: the text up to a double hash plus the frame padding on both
// sides. A text 40 by 14 with padding 4 by 3 gives 48 by 20. If this differed from the drawn
// button, the row would be laid out wrongly.
ui::ItemSize button_size(const std::string& label) {
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  const ImVec2 s = ImGui::CalcTextSize(label.c_str(), nullptr, true);
  return {s.x + 2 * pad.x, s.y + 2 * pad.y};
}

// Wraps functions without parameters into a row item, for items that look the same whatever the
// row passes them.
ui::RowItem fixed_item(int priority, std::function<ui::ItemSize()> measure, std::function<void()> draw) {
  return ui::RowItem{ui::CompactKind::Fixed, [m = std::move(measure)](ui::UiContext&, bool) { return m(); },
                     [d = std::move(draw)](ui::UiContext&, bool) { d(); }, priority};
}

// How long the head's items stay when the row gets narrow: the texts go
// first, then the file commands, the clear button, and the expand button
// last.
constexpr int texts_priority = 0, commands_priority = 1, clear_priority = 2, toggle_priority = 3;

// The file commands that show for the summary's first inclusion, in row
// order (the trash rightmost); none without an inclusion.
std::vector<std::pair<std::string_view, ui::NodeCommand*>> selection_commands(RenderContext& app,
                                                                               NodeCommandContext* context) {
  // The pointers in the result belong to the command list in the app state, so the result must not
  // be kept beyond the drawing. The ids are views of literals and stay valid.
  std::vector<std::pair<std::string_view, ui::NodeCommand*>> shown;
  const NodeCommandList* list = app.state.get<NodeCommandList>();
  if (!list || !context) return shown;
  // The loop runs over the ids and not over the command list, so the row order is fixed here; an
  // id with no registered command is skipped.
  for (std::string_view id : {"copy_path", "copy_to", "move_to", "trash"}) {
    auto it = std::ranges::find_if(list->commands, [&](const auto& c) { return c->id() == id; });
    if (it == list->commands.end()) continue;
    const std::optional<ui::DisabledReason> reason = (*it)->disabled_reason(*context);
    // Only a hidden reason drops the command. One that is disabled for a visible reason stays in
    // the row.
    if (reason && reason->hidden) continue;
    shown.emplace_back(id, it->get());
  }
  return shown;
}

// Takes the first top-level key whose entry has mark 1, in the summary's order; with marks 0, 1, 1
// that is the second key. A key without an entry is passed over, and nothing is returned when no
// key matches.
std::optional<NodeKey> first_inclusion(const SelectionSummary& summary) {
  const auto included = std::ranges::find_if(summary.top_level, [&](const NodeKey& key) {
    auto it = summary.entries.find(key);
    return it != summary.entries.end() && it->second.mark == 1;
  });
  if (included == summary.top_level.end()) return std::nullopt;
  return *included;
}

void selection_command_item(ui::UiContext& ui, std::string_view id, ui::NodeCommand& command,
                            NodeCommandContext& context, bool enabled) {
  if (enabled) return selection_command_button(ui, id, command, context);
  // Dimmed and inert: the palette is open.
  const std::string label = command.label();
  // The button's result is ignored and no command runs on this path; it is submitted only for its
  // looks and its place in the row.
  ImGui::BeginDisabled();
  ImGui::Button(label.c_str());
  ImGui::EndDisabled();
  // ImGui reports the rectangle of the last submitted item, so it has to be read before anything
  // else is drawn.
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  ui.a11y().describe(ui::widget_id(label), ui::Role::Button, label, ui::Rect{min.x, min.y, max.x, max.y},
                     ui::WidgetState{false, false, false, false});
}

}  // namespace

// Builds the head's items and hands them to the compacting row, which measures and draws them. The
// items' functions capture local variables by reference, so they must run before this function
// returns and must not be stored.
void draw_selection_head(RenderContext& app, ui::UiContext& ui, const SelectionHeadInputs& in) {
  const ui::ThemeVisuals v = ui::theme_visuals(!ui.dark_mode());
  // A width of 0 or less means the caller leaves it open, and the whole available width is used.
  const float width = in.width > 0 ? in.width : ImGui::GetContentRegionAvail().x;
  const SelectionSummary& s = in.summary;
  ToggleSelectionPanelCommand toggle;
  const ui::Icon toggle_icon = app.selection_panel_shown ? ui::icons::bottom_panel_close : ui::icons::bottom_panel_open;
  const std::string title = ui::drop_isolation_marks(tr("selection-title"));
  const std::string size =
      selection_size_text(in.frame.inputs.size_format, in.frame.inputs.decimal_sizes, s.bytes, s.archive_bytes);
  const std::string summary = ui::drop_isolation_marks(tr("selection-summary", {{"entries", static_cast<int64_t>(s.top_level.size())},
                                                                              {"files", static_cast<int64_t>(s.files)},
                                                                              {"folders", static_cast<int64_t>(s.folders)},
                                                                              {"size", size}}));
  const std::string clear = ui::drop_isolation_marks(tr("selection-clear"));
  const std::optional<NodeKey> included = first_inclusion(s);
  std::optional<NodeCommandContext> context;
  if (included) context.emplace(app, in.frame, *included);
  // The context is passed as a pointer into the optional above. Without an inclusion it is null
  // and the command list is empty, so the item functions below that dereference the context exist
  // only when it has a value.
  const auto commands = selection_commands(app, context ? &*context : nullptr);

  // One row: the expand button, the title, the summary and the clear
  // button from the left, the file commands at the right end; items that
  // do not fit are given up rather than drawn over one another.
  std::vector<ui::RowItem> items;
  items.push_back(ui::RowItem{ui::CompactKind::Fixed,
                              [&](ui::UiContext& u, bool) { return ui::command_button_size(u, app, toggle, toggle_icon); },
                              [&](ui::UiContext& u, bool) { ui::command_button(u, app, toggle, toggle_icon); },
                              toggle_priority});
  items.push_back(fixed_item(texts_priority, [&] { return text_size(title); },
                             [&] { recorded_label(ui, title, v.active.foreground.color); }));
  items.push_back(fixed_item(texts_priority, [&] { return text_size(summary); }, [&] {
    recorded_label(ui, summary);
    ui::hover_text_last_item(ui, tr("selection-size-help"));
  }));
  items.push_back(fixed_item(clear_priority, [&] { return button_size(clear); }, [&] {
    if (!recorded_button(ui, clear, in.enabled)) return;
    // With nothing marked, the revision stays as it is, so a change of the number stands for a
    // real change of the marks.
    if (!app.selection.marks->empty()) {
      // The set is const and shared, so it is replaced by a new empty one and not emptied in
      // place; whoever still holds the old pointer keeps the old marks.
      app.selection.marks = std::make_shared<const SelectionMarks>();
      ++app.selection.revision;
    }
    ui.request_repaint();
  }));
  items.push_back(ui::RowItem{ui::CompactKind::Space, {}, {}});
  // The id and the command are copied into the functions, since the loop variable is gone by the
  // time the row calls them.
  for (const auto& entry : commands)
    items.push_back(fixed_item(commands_priority, [command = entry.second] { return button_size(command->label()); },
                               [&, id = entry.first, command = entry.second] {
                                 selection_command_item(ui, id, *command, *context, in.enabled);
                               }));
  ui::compacting_row(ui, items, width);
  // A live summary can change without any input, so the head asks to be drawn again four times a
  // second while it lasts.
  if (s.live) ui.request_repaint_after(250ms);
}

// Draws the head's background and lower line, and reserves its height, even when no frame is
// ready. The panel's layout therefore does not jump while a frame is being built.
void draw_selection_head_frame(RenderContext& app, ui::UiContext& ui) {
  const ui::ThemeVisuals v = ui::theme_visuals(!ui.dark_mode());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const float height = head_height();
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(at, ImVec2(at.x + width, at.y + height), ui::faded(v.faint_background));
  if (std::shared_ptr<ViewFrame> frame = selection_panel_source(app, ui)) {
    SelectionSummaryCache& cache = app.state.get_or_create<SelectionSummaryCache>();
    const std::shared_ptr<const SelectionSummary> summary = compute_selection_summary(cache, *frame, ui.now());
    ImGui::SetCursorScreenPos(ImVec2(at.x + 8, at.y + 5));
    ImGui::PushClipRect(ImVec2(at.x + 8, at.y), ImVec2(at.x + width - 8, at.y + height), true);
    ImGui::BeginGroup();
    // The margin of 8 on each side is taken off the width, in line with the clip rectangle: 400
    // wide leaves 384 for the row.
    draw_selection_head(app, ui, SelectionHeadInputs{*summary, *frame, !app.palette_open, width - 16});
    ImGui::EndGroup();
    ImGui::PopClipRect();
  }
  const ui::Stroke stroke = v.noninteractive.border;
  // A line is drawn centred on its coordinate, so half its width is taken off to keep it inside
  // the head: with height 30 and a stroke of 1 it lies at 29.5 and covers 29 to 30.
  const float y = at.y + height - stroke.width * 0.5f;
  list->AddLine(ImVec2(at.x, y), ImVec2(at.x + width, y), ui::faded(stroke.color), stroke.width);
  // The cursor goes back to the start and one item of the full size is placed, so the head takes
  // up exactly its height whatever the row drew, and the body follows directly below.
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(ImVec2(width, height));
}

}  // namespace qv
