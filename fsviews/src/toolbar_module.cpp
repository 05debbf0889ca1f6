/*
 * Builds the toolbar in the title bar from row items, each a pair of closures that measure and
 * draw one control. In a frame, toolbar_pieces decides which controls the view and search state
 * call for, toolbar_items turns them into items and ui::compacting_row fits them into the width.
 * Commands are looked up in ToolbarState, which on_start must derive before the first draw. The
 * controls write to RenderContext directly, drop cached lists or results that a change makes
 * stale, and ask for a repaint. The zoom-out button and the buttons for commands on a selection
 * are here too.
 */
#include "fsviews/toolbar_module.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>

#include "app_fs/app/transitions.hpp"
#include "app_fs/duplicates/duplicates_job_state.hpp"
#include "app_fs/view/zoom.hpp"
#include "fsutils/error.hpp"
#include "fsviews/command_menu.hpp"
#include "fsviews/shell_commands.hpp"
#include "fsviews/toolbar_toggles.hpp"
#include "fsviews/view_modes.hpp"
#include "l10n/messages.hpp"
#include "uiutils/command/entry.hpp"
#include "uiutils/icons.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/font_set.hpp"
#include "uiutils/imgui_ext/hover_text.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/popup_style.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/widgets/command_button.hpp"
#include "uiutils/widgets/command_menu.hpp"
#include "uiutils/widgets/labels.hpp"
#include "uiutils/widgets/search_field.hpp"
#include "uiutils/widgets/check_box.hpp"

