/*
 * Gives the views a host through which they reach the application: drives, item commands, context
 * menus, opening paths and focusing nodes. The item commands live in the NodeCommandList in the
 * application state; each call looks them up afresh and wraps the application, view and node in a
 * NodeCommandContext. The context menus also need the application commands, which
 * shell_frame_logic leaves in RegisteredAppCommands on every frame.
 */
#include "quorvan2/app_host.hpp"

#include "app/builder.hpp"
#include "app_fs/desktop/desktop_open.hpp"
#include "app_fs/node_commands/node_command_context.hpp"
#include "app_fs/view_model/drive_list_worker.hpp"
#include "fsviews/command_menu.hpp"
#include "quorvan2/shell_frame_logic.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"

namespace qv {

void ShellAppHost::with_view_update(ui::UiContext& ui, const std::function<void(RenderContext&)>& update) {
  update(app_);
  // Cleared after the update, so that lists cached for the old view are not used for the changed
  // one.
  app_.node_list_cache->clear();
  ui.request_repaint();
}

std::shared_ptr<const std::vector<DriveInfo>> ShellAppHost::drives() {
  return app_.state.get_or_create<DriveListWorker>().drives(DriveListWorker::Clock::now(), app_.repaint);
}

ui::NodeCommand* ShellAppHost::find_command(std::string_view id) const {
  const auto* list = app_.state.get<NodeCommandList>();
  if (list == nullptr) return nullptr;
  for (const auto& command : list->commands)
    if (command->id() == id) return command.get();
  return nullptr;
}

void ShellAppHost::dispatch_shortcuts(ui::UiContext& ui, const ViewFrame& view, NodeKey node) {
  const auto* list = app_.state.get<NodeCommandList>();
  if (list == nullptr) return;
  // The list may change while a command runs: walk a copy of the pointers.
  std::vector<ui::NodeCommand*> commands;
  for (const auto& c : list->commands) commands.push_back(c.get());
  NodeCommandContext context{app_, view, node};
  for (ui::NodeCommand* command : commands) {
    auto shortcuts = ui::effective_shortcuts(ui, command->id(), command->default_shortcuts());
    if (shortcuts.list.empty()) continue;
    // Tested before the press is consumed: if two commands share a key and the first is disabled,
    // the press is still there for the second.
    if (command->disabled_reason(context).has_value()) continue;
    if (ui::consume_shortcuts(ui, shortcuts.list)) {
      command->run(context, ui);
      return;
    }
  }
}

bool ShellAppHost::is_command_available(const ViewFrame& view, NodeKey node, std::string_view id) {
  ui::NodeCommand* command = find_command(id);
  // An unknown id and a disabled command give the same answer.
  if (command == nullptr) return false;
  NodeCommandContext context{app_, view, node};
  return !command->disabled_reason(context).has_value();
}

bool ShellAppHost::run_command(ui::UiContext& ui, const ViewFrame& view, NodeKey node, std::string_view id) {
  ui::NodeCommand* command = find_command(id);
  if (command == nullptr) return false;
  NodeCommandContext context{app_, view, node};
  // disabled_reason is not asked here, unlike in dispatch_shortcuts; is_command_available is the
  // call that asks it.
  return command->run(context, ui);
}

namespace {

void node_menu(RenderContext& app, ui::UiContext& ui, const ViewFrame& view, NodeKey node, bool hashing_only) {
  std::vector<ui::Command*> app_commands;
  // Until the frame hook has run once there is no registry, and the menu is built with an empty
  // list of application commands.
  if (const auto* registered = app.state.get<RegisteredAppCommands>(); registered && registered->registry)
    app_commands = registry_commands(*registered->registry);
  NodeCommandContext context{app, view, node};
  hashing_submenu(app, ui, context, app_commands, hashing_only);
}

}  // namespace

void ShellAppHost::node_context_menu(ui::UiContext& ui, const ViewFrame& view, NodeKey node) {
  node_menu(app_, ui, view, node, false);
}

void ShellAppHost::hashing_only_submenu(ui::UiContext& ui, const ViewFrame& view, NodeKey node) {
  node_menu(app_, ui, view, node, true);
}

void ShellAppHost::open_path(const std::string& path) {
  // A successful open also clears an error left by something else; a failed one replaces it, and
  // the status bar then shows even without a snapshot.
  if (Status opened = open_with_default_app(path, false); opened)
    app_.status_error.reset();
  else
    app_.status_error = opened.error().display();
}

void ShellAppHost::focus_node_if_loaded(ui::UiContext&, NodeId node, uint16_t slot) {
  if (app_.has_snapshot()) app_.focus_node(node, slot);
}

}  // namespace qv
