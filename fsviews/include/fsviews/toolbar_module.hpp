#pragma once
// The toolbar: module "toolbar", second of the modules. It registers the
// ten display toggles, stop_scan and the Size and Files column modes, and
// its row in the title bar. At start it derives the ToolbarState from what
// every module registered; each frame it draws one compacting row: the
// options menu (the whole main menu), the sidebar toggle or the archive
// scan button, the search toggle, then either the search controls or the
// view and column selectors, the items other modules add, a flexible space
// and the trailing items. In a narrow window the selectors show icons only,
// the leftmost keeping its full form longest.
//
// Every item brings a measure beside its draw step, so the row is laid out
// before anything is drawn and each item is drawn once per frame.
//
// Interface thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/builder.hpp"
#include "app_fs/node_commands/node_command_context.hpp"
#include "app_fs/theme/theme_visuals.hpp"
#include "uiutils/command.hpp"
#include "uiutils/command/entry.hpp"
#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/widgets/compacting.hpp"
#include "uiutils/widgets/segmented.hpp"

namespace qv {

// What the toolbar knows of the registrations (a StateMap resource,
// replaced whole by every start).
struct ToolbarState {
  std::vector<std::string> view_ids;  // the central views, in registration order
  // Every registered command by id; for equal ids the later one.
  std::map<std::string, ui::Command*, std::less<>> commands;
  bool drives_panel_present = false;  // a side panel "drives_panel" is registered
  // The two commands the toolbar draws without registering them.
  std::shared_ptr<ui::Command> toggle_search;
  std::shared_ptr<ui::Command> options_menu;

  ui::Command* find(std::string_view id) const;
};

class ToolbarModule final : public AppModule {
 public:
  std::string_view name() const override { return "toolbar"; }
  void register_module(AppBuilder& builder) override;
  void on_start(RenderContext& app, AppBuilder& builder) override;
};

// The start step: writes the ToolbarState from the builder's central
// views, side panels and commands.
void derive_toolbar_state(RenderContext& app, const AppBuilder& builder);

// The ToolbarState; a missing one stops the program with "ToolbarModule
// derives the toolbar state in on_start".
ToolbarState& toolbar_state(RenderContext& app);

// The items of the row, in order, for the current state.
enum class ToolbarPiece : uint8_t {
  OptionsMenu,
  SidebarToggle,
  ArchiveScan,
  SearchToggle,
  SearchBox,
  SearchFilters,
  SearchAnywhere,
  MatchPath,
  DuplicateStrategy,
  ViewSelector,
  ColumnSelector,
  Categories,
  Leading,  // the next leading item of the other modules
  Spacer,
  Trailing,  // the next trailing item
};
std::vector<ToolbarPiece> toolbar_pieces(const RenderContext& app, const ToolbarState& state, std::size_t leading,
                                         std::size_t trailing);

// The row's items (measure and draw) for this frame.
std::vector<ui::RowItem> toolbar_items(RenderContext& app);

// Draws the toolbar from the layout cursor (the title bar's content): the
// toolbar's spacing, then the compacting row over `width`, its items
// centred in a row at least `height` tall.
void draw_toolbar(RenderContext& app, ui::UiContext& ui, float width, float height = 0);

// The options menu: the main menu's entries, the developer-only ones only
// in developer mode.
std::vector<ui::CommandEntry> options_menu_entries(RenderContext& app, ui::UiContext& ui);

// Labels.
std::string view_mode_label_of(uint8_t mode);  // view_mode_label for a raw byte
std::string column_mode_label(ColumnMode mode);
std::string duplicate_strategy_label(DuplicateStrategy strategy);

// The view selector's next choice: the first of `remaining` whose view is
// registered (`view_ids`), with its label, icon and tooltip (the command's
// tooltip, with the label only in the compact form); `remaining` advances
// past it. None when no mode remains.
std::optional<ui::SelectorChoice> view_mode_choice(std::span<const ViewMode>& remaining,
                                                   const std::vector<std::string>& view_ids, bool expanded,
                                                   const RenderContext& app, ui::UiContext& ui);

// The choices of the view and the column selector.
std::vector<ui::SelectorChoice> view_selector_choices(const RenderContext& app, ui::UiContext& ui, bool expanded);
std::vector<ui::SelectorChoice> column_selector_choices(const RenderContext& app, ui::UiContext& ui, bool expanded);

// Chooses a duplicate strategy (also the current one): the duplicates
// view computes its groups again.
void choose_duplicate_strategy(RenderContext& app, DuplicateStrategy strategy);

// The zoom-out button of the views' header: the 22 × 22 icon button of
// zoom_out_one_level, greyed out when `enabled` is false; the caller acts
// on a click.
ui::Response zoom_out_button(RenderContext& app, ui::UiContext& ui, bool enabled);

// One action button of a node command for the selection (trash tinted
// with the error colour, even while disabled); runs it when clicked. A
// hidden command draws nothing.
void selection_command_button(ui::UiContext& ui, std::string_view id, ui::NodeCommand& command,
                              NodeCommandContext& context);

// The trash tint: the style's error colour at 15 %, 25 % and 35 % for the
// idle, hovered and pressed looks.
struct TrashTint {
  ui::Color idle, hovered, pressed;
};
TrashTint trash_tint(const ui::ThemeVisuals& visuals);

}  // namespace qv
