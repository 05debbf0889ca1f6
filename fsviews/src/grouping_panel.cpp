/*
 * Draws the side panel that lists file groups by category or by extension, and builds the two
 * commands that toggle it. draw_grouping_panel draws the tab row and the colour box, then hands
 * over to draw_category_section or draw_extension_table, depending on app.show_categories. Both
 * bodies take a ViewFrame from grouping_panel_source, turn its totals into GroupRows and show them
 * in a scrolling child. A click in the list comes back as a choice, which is applied after the
 * body has given up its frame, so the filter and view mode change between drawings and not during
 * one.
 */
#include "fsviews/grouping_panel.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>
#include <utility>

#include "app_command.hpp"
#include "app_fs/app/transitions.hpp"
#include "app_fs/content_work/content_starters.hpp"
#include "app_fs/grouping/extension_breakdown.hpp"
#include "app_fs/grouping/group_row.hpp"
#include "app_fs/grouping/grouping_state.hpp"
#include "fsclassify/classification_evidence.hpp"
#include "fstree/snapshot.hpp"
#include "l10n/messages.hpp"
#include "panel_widgets.hpp"
#include "uiutils/icons.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/font_set.hpp"
#include "uiutils/imgui_ext/hover_text.hpp"
#include "uiutils/imgui_ext/rich_text.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/imgui_ext/widgets.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/widgets/list_item.hpp"

namespace qv {

using l10n::tr;
using namespace std::chrono_literals;

namespace {

// Serves both toggle commands: categories_ picks the tab that a command opens, ticks and
// describes.
class ToggleGroupingCommand final : public AppCommand {
 public:
  ToggleGroupingCommand(bool categories, std::string_view id, std::string_view label, std::string_view description)
      : AppCommand(id, label, description, ui::icons::category), categories_(categories) {}
  // The categories command is built with an empty description key, so it answers an empty text
  // here instead of looking that key up.
  std::string description() const override {
    return categories_ ? std::string() : l10n::tr("cmd-toggle-extensions-panel-desc");
  }
  std::optional<ui::DisabledReason> disabled_reason(const RenderContext& app) const override {
    if (grouping_available(app)) return std::nullopt;
    return because("common-no-snapshot-loaded");
  }
  // Ticked only while the panel is open on this command's own tab: with the categories tab
  // showing, the extensions command is unticked.
  std::optional<bool> checked(const RenderContext& app) const override {
    return app.show_grouping_panel && app.show_categories == categories_;
  }
  bool run(RenderContext& app, ui::UiContext&) override {
    // Repeats the test of disabled_reason, so a run that arrives while grouping is not available
    // changes nothing and answers false.
    if (!grouping_available(app)) return false;
    toggle_grouping_tab(app, categories_);
    return true;
  }

