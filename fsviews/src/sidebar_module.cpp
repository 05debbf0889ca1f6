/*
 * Wires the sidebar into the application: a toggle command, a command group, a frame hook and a
 * left side panel. Command and panel share the flag show_drives_panel and read it through
 * sidebar_is_open, which counts the sidebar as open while no snapshot is loaded. on_start needs
 * the commands and groups to be in the builder already, since it resolves the group's ids to
 * command pointers for SidebarState before it calls sidebar_on_start.
 */
#include "fsviews/sidebar_module.hpp"

#include "app_command.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/sidebar/sidebar_frame_hook.hpp"
#include "app_fs/sidebar/sidebar_state.hpp"
#include "fsviews/snapshot_sidebar/sidebar_panel.hpp"
#include "uiutils/icons.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"

namespace qv {
namespace {

constexpr ui::Shortcut toggle_keys[] = {ui::Shortcut{0, 0, 0, 0, 1, ui::Key::B}};

class ToggleSidebarCommand final : public AppCommand {
 public:
  ToggleSidebarCommand()
      : AppCommand("toggle_sidebar", "cmd-toggle-sidebar-label", "cmd-toggle-sidebar-desc", ui::icons::sidebar,
                   toggle_keys) {}
  std::optional<bool> checked(const RenderContext& app) const override { return sidebar_is_open(app); }
  bool run(RenderContext& app, ui::UiContext& ui) override {
    // Without a snapshot the flag stays as it is, since the sidebar counts as open then anyway.
    if (app.has_snapshot()) app.show_drives_panel = !app.show_drives_panel;
    ui.request_repaint();
    return true;
  }
};

}  // namespace

bool sidebar_is_open(const RenderContext& context) { return !context.has_snapshot() || context.show_drives_panel; }

// A request to close while no snapshot is loaded stores true, so the sidebar is still open once
// one arrives.
void sidebar_set_open(RenderContext& context, bool open) { context.show_drives_panel = open || !context.has_snapshot(); }

std::unique_ptr<ui::Command> toggle_sidebar_command() { return std::make_unique<ToggleSidebarCommand>(); }

void SidebarModule::register_module(AppBuilder& builder) {
  builder.add_command(toggle_sidebar_command());
  builder.add_command_group("sidebar_actions", {"scan_folder", "start_archive_scan", "load_snapshot"});
  builder.add_frame_hook([](RenderContext& app, ui::UiContext& ui, const ui::CommandRegistry&) {
    sidebar_frame_hook(app, ui.clock_now());
  });
  SidePanelEntry panel;
  panel.id = "drives_panel";
  panel.is_open = sidebar_is_open;
  panel.set_open = sidebar_set_open;
  panel.is_available = [](const RenderContext&) { return true; };
  panel.show = show_sidebar_panel;
  panel.default_size = 280.0f;
  panel.min_size = 180.0f;
  panel.side = PanelSide::Left;
  builder.add_side_panel(std::move(panel));
}

void SidebarModule::on_start(RenderContext& app, AppBuilder& builder) {
  SidebarState& state = app.state.get_or_create<SidebarState>();
  // Emptied first so that a second start does not list the commands twice.
  state.sidebar_actions.clear();
  for (const CommandGroup& group : builder.command_groups) {
    if (group.id != "sidebar_actions") continue;
    // The group's order is kept, and an id with no registered command is left out.
    for (const std::string& id : group.command_ids)
      if (ui::Command* command = builder.commands.find(id)) state.sidebar_actions.push_back(command);
  }
  sidebar_on_start(app);
}

}  // namespace qv
