/*
 * Registers the shell's commands, window steps, panels, named windows and hooks with the builder,
 * and implements the steps that are its own. The builder receives functions and lambdas, which get
 * the RenderContext when they are called, so the module keeps no state itself. Closing while files
 * are being written is settled between defer_close_while_saving and the SaveTracker in the
 * application state, and autosave_step drives that on every frame.
 */
#include "quorvan2/shell_module.hpp"

#include <imgui.h>

#include "app/prefs/stored_preferences.hpp"
#include "app/window_chrome/window_chrome.hpp"
#include "app_fs/app/command_hooks.hpp"
#include "app_fs/closing/snapshot_unload.hpp"
#include "app_fs/jobs/save_tracker.hpp"
#include "fsutils/log.hpp"
#include "fsviews/command_menu.hpp"
#include "fsviews/edited_snapshots.hpp"
#include "fsviews/file_commands.hpp"
#include "fsviews/palette.hpp"
#include "fsviews/shell_commands.hpp"
#include "l10n/messages.hpp"
#include "quorvan2/app_host.hpp"
#include "quorvan2/main_panel.hpp"
#include "quorvan2/memory_window.hpp"
#include "quorvan2/shell_frame_logic.hpp"
#include "quorvan2/status_bar.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/imgui_ext/widgets.hpp"

namespace qv {

void ShellModule::register_module(AppBuilder& builder) {
  // 1. The ten application commands; 2. the eight item commands.
  for (auto& command : shell_commands()) builder.add_command(std::move(command));
  builder.add_node_commands(file_node_commands());
  // 3. Window steps: drive eject and the pending ignore, file operations
  // and then the queued node scans, then auto-save.
  builder.add_window(pending_shell_requests);
  builder.add_window(file_operation_step);
  builder.add_window(autosave_step);
  // 4. The per-frame shell logic hook.
  builder.add_frame_hook(shell_frame_logic);
  // 5. The command show_memory_window.
  builder.add_command(show_memory_window_command());
  // 6. The status bar.
  builder.add_panel(PanelSlot::Bottom, status_bar_panel);
  // The host the central views draw with.
  builder.resources.insert(AppHostFactory{[](RenderContext& app) -> std::unique_ptr<AppHost> {
    return std::make_unique<ShellAppHost>(app);
  }});
  // 7. The central fallback.
  builder.set_central_fallback([](RenderContext& app, ui::UiContext& ui) {
    // The host lives only for this call, so the central panel must not keep a reference to it.
    ShellAppHost host(app);
    central_panel(host, ui);
  });
  // 8. Named windows.
  builder.add_named_window("command_palette",
                           [](RenderContext& app, ui::UiContext& ui, const ui::CommandRegistry& registry) {
                             // Gathered anew at each call, so the palette also lists commands
                             // registered by modules that come after the shell.
                             const std::vector<ui::Command*> commands = registry_commands(registry);
                             command_palette_window(app, ui, commands);
                           });
  builder.add_named_window("memory_window", [](RenderContext& app, ui::UiContext& ui, const ui::CommandRegistry&) {
    memory_window_host(app, ui);
  });
  builder.add_named_window("save_snapshots_on_close",
                           [](RenderContext& app, ui::UiContext& ui, const ui::CommandRegistry&) {
                             unsaved_snapshots_prompt(app, ui);
                           });
  // Only stores the function for later callers; nothing is closed during registration.
  builder.resources.get_or_create<CommandHooks>().close_all_snapshots = close_all_snapshots;
  // 9. The save hook.
  builder.set_save_hook(persist_app_prefs);
}

// With two jobs in flight, a close request is cancelled and remembered, and the answer is true on
// each call until the count reaches 0. That call sends the close again and answers false. A
// request made while nothing is in flight passes through untouched.
bool defer_close_while_saving(RenderContext& app, ui::UiContext& ui) {
  SaveTracker& tracker = app.state.get_or_create<SaveTracker>();
  if (ui.viewport_state().close_requested && tracker.in_flight > 0) {
    tracker.close_pending = true;
    ui.viewport().cancel_close();
    return true;
  }
  if (tracker.close_pending && tracker.in_flight == 0) {
    // Reset before the close is sent, so that one held request sends one close.
    tracker.close_pending = false;
    ui.viewport().close();
    return false;
  }
  return tracker.close_pending;
}

void autosave_step(RenderContext& app, ui::UiContext& ui) {
  // This call must stay even if auto-save is changed, because it is also what sends a held close
  // once the jobs are done.
  if (defer_close_while_saving(app, ui)) return;
  autosave_window_step(app, ui);
}

void status_bar_panel(RenderContext& app, ui::UiContext& ui) {
  // The selection panel takes the bottom edge while anything is marked.
  if (!app.selection.marks->empty()) return;
  // A status error shows also without a snapshot: at start, settings that
  // could not be read are told there.
  const bool busy = app.has_snapshot() || app.current_task.has_value() ||
                    app.file_operation_marker != no_file_operation || app.status_error.has_value();
  if (!busy) return;
  bottom_panel(ui, "##status_bar", ImGui::GetFrameHeight() + 6, [&] { status_bar(app, ui); });
}

void memory_window_host(RenderContext& app, ui::UiContext& ui) {
  if (!app.memory_window_open) return;
  // The window reports a click on its close button through this local, which is written back to
  // the application's flag after drawing.
  bool open = true;
  ui::FloatingWindowOptions options;
  options.x = 80;
  options.y = 80;
  options.width = 400;
  // ImGui takes the window's identity from the part after "###", so its position and state survive
  // a change of the translated title.
  ui::floating_window(ui, l10n::tr("app-memory-window-title") + "###memory_window", &open, options,
                      [&] { memory_window_contents(app, ui); });
  if (!open) app.memory_window_open = false;
}

void persist_app_prefs(RenderContext& app, KvStore& storage) {
  auto text = current_app_prefs(app).to_text();
  if (!text) {
    log::error("app::prefs", "The preferences were not saved: {}", text.error().display());
    // Returning before the store is touched leaves the previously saved preferences in place.
    return;
  }
  storage.set(kAppPrefsKey, std::move(*text));
}

}  // namespace qv