 private:
  // True for the categories tab, false for the extensions tab; compared directly with
  // app.show_categories.
  bool categories_;
};

// The filter and the modes come from the app, but the size format comes from the frame's inputs,
// so the sizes are written the way the frame was built for.
ui::GroupListSettings list_settings(const RenderContext& app, const ViewFrame& frame) {
  ui::GroupListSettings s;
  s.filter = app.group_filter;
  s.view_mode = app.view_mode;
  s.color_mode = app.color_mode;
  s.size_format = frame.inputs.size_format;
  s.size_base_1000 = frame.inputs.decimal_sizes;
  return s;
}

// Without a choice nothing happens. Otherwise the filter is handed on in each case, and the tree
// view is requested first when the choice asks for it. The repaint is needed because the rows of
// this frame were already drawn with the old filter.
void apply_choice(RenderContext& app, const std::optional<ui::GroupListChoice>& choice) {
  if (!choice) return;
  if (choice->switch_to_tree) request_view_transition(app, ViewMode::Tree);
  set_group_filter(app, choice->filter);
  app.repaint->request_repaint();
}

// Extra width of a tab beyond its text. tab_width adds it and tab_label takes it off again, so
// both must use the same value or a label that fits would be cut.
constexpr float tab_padding = 12;

// A tab's width for its whole label.
float tab_width(const std::string& label) {
  return ImGui::CalcTextSize(ui::drop_isolation_marks(label).c_str()).x + tab_padding;
}

// A tab label at most `width` wide (its label cut with "…" where it does
// not fit, and told whole on hover): selected while it is the shown tab;
// true when clicked.
bool tab_label(ui::UiContext& ui, const std::string& label, bool selected, float width) {
  const std::string whole = ui::drop_isolation_marks(label);
  // The lower bound keeps the room for text from going negative in a very narrow panel: a width of
  // 8 gives 0, not -4.
  const ui::Elided shown = ui::elide_at_font_size(ui.fonts(), whole, std::max(0.0f, width - tab_padding));
  // The clickable area follows the text actually shown, so a cut tab can end up narrower than
  // `width`.
  const ImVec2 size(ImGui::CalcTextSize(shown.text.c_str()).x + tab_padding, 28 - 6);
  // The id is made from the uncut label, so the accessibility entry keeps its id while resizing
  // the panel changes how much of the label is shown.
  const uint32_t id = ImGui::GetID(whole.c_str());
  ImGui::PushID(static_cast<int>(id));
  // The part after "##" is not drawn; it keeps the item's id string non-empty even when the label
  // is cut down to nothing.
  const bool clicked = ImGui::Selectable((shown.text + "##tab").c_str(), selected, 0, size);
  ImGui::PopID();
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ui.a11y().describe(id, ui::Role::Button, whole, ui::Rect{a.x, a.y, b.x, b.y},
                     ui::WidgetState{ImGui::IsItemHovered(), false, true, selected});
  if (shown.cut) ui::hover_text_last_item(ui, whole);
  return clicked;
}

// The widths of two tabs side by side in `room`: as wide as their labels
// while they fit; otherwise the narrower keeps its width up to half the
// room and the other takes the rest.
std::pair<float, float> tab_widths(float first, float second, float room) {
  // With 200 of room, tabs of 100 and 60 stay as they are; 150 and 60 become 140 and 60; 150 and
  // 120 become 100 each. Past this line at most one tab can be within half the room, since two
  // such tabs would have fitted.
  if (first + second <= room) return {first, second};
  const float half = room / 2;
  if (first <= half) return {first, room - first};
  if (second <= half) return {room - second, second};
  return {half, half};
}

// The size of a rows area filling the rest of the panel. A short panel
// (one that shares its column with another) keeps a few rows of it in view
// when scrolled down, instead of leaving it a sliver.
ImVec2 rows_area_size() {
  // Five framed rows are the least height: at 23 points a row, an area with 40 points left is
  // still made 115 high and the panel scrolls instead.
  const float least = 5 * ImGui::GetFrameHeightWithSpacing();
  return ImVec2(0, std::max(ImGui::GetContentRegionAvail().y, least));
}

// The handle of a frame source.
SnapshotHandle handle_of(const ViewFrame& frame, uint16_t source) {
  // sources and handles are parallel lists, so the index found in one is used in the other and is
  // bounded by both lengths. A source that is not in the frame gives an empty handle.
  for (size_t i = 0; i < frame.sources.size() && i < frame.handles.size(); ++i)
    if (frame.sources[i].source == source) return frame.handles[i];
  return SnapshotHandle{};
}

// Draws the buttons and notes above the category rows. Each button is enabled by its own
// availability test and starts its work at once when clicked.
void draw_classification_controls(RenderContext& app, ui::UiContext& ui) {
  const bool can_calculate = classify_files_available(app);
  if (recorded_button(ui, tr("classification-calculate"), can_calculate)) start_classify_files(app, ui.now());
  // The box edits this copy; the stored setting changes through set_auto_calculate, and only in a
  // frame where the box was clicked.
  bool automatic = app.state.get_or_create<GroupingData>().auto_calculate;
  // The tick box beside the button where it fits, else on the next line.
  const std::string auto_label = ui::drop_isolation_marks(tr("classification-auto-calculate"));
  const ImGuiStyle& style = ImGui::GetStyle();
  // Width of the tick box with its label: the square, the inner gap and the text. It is compared
  // in screen coordinates with the right edge of the window's content: a button ending at 180 with
  // a gap of 8 and a box of 100 needs 288, so it stays on the line when the edge is at 300.
  const float box = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize(auto_label.c_str()).x;
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  if (ImGui::GetItemRectMax().x + style.ItemSpacing.x + box <= right) ImGui::SameLine();
  if (recorded_checkbox(ui, auto_label, automatic))
    set_auto_calculate(app, automatic, ui.now());
  if (classification_cancelled(app)) ui::add_text_item(ui, tr("classification-cancelled"));
  const bool saved_only = only_saved_snapshots(app);
  if (saved_only) ui::add_text_item(ui, tr("classification-saved"));
  // Identifying contents reads the files at their current locations:
  // nothing to read for saved snapshots.
  const bool can_identify = !identify_contents_disabled_reason(app);
  // The click is kept and acted on after the next line, because hover_text_last_item belongs to
  // the item drawn last and must directly follow the button.
  const bool identify = recorded_button(ui, tr("classification-identify"), can_identify);
  ui::hover_text_last_item(ui, tr("classification-identify-help"));
  if (identify && can_identify) start_identify_contents(app, ui.now());
}

// A label wrapped at the area's right edge, in `font` when given.
void wrapped_label(ui::UiContext& ui, std::string_view text, std::optional<ui::Color> color = std::nullopt,
                   ImFont* font = nullptr) {
  const std::string shown = ui::drop_isolation_marks(text);
  if (font) ImGui::PushFont(font);
  if (color) ImGui::PushStyleColor(ImGuiCol_Text, color->to_imu32());
  ImGui::PushTextWrapPos(0.0f);
  // The text is drawn unformatted, so a percent sign in a file name or a rule is shown as it is.
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  ImGui::PopTextWrapPos();
  if (color) ImGui::PopStyleColor();
  if (font) ImGui::PopFont();
  // The rectangle is that of the text just drawn, so no other item may come between the two.
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ui.a11y().describe(ui::widget_id(shown), ui::Role::Label, shown, ui::Rect{a.x, a.y, b.x, b.y},
                     ui::WidgetState{ImGui::IsItemHovered()});
}

}  // namespace

// Collects what is known about the classification of the node focused in the tree: its name, its
// labels, the evidence and the matching rules. Answers nothing when no node is focused or the
// focus does not resolve in this frame.
std::optional<ClassificationWhy> classification_why(const RenderContext& app, const ViewFrame& frame) {
  if (!app.tree_focus) return std::nullopt;
  const Snapshot* s = frame.snapshot(app.tree_focus->source);
  const NodeId id = app.tree_focus->node;
  // The focus is stored in the app, apart from the frame, so its source may not be among the
  // frame's snapshots and its id may lie past the end of the node table.
  if (!s || id >= s->node_count()) return std::nullopt;
  EvidenceText evidence = classification_evidence_lines(*s, id);
  ClassificationWhy out{frame.node_name(*app.tree_focus), std::move(evidence.labels), std::move(evidence.evidence),
                        {}};
  // The rules are an extra: without an index `technical` stays empty, and the rest of the answer
  // is still given.
  if (std::shared_ptr<ClassificationIndexView> index = s->try_classification_index()) {
    for (std::string_view rule : index->matches_of_node(*s, id)) {
      // A line break goes between rules but not before the first: two rules "a" and "b" become
      // "a", break, "b".
      if (!out.technical.empty()) out.technical.push_back('\n');
      out.technical.append(rule);
    }
  }
  return out;
}

// Draws the answer of classification_why for the focused node, or a hint to select one. Empty
// evidence and empty rules leave out their part, so no blank label or empty section appears.
void classification_why_section(RenderContext& app, ui::UiContext& ui, const ViewFrame& frame) {
  const std::optional<ClassificationWhy> why = classification_why(app, frame);
  if (!why) {
    ui::add_text_item(ui, tr("classification-select"));
    return;
  }
  const ui::ThemeVisuals v = ui::theme_visuals(!ui.dark_mode());
  wrapped_label(ui, why->name, v.active.foreground.color);
  wrapped_label(ui, why->classes);
  if (!why->evidence.empty()) wrapped_label(ui, why->evidence);
  if (why->technical.empty()) return;
  ui::collapsing_section(ui, tr("classification-technical"), false, [&] {
    wrapped_label(ui, why->technical, std::nullopt, ui.fonts().imfont(ui.fonts().style_font(ui::TextStyle::Monospace)));
  });
}

// `false` ties the command to the extensions tab; the texts passed along are message keys.
std::unique_ptr<ui::Command> toggle_extensions_panel_command() {
  return std::make_unique<ToggleGroupingCommand>(false, "toggle_extensions_panel", "cmd-toggle-extensions-panel-label",
                                                 "cmd-toggle-extensions-panel-desc");
}

// `true` ties the command to the categories tab. It has no description key, which is the case that
// description() handles by itself.
std::unique_ptr<ui::Command> toggle_categories_command() {
  return std::make_unique<ToggleGroupingCommand>(true, "toggle_categories", "classification-toggle", "");
}

// Builds the frame that the panel reads, for the shown source. Null means there is nothing to draw
// now: either no snapshot or source is shown, or the frame was not built. Only in the second case
// is another repaint asked for, so the panel tries again after 16 ms instead of staying blank
// until the next input.
std::shared_ptr<ViewFrame> grouping_panel_source(RenderContext& app, ui::UiContext& ui) {
  // The limit is a point in time, counted from the entry of this function: the build gets what is
  // left of 100 ms.
  const auto deadline = std::chrono::steady_clock::now() + 100ms;
  if (!app.has_snapshot()) return nullptr;
  const std::optional<uint16_t> slot = shown_source(app);
  if (!slot) return nullptr;
  std::shared_ptr<ViewFrame> frame = build_view_frame(app, *slot, deadline);
  if (!frame) ui.request_repaint_after(16ms);
  return frame;
}

// Lists the extensions of all loaded snapshots of the frame together: each source has its own
// cache entry, whose rows are collected and then merged into one list.
void draw_extension_table(RenderContext& app, ui::UiContext& ui) {
  std::shared_ptr<ViewFrame> frame = grouping_panel_source(app, ui);
  if (!frame) return;
  std::vector<std::shared_ptr<const ExtensionRows>> rows;
  bool working = false;
  for (const SourceSnapshot& s : loaded_snapshots_by_source(*frame)) {
    s.snapshot->set_extension_projection_retained(true);
    // The entries are kept in the app state by source number, so the rows worked out for a source
    // last from frame to frame. The reference lets the next line fill a new slot in place.
    std::shared_ptr<ExtensionCacheEntry>& entry = app.state.get_or_create<GroupingData>().extension_caches[s.source];
    if (!entry) entry = std::make_shared<ExtensionCacheEntry>();
    rows.push_back(entry->refresh(handle_of(*frame, s.source), *s.snapshot, frame->inputs.show_hidden, ui.now()));
    // Asked after refresh, so work that refresh has just started counts too.
    working = working || entry->working();
  }
  // While any source is still working the panel is drawn again every 100 ms, so finished rows
  // appear without user input.
  if (working) ui.request_repaint_after(100ms);
  const std::vector<GroupRow> groups = group_rows_of(merge_extension_rows(rows));
  const ui::GroupListSettings settings = list_settings(app, *frame);
  std::optional<ui::GroupListChoice> choice;
  ImGui::BeginChild("##extension_rows", rows_area_size(), false);
  choice = ui::group_filter_list(ui, ui::GroupListKind::Extensions, groups, settings);
  ImGui::EndChild();
  // Given up before the choice is applied, so the view transition and the new filter do not run
  // while this function still holds the frame.
  frame.reset();
  apply_choice(app, choice);
}

// Draws the controls first and fetches the frame afterwards, so the buttons stay in place even
// when no frame can be had. Each way out must undo the indent, or whatever is drawn next would be
// shifted.
void draw_category_section(RenderContext& app, ui::UiContext& ui) {
  ImGui::Indent(10);
  draw_classification_controls(app, ui);
  const bool running = classification_running(app);
  std::shared_ptr<ViewFrame> frame = grouping_panel_source(app, ui);
  if (!frame) {
    ImGui::Unindent(10);
    return;
  }
  const CategoryTotals totals = category_totals(*frame);
  ui::add_text_item(ui, tr("classification-overlap"));
  // Totals that are not ready are explained by whether the classification is running: preparing if
  // it is, idle if not.
  if (totals.not_ready) ui::add_text_item(ui, tr(running ? "classification-preparing" : "classification-idle"));
  // Ended before the rows, so the scrolling area starts at the panel's left edge.
  ImGui::Unindent(10);
  const std::vector<GroupRow> groups = group_rows_of(totals.totals);
  const ui::GroupListSettings settings = list_settings(app, *frame);
  std::optional<ui::GroupListChoice> choice;
  ImGui::BeginChild("##category_rows", rows_area_size(), false);
  choice = ui::group_filter_list(ui, ui::GroupListKind::Categories, groups, settings);
  if (app.group_filter.tag == GroupFilter::Tag::category)
    recorded_label(ui, tr("classification-filter", {{"category", class_label(app.group_filter.text)}}));
  ImGui::Separator();
  // Drawn inside the same child as the rows, so it scrolls with them. It reads the frame, which is
  // therefore released only after the child has ended.
  ui::collapsing_section(ui, tr("classification-why"), true, [&] { classification_why_section(app, ui, *frame); });
  ImGui::EndChild();
  frame.reset();
  apply_choice(app, choice);
}

// Draws the whole panel: tab row, colour box, then the body of the chosen tab. A tab click takes
// effect in the same frame, since the flag is read again when the body is picked.
void draw_grouping_panel(RenderContext& app, ui::UiContext& ui) {
  const ui::ThemeVisuals v = ui::theme_visuals(!ui.dark_mode());
  // Remembered so that grouping_tab_switched is called once and only for a real change; a click on
  // the tab already shown leaves the flag as it was.
  const bool before = app.show_categories;
  // Tab row.
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ImDrawList* list = ImGui::GetWindowDrawList();
  // Added to the draw list before the tabs, so the band of 36 points lies beneath them.
  list->AddRectFilled(top, ImVec2(top.x + width, top.y + 28 + 8), v.faint_background.to_imu32());
  ImGui::SetCursorScreenPos(ImVec2(top.x + 10, top.y + 3));
  const std::string categories = tr("classification-categories"), extensions = tr("classification-extensions");
  // The room for both tabs is the width less 10 at each side and the gap between them: 300 wide
  // with a gap of 8 leaves 272.
  const auto [first, second] = tab_widths(tab_width(categories), tab_width(extensions),
                                          std::max(0.0f, width - 20 - ImGui::GetStyle().ItemSpacing.x));
  if (tab_label(ui, categories, app.show_categories, first)) app.show_categories = true;
  ImGui::SameLine();
  if (tab_label(ui, extensions, !app.show_categories, second)) app.show_categories = false;
  const float bottom = top.y + 28 + 8;
  list->AddLine(ImVec2(top.x, bottom - 0.5f), ImVec2(top.x + width, bottom - 0.5f),
                v.noninteractive.border.color.to_imu32(), 1.0f);
  // The tabs have moved the cursor, so it is set from `top` again: the content starts 10 points
  // below the band whatever the tabs' height.
  ImGui::SetCursorScreenPos(ImVec2(top.x, bottom + 10));
  if (app.show_categories != before) grouping_tab_switched(app);
  // Colour row.
  ImGui::Indent(10);
  bool colour = grouping_color_checked(app);
  if (recorded_checkbox(ui, tr("classification-color"), colour)) set_grouping_color(app, colour);
  ImGui::Unindent(10);
  ImGui::Dummy(ImVec2(0, 10));
  if (app.show_categories) {
    draw_category_section(app, ui);
  } else {
    ImGui::Indent(10);
    draw_extension_table(app, ui);
    ImGui::Unindent(10);
  }
}

}  // namespace qv