namespace qv {
namespace {

using ui::ItemSize;
using ui::RowItem;
using ui::UiContext;

constexpr float search_box_width = 200;
constexpr float filters_width = 100;
constexpr float strategy_width = 140;
constexpr auto search_debounce = std::chrono::milliseconds(200);
constexpr uint64_t search_box_salt = 0x7140'5ea2'c4b0'0001ull;

// The order here is the order of the buttons in the view selector; modes without a registered view
// are skipped there.
constexpr std::array<ViewMode, 5> all_view_modes = {ViewMode::Tree, ViewMode::List, ViewMode::TreeMap,
                                                    ViewMode::RingChart, ViewMode::DuplicateFinder};

// Search is a column mode, not a view mode, so it can be on in any view, the duplicate finder
// included.
bool in_search(const RenderContext& app) { return app.column_mode == ColumnMode::Search; }

// The filters menu and the strategy menu are at least their set widths and
// wide enough for their longest label in the current language, so a label
// is never cut and the button keeps its width whatever is chosen.
float filters_button_width(UiContext& ui) {
  // A label that needs 80 gives a button of 100; one that needs 130 gives 130.
  return std::max(filters_width, ui::filter_widget_width_for(ui, l10n::tr("toolbar-filters"), ui::icons::expand_more));
}

float strategy_button_width(UiContext& ui) {
  float width = strategy_width;
  for (DuplicateStrategy s : {DuplicateStrategy::NameAndSize, DuplicateStrategy::Content, DuplicateStrategy::FuzzyName})
    width = std::max(width, ui::filter_widget_width_for(ui, duplicate_strategy_label(s), ui::icons::expand_more));
  return width;
}

// The size of a filter_widget button of this width.
ItemSize filter_button_size(UiContext& ui, float width) {
  const float icon = ui::icon_galley(ui, ui::icons::expand_more, 16).height;
  // Text and icon sit side by side, so the taller one counts. With vertical padding of 6, text of
  // 14 and an icon 16 high, the height is 12 + 16 = 28.
  return {width, 2 * ImGui::GetStyle().FramePadding.y +
                     std::max(ui::FontSet::text_style_size(ui::TextStyle::Button), icon)};
}

// The size of a toolkit check box with this label.
ItemSize checkbox_size(const std::string& label) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // The last argument leaves out anything from "##" on, which ImGui does not show in a label.
  const ImVec2 text = ImGui::CalcTextSize(label.c_str(), label.c_str() + label.size(), true);
  const float square = ImGui::GetFrameHeight();
  // The gap between square and text counts only when there is a text. With a square of 26, a gap
  // of 4 and a text of 70 the width is 100; without a text it is 26.
  return {square + (text.x > 0 ? style.ItemInnerSpacing.x + text.x : 0), text.y + 2 * style.FramePadding.y};
}

// A check box bound to a flag; answers whether it changed.
bool flag_checkbox(UiContext& ui, const std::string& label, bool& flag, const char* id) {
  ImGui::PushID(id);
  bool value = flag;
  const bool changed = ui::check_box(ui, label.c_str(), value);
  // Reads the rectangle of the last item, so no other item may come between the check box and this
  // line.
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  ui.a11y().describe(ui::widget_id(label), ui::Role::CheckBox, label, ui::Rect{min.x, min.y, max.x, max.y},
                     ui::WidgetState{ImGui::IsItemHovered(), false, true, value});
  ImGui::PopID();
  if (changed) flag = value;
  return changed;
}

// A menu popup below its button, toggled by the button's clicks, in the
// application's own style (not the toolbar's wide buttons) and inside the
// window.
template <class Body>
void popup_below(const char* name, const ui::Response& button, Body&& body) {
  ui::toggle_popup(button, name);
  // Lives until the function returns, so it covers the menu's body as well as the popup's frame.
  ui::BaseStyleScope base;
  ui::place_popup_inside_window(name, button.rect.x0, button.rect.y1 + 2);
  // ImGui wants EndPopup only when BeginPopup returned true, unlike the pairs for windows and
  // children.
  if (ImGui::BeginPopup(name)) {
    body();
    ImGui::EndPopup();
  }
}

// Makes an item with a single form: both closures ignore the flag that tells the expanded form
// from the compact one.
RowItem fixed(std::function<ItemSize(UiContext&)> measure, std::function<void(UiContext&)> draw) {
  return RowItem{ui::CompactKind::Fixed, [m = std::move(measure)](UiContext& ui, bool) { return m(ui); },
                 [d = std::move(draw)](UiContext& ui, bool) { d(ui); }};
}

// A command of the state drawn as a button (nothing when not registered).
RowItem command_item(RenderContext& app, ui::Command* command, std::function<std::optional<ui::Icon>()> icon = {}) {
  return fixed(
      [&app, command, icon](UiContext& ui) {
        // A missing command measures as an empty size and draws nothing, so callers can pass the
        // result of ToolbarState::find unchecked.
        return command ? ui::command_button_size(ui, app, *command, icon ? icon() : std::nullopt) : ItemSize{};
      },
      [&app, command, icon](UiContext& ui) {
        if (command) ui::command_button(ui, app, *command, icon ? icon() : std::nullopt);
      });
}

// --- The items ---------------------------------------------------------

std::vector<ui::Command*> state_commands(RenderContext& app) {
  std::vector<ui::Command*> app_commands;
  for (const auto& [id, command] : toolbar_state(app).commands) app_commands.push_back(command);
  return app_commands;
}

// Runs in each frame the menu is open and builds the entries anew, so they follow the current
// state. The menu answers with the id of the chosen entry, which is then looked up in the same
// list to get its action.
void options_menu_body(RenderContext& app, UiContext& ui) {
  const std::vector<ui::Command*> app_commands = state_commands(app);
  const std::vector<ui::NodeCommand*> node_commands = registered_node_commands(app);
  const std::vector<ui::CommandEntry> entries = options_menu_entries(app, ui);
  const std::optional<std::string> chosen = ui::command_menu(ui, entries);
  if (!chosen) return;
  for (const ui::CommandEntry& e : entries) {
    if (e.id != *chosen) continue;
    activate_menu_entry(app, ui, e.action, app_commands, node_commands);
    return;
  }
}

RowItem options_menu_item(RenderContext& app) {
  // Taken from the state's own member, not looked up by id, so it is dereferenced below without a
  // null test.
  ui::Command* command = toolbar_state(app).options_menu.get();
  RowItem item = fixed([&app, command](UiContext& ui) { return ui::command_button_size(ui, app, *command); },
                       [&app, command](UiContext& ui) {
                         // Keeps the button and its popup in one ID scope, as popup_below needs.
                         ImGui::PushID("options_menu_host");
                         const ui::Response r = ui::command_button(ui, app, *command);
                         popup_below("options_menu", r, [&] { options_menu_body(app, ui); });
                         ImGui::PopID();
                       });
  // The main menu reaches every command: the last item a narrow row gives up.
  item.priority = 1;
  return item;
}

std::optional<ui::Icon> search_toggle_icon(const RenderContext& app) {
  return in_search(app) ? ui::icons::search_off : ui::icons::search;
}

// While searching, the tooltip just offers to close the search. Otherwise a visible reason for
// being disabled comes first, and only without one are the label, description and shortcut shown.
std::string search_toggle_tooltip(RenderContext& app, UiContext& ui) {
  if (in_search(app)) return l10n::tr("toolbar-close-search");
  ToolbarState& state = toolbar_state(app);
  // A hidden reason gives no text to show, so it falls through to the normal tooltip.
  if (auto reason = state.toggle_search->disabled_reason(app); reason && !reason->hidden) return reason->text;
  // The shortcut shown is the one of focus_search, not one of the toggle command. If that command
  // is not registered, the list stays empty.
  ui::Command* focus = state.find("focus_search");
  const auto shortcuts = focus ? ui::effective_shortcuts(ui, "focus_search", focus->default_shortcuts())
                               : ui::EffectiveShortcuts{};
  return ui::command_hover_text(l10n::tr("cmd-toggle-search-label"), l10n::tr("cmd-toggle-search-desc"),
                                shortcuts.list, true);
}

RowItem search_toggle_item(RenderContext& app) {
  ui::Command* command = toolbar_state(app).toggle_search.get();
  return fixed([&app, command](UiContext& ui) { return ui::command_button_size(ui, app, *command, search_toggle_icon(app)); },
               [&app, command](UiContext& ui) {
                 ui::command_button(ui, app, *command, search_toggle_icon(app), search_toggle_tooltip(app, ui));
               });
}

// Measuring passes false for `with_texts` and skips the translations and the tooltip, which the
// size is asked for without. The salt is set either way, so each config made here stands for the
// same field.
ui::SearchFieldConfig search_box_config(RenderContext& app, UiContext& ui, bool with_texts) {
  ui::SearchFieldConfig config;
  config.identity_salt = search_box_salt;
  config.width = search_box_width;
  config.clear_button = true;
  if (!with_texts) return config;
  config.hint = l10n::tr("toolbar-search-hint");
  if (ui::Command* focus = toolbar_state(app).find("focus_search"))
    config.hover_text = ui::command_tooltip_text(app, ui, *focus, false);
  config.clear_tooltip = l10n::tr("text-input-clear");
  return config;
}

void draw_search_box(RenderContext& app, UiContext& ui) {
  const ui::SearchFieldConfig config = search_box_config(app, ui, true);
  // The field's id is needed before the field is drawn, so that the key below can be taken away
  // from it first.
  const uint32_t id = ui::search_field_text_id(config);
  // ArrowDown in the focused box moves to the results and never reaches the field.
  if (ui.focus().has_focus(id) && ui.viewport_state().focused && ui.input().consume_key(ui::Key::ArrowDown)) {
    app.results_focus = true;
    ui.request_repaint();
  }
  // Text still waiting for its deadline wins over the applied search text. Otherwise the field
  // would fall back to the old text in the next frame and lose what was just typed.
  std::string text = app.pending_search_text ? *app.pending_search_text : app.search_text.value_or(std::string());
  const ui::SearchFieldResponse r = ui::toolbar_search_field(ui, config, text);
  // Waits until the field has been drawn, since its response supplies the id. Clearing the flag
  // makes the request count once, so the user can move the focus away again.
  if (app.search_field_focus_request) {
    ui.focus().request_focus(r.id);
    app.search_field_focus_request = false;
    ui.request_repaint();
  }
  if (!r.changed) return;
  if (!text.empty()) {
    app.pending_search_text = std::move(text);
    // Each edit moves the deadline: after edits at 0 and 150 ms the text is due at 350 ms, not at
    // 200.
    app.pending_search_deadline = ui.now() + search_debounce;
    // Without this an idle application might draw no frame when the deadline passes, and the text
    // would wait for the next input.
    ui.request_repaint_after(search_debounce);
  } else {
    // Emptying the field takes effect at once. The pending text and its deadline go too, or an
    // earlier edit could still be applied afterwards.
    app.search_text.reset();
    app.pending_search_text.reset();
    app.pending_search_deadline.reset();
  }
  app.node_list_cache->clear();
  ui.request_repaint();
}

RowItem search_box_item(RenderContext& app) {
  return fixed([&app](UiContext& ui) { return ui::search_field_size(search_box_config(app, ui, false)); },
               [&app](UiContext& ui) { draw_search_box(app, ui); });
}

RowItem search_filters_item(RenderContext& app) {
  return fixed([](UiContext& ui) { return filter_button_size(ui, filters_button_width(ui)); },
               [&app](UiContext& ui) {
                 const ui::Response r = ui::filter_widget(
                     ui, ui::FilterButton{l10n::tr("toolbar-filters"), ui::icons::expand_more, filters_button_width(ui)},
                     ui::widget_id("search_filters"));
                 // The flags are written as soon as a box is clicked; the menu has no separate
                 // step to confirm them.
                 popup_below("search_filters_menu", r, [&] {
                   bool changed = flag_checkbox(ui, l10n::tr("toolbar-files"), app.search_show_files, "files");
                   // `|=` evaluates its right side even when `changed` is already true. With `||`
                   // the later boxes would vanish for the frame in which an earlier one changed.
                   changed |= flag_checkbox(ui, l10n::tr("toolbar-folders"), app.search_show_folders, "folders");
                   changed |= flag_checkbox(ui, l10n::tr("toolbar-errors-only"), app.search_errors_only, "errors");
                   if (!changed) return;
                   // Both the cached list and the results were made with the old filters, so both
                   // are dropped.
                   app.node_list_cache->clear();
                   app.search_results.reset();
                   ui.request_repaint();
                 });
               });
}

RowItem search_anywhere_item(RenderContext& app) {
  return fixed([](UiContext&) { return checkbox_size(l10n::tr("search-anywhere")); },
               [&app](UiContext& ui) {
                 const bool changed = flag_checkbox(ui, l10n::tr("search-anywhere"), app.search_anywhere, "anywhere");
                 // Belongs to the last item, so it has to follow the check box directly.
                 ui::hover_text_last_item(ui, l10n::tr("search-anywhere-help"));
                 if (!changed) return;
                 app.search_results.reset();
                 app.node_list_cache->clear();
                 ui.request_repaint();
               });
}

RowItem match_path_item(RenderContext& app) {
  return fixed([](UiContext&) { return checkbox_size(toolbar_toggle_label(toggle_match_path_state)); },
               [&app](UiContext& ui) {
                 bool value = app.match_path;
                 // The check box works on a local copy, and app.match_path itself is switched only
                 // after a change has been reported.
                 if (!flag_checkbox(ui, toolbar_toggle_label(toggle_match_path_state), value, "match_path")) return;
                 // The old results stay shown until the new search answers.
                 app.match_path = !app.match_path;
                 app.node_list_cache->clear();
                 ui.request_repaint();
               });
}

// Lists the three strategies with the current one marked. FuzzyName is shown but cannot be chosen,
// and its hover text says so.
void duplicate_strategy_menu(RenderContext& app, UiContext& ui) {
  for (DuplicateStrategy s : {DuplicateStrategy::NameAndSize, DuplicateStrategy::Content, DuplicateStrategy::FuzzyName}) {
    const bool enabled = s != DuplicateStrategy::FuzzyName;
    const std::string label = duplicate_strategy_label(s);
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Selectable(label.c_str(), app.duplicate_strategy == s);
    ImGui::EndDisabled();
    // Read after EndDisabled, which adds no item, so this is still the rectangle of the entry.
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    // ImGui reports a disabled item as not hovered unless asked otherwise, hence the flag for the
    // entry that cannot be chosen.
    ui.a11y().describe(ui::widget_id(label), ui::Role::MenuItem, label, ui::Rect{min.x, min.y, max.x, max.y},
                       ui::WidgetState{ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled), false, enabled,
                                       app.duplicate_strategy == s});
    if (!enabled) ui::hover_text_last_item(ui, l10n::tr("toolbar-coming-soon"));
    if (clicked && enabled) {
      choose_duplicate_strategy(app, s);
      ui.request_repaint();
    }
  }
}

