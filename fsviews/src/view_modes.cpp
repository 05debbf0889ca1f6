/*
 * Ties each view mode to a command, a shortcut and a central view. register_view_mode takes the
 * mode's row from a fixed table, adds its command and adds a view that is active while the
 * effective mode matches. When that view is shown, show_view_mode gets a host and a frame and
 * hands both to the mode's own show function; if either is lacking, it draws an empty placeholder.
 * The same frame building is offered to other code through a ViewFrameBuilder resource.
 */
#include "fsviews/view_modes.hpp"

#include <imgui.h>

#include <chrono>

#include "app_fs/app/transitions.hpp"
#include "app_fs/duplicates/duplicate_search.hpp"
#include "app_fs/search/search_state.hpp"
#include "fsviews/command_menu.hpp"
#include "l10n/messages.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"

namespace qv {
namespace {

using ui::Key;
using ui::Shortcut;

constexpr Shortcut tree_keys[] = {Shortcut::cmd(Key::Num1)};
constexpr Shortcut list_keys[] = {Shortcut::cmd(Key::Num2)};
constexpr Shortcut map_keys[] = {Shortcut::cmd(Key::Num3)};
constexpr Shortcut ring_keys[] = {Shortcut::cmd(Key::Num4)};
constexpr Shortcut duplicates_keys[] = {Shortcut::cmd(Key::Num5)};

// view_mode_info uses the enum value as the index, so the rows must stand in the order of
// ViewMode.
const ViewModeInfo mode_table[] = {
    {"view_tree", tree_keys, "mode-view-tree", "mode-view-tree-desc", ui::Icon{"\uE97A", true}, ViewMode::Tree},
    {"view_list", list_keys, "mode-view-list", "mode-view-list-desc", ui::Icon{"\uE896", true}, ViewMode::List},
    {"view_map", map_keys, "mode-view-map", "mode-view-map-desc", ui::Icon{"\uE871", true}, ViewMode::TreeMap},
    {"view_ring", ring_keys, "mode-view-ring", "mode-view-ring-desc", ui::Icon{"\uE917", true}, ViewMode::RingChart},
    {"view_duplicates", duplicates_keys, "mode-view-duplicates", "mode-view-duplicates-desc",
     ui::Icon{"\uE14D", true}, ViewMode::DuplicateFinder},
};

class ViewModeCommand final : public ui::Command {
 public:
  explicit ViewModeCommand(const ViewModeInfo& info) : info_(info) {}
  std::string_view id() const override { return info_.id; }
  std::string label() const override { return l10n::tr(info_.label); }
  std::optional<ui::Icon> icon() const override { return info_.icon; }
  std::string description() const override { return l10n::tr(info_.description); }
  std::span<const Shortcut> default_shortcuts() const override { return info_.default_shortcuts; }
  std::optional<bool> checked(const RenderContext& app) const override {
    return effective_view_mode(app.view_mode, app.column_mode) == info_.mode;
  }
  bool is_exclusive() const override { return true; }
  bool run(RenderContext& app, ui::UiContext&) override {
    // Search is a column mode that effective_view_mode takes into account along with the view
    // mode, so it is reset before the new mode is requested.
    if (app.column_mode == ColumnMode::Search) reset_search(app);
    request_view_transition(app, info_.mode);
    return true;
  }

 private:
  // A reference, not a copy: the row must outlive the command, which holds for the static rows of
  // mode_table.
  const ViewModeInfo& info_;
};

void placeholder() { ImGui::Dummy(ImVec2(0, 0)); }

}  // namespace

const ViewModeInfo& view_mode_info(ViewMode mode) {
  const auto i = static_cast<size_t>(mode);
  // A value beyond the table gives the last row instead of reading past the end: with five rows, 7
  // becomes index 4.
  return mode_table[i < std::size(mode_table) ? i : std::size(mode_table) - 1];
}

std::string view_mode_label(ViewMode mode) { return l10n::tr(view_mode_info(mode).label); }

std::unique_ptr<ui::Command> view_mode_command(ViewMode mode) {
  return std::make_unique<ViewModeCommand>(view_mode_info(mode));
}

void register_view_mode(AppBuilder& builder, ViewMode mode, ShowViewFn show) {
  const ViewModeInfo& info = view_mode_info(mode);
  builder.add_command(view_mode_command(mode));
  CentralView view;
  view.id = std::string(info.id);
  view.is_active = [mode](const RenderContext& app) {
    return app.has_snapshot() && effective_view_mode(app.view_mode, app.column_mode) == mode;
  };
  view.show = [show = std::move(show), mode](RenderContext& app, ui::UiContext& ui) {
    show_view_mode(show, mode, app, ui);
  };
  builder.add_central_view(std::move(view));
}

// Returns null when no factory is registered or when its function is empty, so callers have to
// test the result.
std::unique_ptr<AppHost> view_host(RenderContext& app) {
  const AppHostFactory* factory = app.state.get<AppHostFactory>();
  if (factory == nullptr || !factory->make) return nullptr;
  return factory->make(app);
}

void show_view_mode(const ShowViewFn& show, ViewMode mode, RenderContext& app, ui::UiContext& ui) {
  // Building the frame gets a deadline 100 ms from now.
  const MonotonicTime deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  const std::optional<uint16_t> slot = shown_source(app);
  std::unique_ptr<AppHost> host = view_host(app);
  if (!slot || !host) {
    placeholder();
    return;
  }
  std::shared_ptr<ViewFrame> frame = build_view_frame(app, *slot, deadline, ui.now());
  if (!frame) {
    // No frame came back, so another try is asked for in 16 ms; without the request the
    // placeholder could stay until some other event caused a repaint.
    app.repaint->request_repaint_after(std::chrono::milliseconds(16));
    placeholder();
    return;
  }
  // Runs before show, so whatever the step changes in the frame can be drawn at once.
  if (mode == ViewMode::DuplicateFinder) step_duplicate_search(*frame, app, ui.now());
  show(*host, ui, *frame);
}

void install_view_frame_builder(StateMap& resources) {
  resources.insert(ViewFrameBuilder{[](RenderContext& app, uint16_t source, MonotonicTime deadline) {
    return std::shared_ptr<const ViewFrame>(build_view_frame(app, source, deadline));
  }});
}

}  // namespace qv
