#pragma once
// The developer tools: module "developer", the last of the modules. Behind
// developer mode (off at start, flipped by toggle_developer_mode, F12; not
// stored) it offers edits of a loaded snapshot in memory: copy a subtree
// as text, copy a subtree and paste it under a folder, mark a node removed,
// rename a node, change the root path. The commands only record what was
// asked (DeveloperState); the edit hook carries it out (developer_edits),
// and two small windows ask for the new name and the new root path.
//
// Interface thread only.

#include <memory>
#include <vector>

#include "app/builder.hpp"
#include "app_fs/node_commands/node_command_context.hpp"
#include "uiutils/command.hpp"

namespace qv {

class DeveloperModule final : public AppModule {
 public:
  std::string_view name() const override { return "developer"; }
  void register_module(AppBuilder& builder) override;
};

// toggle_developer_mode, then edit_snapshot_properties.
std::vector<std::unique_ptr<ui::Command>> developer_commands();
// copy_as_text, copy_node, paste_nodes, remove_node, rename_node.
std::vector<std::unique_ptr<ui::NodeCommand>> developer_node_commands();

// The run step of paste_nodes: the copied subtree is exported from its
// snapshot (a same-snapshot set when it is the clicked node's snapshot,
// else a transferable one) and recorded for the clicked folder (a file's
// parent), replacing an earlier paste not started yet.
void record_paste(NodeCommandContext& context);

// The named windows "dev_rename" and "dev_snapshot_properties".
void draw_rename_window(RenderContext& app, ui::UiContext& ui);
void draw_snapshot_properties_window(RenderContext& app, ui::UiContext& ui);

}  // namespace qv