RowItem duplicate_strategy_item(RenderContext& app) {
  return fixed([](UiContext& ui) { return filter_button_size(ui, strategy_button_width(ui)); },
               [&app](UiContext& ui) {
                 const ui::Response r = ui::filter_widget(
                     ui,
                     ui::FilterButton{duplicate_strategy_label(app.duplicate_strategy), ui::icons::expand_more,
                                      strategy_button_width(ui)},
                     ui::widget_id("duplicate_strategy"));
                 popup_below("duplicate_strategy_menu", r, [&] { duplicate_strategy_menu(app, ui); });
               });
}

// Has two forms: the row passes `expanded` to both closures, and the choices are built for that
// form, so the measured size matches what is drawn.
RowItem view_selector_item(RenderContext& app) {
  return RowItem{ui::CompactKind::Compactable,
                 [&app](UiContext& ui, bool expanded) {
                   return ui::segmented_selector_size(ui, view_selector_choices(app, ui, expanded), expanded);
                 },
                 [&app](UiContext& ui, bool expanded) {
                   const auto choices = view_selector_choices(app, ui, expanded);
                   const auto chosen = ui::segmented_selector(ui, choices, static_cast<uint8_t>(app.view_mode),
                                                              expanded, ui::widget_id("view_selector"));
                   if (!chosen) return;
                   // The search toggle drawn earlier in this frame may just have entered search.
                   if (in_search(app)) reset_search(app);
                   // Comes after leaving search, so the transition starts from a context that is
                   // no longer searching.
                   request_view_transition(app, static_cast<ViewMode>(*chosen));
                 }};
}

RowItem column_selector_item(RenderContext& app) {
  return RowItem{ui::CompactKind::Compactable,
                 [&app](UiContext& ui, bool expanded) {
                   return ui::segmented_selector_size(ui, column_selector_choices(app, ui, expanded), expanded);
                 },
                 [&app](UiContext& ui, bool expanded) {
                   const auto choices = column_selector_choices(app, ui, expanded);
                   const auto chosen = ui::segmented_selector(ui, choices, static_cast<uint8_t>(app.column_mode),
                                                              expanded, ui::widget_id("column_selector"));
                   if (!chosen) return;
                   // Runs the registered command instead of setting the column mode here, so a
                   // click takes the same path as the command itself. Nothing happens when that
                   // command is not registered.
                   const ToolbarState& state = toolbar_state(app);
                   const std::string_view id = *chosen == static_cast<uint8_t>(ColumnMode::Files) ? "mode_files"
                                                                                                 : "mode_size";
                   if (ui::Command* command = state.find(id)) command->run(app, ui);
                 }};
}

// Keeps a reference to the contributed entry, not a copy. The extension list must therefore stay
// in place and unchanged until the row has been drawn.
RowItem contributed_item(RenderContext& app, const ToolbarItemFn& item) {
  return fixed([&app, &item](UiContext& ui) { return item.measure ? item.measure(app, ui) : ItemSize{}; },
               [&app, &item](UiContext& ui) {
                 if (item.draw) item.draw(app, ui);
               });
}

}  // namespace

// Builds the entries from the toolbar's commands and the registered node commands, then removes
// those that the developer menu setting hides.
std::vector<ui::CommandEntry> options_menu_entries(RenderContext& app, ui::UiContext& ui) {
  // The main menu's order comes from its table, not from the map.
  std::vector<ui::CommandEntry> entries = main_menu_entries(app, ui, state_commands(app), registered_node_commands(app));
  std::erase_if(entries, [&](const ui::CommandEntry& e) { return !developer_menu_visible(app, e.id); });
  return entries;
}

// Returns null for an unknown id. The pointer is borrowed, so the caller must not delete it.
ui::Command* ToolbarState::find(std::string_view id) const {
  const auto it = commands.find(id);
  return it == commands.end() ? nullptr : it->second;
}

// Only registers. The toolbar's state is not built here, because other modules may still add
// commands, views and panels that it has to know.
void ToolbarModule::register_module(AppBuilder& builder) {
  for (auto& command : toolbar_toggle_commands()) builder.add_command(std::move(command));
  builder.add_command(stop_scan_command());
  builder.add_command(column_mode_command(ColumnMode::Size));
  builder.add_command(column_mode_command(ColumnMode::Files));
  // The title bar clips its entries to its content rectangle: the row
  // takes the rest of its width and its whole height.
  builder.add_top_bar_entry("toolbar", [](RenderContext& app, ui::UiContext& ui) {
    // The clip rectangle stands in for the free area. If it spans 0 to 1200 by 0 to 40 and the
    // cursor is at x = 90, the toolbar gets 1110 by 40, starting at the top edge rather than at
    // the cursor's height.
    const ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 min = list->GetClipRectMin(), max = list->GetClipRectMax();
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(cursor.x, min.y));
    draw_toolbar(app, ui, max.x - cursor.x, max.y - min.y);
  });
}

void ToolbarModule::on_start(RenderContext& app, AppBuilder& builder) { derive_toolbar_state(app, builder); }

// Takes a snapshot of what the builder holds, so commands, views or panels added later are not
// seen. The view ids later filter the view selector, and the drives panel decides between two
// toolbar buttons.
void derive_toolbar_state(RenderContext& app, const AppBuilder& builder) {
  ToolbarState state;
  for (const CentralView& view : builder.central_views) state.view_ids.push_back(view.id);
  state.drives_panel_present = std::ranges::any_of(
      builder.side_panels, [](const SidePanelEntry& panel) { return panel.id == "drives_panel"; });
  // Stores bare pointers into the builder's registry, which must therefore outlive this state. If
  // two commands shared an id, the later one would win.
  for (const auto& command : builder.commands.commands()) state.commands[std::string(command->id())] = command.get();
  // These two belong to the state itself, so replacing the state destroys the earlier ones and
  // leaves any pointer to them dangling.
  state.toggle_search = toggle_search_command();
  state.options_menu = options_menu_command();
  // The state is complete before it replaces the stored one, so a half-filled state is never
  // visible.
  app.state.get_or_create<ToolbarState>() = std::move(state);
}

// A missing state is a mistake in the start-up order, not something to recover from. The
// dereference relies on fatal not returning.
ToolbarState& toolbar_state(RenderContext& app) {
  ToolbarState* state = app.state.get<ToolbarState>();
  if (state == nullptr) fatal("ToolbarModule derives the toolbar state in on_start");
  return *state;
}

// Decides which controls appear and in what order, without drawing anything. With a drives panel,
// search on in the tree view, no leading and one trailing item, the result is OptionsMenu,
// SidebarToggle, SearchToggle, SearchBox, SearchFilters, SearchAnywhere, MatchPath, Spacer,
// Trailing.
std::vector<ToolbarPiece> toolbar_pieces(const RenderContext& app, const ToolbarState& state, std::size_t leading,
                                         std::size_t trailing) {
  using P = ToolbarPiece;
  std::vector<P> pieces{P::OptionsMenu};
  // The two share one place. The archive button appears only without a drives panel and only when
  // its command is registered.
  if (state.drives_panel_present)
    pieces.push_back(P::SidebarToggle);
  else if (state.find("start_archive_scan"))
    pieces.push_back(P::ArchiveScan);
  pieces.push_back(P::SearchToggle);
  const bool duplicates = app.view_mode == ViewMode::DuplicateFinder;
  if (in_search(app)) {
    for (P piece : {P::SearchBox, P::SearchFilters, P::SearchAnywhere, P::MatchPath}) pieces.push_back(piece);
    // The strategy stays within reach while searching, because the view is still the duplicate
    // finder.
    if (duplicates) pieces.push_back(P::DuplicateStrategy);
  } else {
    pieces.push_back(P::ViewSelector);
    // In the duplicate finder the strategy menu takes the place of the column selector.
    pieces.push_back(duplicates ? P::DuplicateStrategy : P::ColumnSelector);
    // Needs data to work on: an open snapshot or a scan that is under way.
    if (app.has_snapshot() || app.session.scan_running()) pieces.push_back(P::Categories);
  }
  for (std::size_t i = 0; i < leading; ++i) pieces.push_back(P::Leading);
  pieces.push_back(P::Spacer);
  // Whatever follows the spacer is pushed to the right end of the row.
  for (std::size_t i = 0; i < trailing; ++i) pieces.push_back(P::Trailing);
  return pieces;
}

// Turns each piece into an item whose closures refer to `app`, so the list is meant for the
// current frame and is built again for the next.
std::vector<ui::RowItem> toolbar_items(RenderContext& app) {
  const ToolbarState& state = toolbar_state(app);
  // Static, so that a reference to it stays valid after the return. With no extensions both lists
  // are empty and no contributed item is made.
  static const ToolbarExtensions none;
  const ToolbarExtensions* extensions = app.state.get<ToolbarExtensions>();
  if (extensions == nullptr) extensions = &none;
  std::size_t next_leading = 0, next_trailing = 0;
  std::vector<RowItem> items;
  // toolbar_pieces gets the sizes of the two lists and returns that many Leading and Trailing
  // pieces, which keeps the two counters below in range.
  for (ToolbarPiece piece : toolbar_pieces(app, state, extensions->first.size(), extensions->second.size())) {
    switch (piece) {
      case ToolbarPiece::OptionsMenu: items.push_back(options_menu_item(app)); break;
      case ToolbarPiece::SidebarToggle:
        items.push_back(command_item(app, state.find("toggle_sidebar"), [&app] {
          return std::optional<ui::Icon>(app.show_drives_panel ? ui::icons::sidebar_shown : ui::icons::sidebar);
        }));
        break;
      case ToolbarPiece::ArchiveScan: items.push_back(command_item(app, state.find("start_archive_scan"))); break;
      case ToolbarPiece::SearchToggle: items.push_back(search_toggle_item(app)); break;
      case ToolbarPiece::SearchBox: items.push_back(search_box_item(app)); break;
      case ToolbarPiece::SearchFilters: items.push_back(search_filters_item(app)); break;
      case ToolbarPiece::SearchAnywhere: items.push_back(search_anywhere_item(app)); break;
      case ToolbarPiece::MatchPath: items.push_back(match_path_item(app)); break;
      case ToolbarPiece::DuplicateStrategy: items.push_back(duplicate_strategy_item(app)); break;
      case ToolbarPiece::ViewSelector: items.push_back(view_selector_item(app)); break;
      case ToolbarPiece::ColumnSelector: items.push_back(column_selector_item(app)); break;
      case ToolbarPiece::Categories: items.push_back(command_item(app, state.find("toggle_categories"))); break;
      case ToolbarPiece::Leading: items.push_back(contributed_item(app, extensions->first[next_leading++])); break;
      case ToolbarPiece::Spacer: items.push_back(RowItem{ui::CompactKind::Space, {}, {}}); break;
      case ToolbarPiece::Trailing: items.push_back(contributed_item(app, extensions->second[next_trailing++])); break;
    }
  }
  return items;
}

void draw_toolbar(RenderContext& app, ui::UiContext& ui, float width, float height) {
  (void)toolbar_state(app);
  // Pushed before the row is laid out and popped after it, since the size functions read the
  // current style. If measuring and drawing saw different values, the controls would not fit their
  // places.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, ImGui::GetStyle().ItemSpacing.y));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 9);
  const std::vector<RowItem> items = toolbar_items(app);
  // No window of its own: the title bar's empty stretches keep moving the
  // window when dragged.
  ImGui::PushID("toolbar");
  // The width is negative when the cursor is already past the right edge of the clip rectangle; it
  // then counts as zero.
  ui::compacting_row(ui, items, std::max(0.0f, width), height);
  ImGui::PopID();
  // Must match the number of PushStyleVar calls above.
  ImGui::PopStyleVar(3);
}

std::string view_mode_label_of(uint8_t mode) { return view_mode_label(static_cast<ViewMode>(mode)); }

std::string column_mode_label(ColumnMode mode) {
  switch (mode) {
    case ColumnMode::Size: return l10n::tr("mode-column-size");
    case ColumnMode::Files: return l10n::tr("mode-column-files");
    default: return l10n::tr("mode-column-search");
  }
}

std::string duplicate_strategy_label(DuplicateStrategy strategy) {
  switch (strategy) {
    case DuplicateStrategy::NameAndSize: return l10n::tr("dup-strategy-name-size");
    case DuplicateStrategy::Content: return l10n::tr("dup-strategy-content");
    default: return l10n::tr("dup-strategy-fuzzy-name");
  }
}

// Takes modes off the front of `remaining` until one has a registered view, and returns its
// choice. With only Tree and TreeMap registered, the first call gives Tree, the second skips List
// and gives TreeMap, and the third uses up the rest and returns nothing.
std::optional<ui::SelectorChoice> view_mode_choice(std::span<const ViewMode>& remaining,
                                                   const std::vector<std::string>& view_ids, bool expanded,
                                                   const RenderContext& app, ui::UiContext& ui) {
  while (!remaining.empty()) {
    const ViewMode mode = remaining.front();
    remaining = remaining.subspan(1);
    const ViewModeInfo& info = view_mode_info(mode);
    if (std::ranges::find(view_ids, info.id) == view_ids.end()) continue;
    ui::SelectorChoice choice;
    choice.label = view_mode_label(mode);
    choice.mode = static_cast<uint8_t>(mode);
    choice.icon = info.icon;
    // Created only to form the tooltip and destroyed on return; choosing a view goes through
    // request_view_transition instead.
    const auto command = view_mode_command(mode);
    // The last argument is true only for a choice with an icon in the compact form; a choice
    // without an icon gets the same tooltip in both forms.
    choice.tooltip = ui::command_tooltip_text(app, ui, *command, !expanded && choice.icon.has_value());
    return choice;
  }
  return std::nullopt;
}

std::vector<ui::SelectorChoice> view_selector_choices(const RenderContext& app, ui::UiContext& ui, bool expanded) {
  // toolbar_state needs a context it may change, so this const function does the lookup and the
  // check itself.
  const ToolbarState* state = app.state.get<ToolbarState>();
  if (state == nullptr) fatal("ToolbarModule derives the toolbar state in on_start");
  std::vector<ui::SelectorChoice> choices;
  std::span<const ViewMode> remaining(all_view_modes);
  while (auto choice = view_mode_choice(remaining, state->view_ids, expanded, app, ui)) choices.push_back(*choice);
  return choices;
}

// Offers Size and Files only. Search is a column mode as well, but it is entered by its own
// toggle, and toolbar_pieces leaves this selector out while it is on.
std::vector<ui::SelectorChoice> column_selector_choices(const RenderContext& app, ui::UiContext& ui, bool expanded) {
  std::vector<ui::SelectorChoice> choices;
  for (ColumnMode mode : {ColumnMode::Size, ColumnMode::Files}) {
    const auto command = column_mode_command(mode);
    ui::SelectorChoice choice;
    choice.label = column_mode_label(mode);
    choice.mode = static_cast<uint8_t>(mode);
    choice.icon = command->icon();
    choice.tooltip = ui::command_tooltip_text(app, ui, *command, !expanded && choice.icon.has_value());
    choices.push_back(std::move(choice));
  }
  return choices;
}

// Drops the duplicates job's state even when the same strategy is chosen again, so results of one
// strategy are never shown under the name of another.
void choose_duplicate_strategy(RenderContext& app, DuplicateStrategy strategy) {
  app.duplicate_strategy = strategy;
  app.state.get_or_create<DuplicatesJobState>().reset();
  app.repaint->request_repaint();
}

// Two conditions can hold the button back: the caller's `enabled`, and whether there is a level to
// zoom out to. The second also changes the tooltip, which then says that the view is already at
// the root.
ui::Response zoom_out_button(RenderContext& app, ui::UiContext& ui, bool enabled) {
  static constexpr ui::Shortcut defaults[] = {ui::Shortcut{1, 0, 0, 0, 0, ui::Key::ArrowUp}};
  const bool available = zoom_out_target(app).has_value();
  const std::string label = l10n::tr("cmd-zoom-out-label");
  const auto shortcuts = ui::effective_shortcuts(ui, "zoom_out_one_level", defaults);
  const std::string tooltip = available ? ui::command_hover_text(label, l10n::tr("cmd-zoom-out-desc"), shortcuts.list,
                                                                 true)
                                        : l10n::tr("common-already-at-root");
  const bool active = enabled && available;
  ImGui::BeginDisabled(!enabled);
  ui::Response r = ui::icon_button(ui, ui::icons::arrow_upward, ui::widget_id("zoom_out"), active);
  ImGui::EndDisabled();
  ui.a11y().describe(r.id, ui::Role::Button, label, r.rect, ui::WidgetState{r.hovered, r.has_focus, active, false});
  ui::hover_text_last_item(ui, tooltip);
  // Clears both signals, so the caller can act on the response without testing `enabled` again.
  if (!enabled) r.clicked = r.activated = false;
  return r;
}

// One colour at three strengths, 0.15, 0.25 and 0.35, so the button grows stronger from idle to
// hovered to pressed.
TrashTint trash_tint(const ui::ThemeVisuals& v) {
  return TrashTint{v.error_text.multiplied(0.15f), v.error_text.multiplied(0.25f), v.error_text.multiplied(0.35f)};
}

void selection_command_button(ui::UiContext& ui, std::string_view id, ui::NodeCommand& command,
                              NodeCommandContext& context) {
  const std::optional<ui::DisabledReason> reason = command.disabled_reason(context);
  // A hidden command draws no item and takes no space. With any other reason the button is drawn
  // disabled and the reason becomes its tooltip.
  if (reason && reason->hidden) return;
  const bool enabled = !reason.has_value();
  const auto shortcuts = ui::effective_shortcuts(ui, command.id(), command.default_shortcuts());
  const std::string tooltip =
      reason ? reason->text : ui::command_hover_text(command.label(), command.description(), shortcuts.list, false);
  const std::string label = command.label();
  const bool trash = id == "trash";
  // Counts the colours pushed, so the pop below matches in both cases; popping 0 does nothing.
  int colours = 0;
  if (trash) {
    const TrashTint tint = trash_tint(ui::theme_visuals(!ui.dark_mode()));
    ImGui::PushStyleColor(ImGuiCol_Button, ui::faded(tint.idle));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ui::faded(tint.hovered));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ui::faded(tint.pressed));
    colours = 3;
  }
  // The command's id keeps two buttons apart even when their translated labels are the same.
  ImGui::PushID(std::string(id).c_str());
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button(label.c_str());
  ImGui::EndDisabled();
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  ui.a11y().describe(ui::widget_id(label), ui::Role::Button, label, ui::Rect{min.x, min.y, max.x, max.y},
                     ui::WidgetState{ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled), false, enabled, false});
  ui::hover_text_last_item(ui, tooltip);
  ImGui::PopID();
  ImGui::PopStyleColor(colours);
  // Runs last, after the ID and the colours have been popped, so the command starts with ImGui's
  // stacks as the caller left them.
  if (clicked && enabled) command.run(context, ui);
}

}  // namespace qv
