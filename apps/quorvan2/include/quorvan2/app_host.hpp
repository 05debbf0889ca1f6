#pragma once
// The application's AppHost: the operations views and commands call back
// on the application, over the RenderContext.

#include "app_fs/app_host.hpp"
#include "app_fs/render_context.hpp"
#include "uiutils/command.hpp"

namespace qv {

class ShellAppHost final : public AppHost {
 public:
  explicit ShellAppHost(RenderContext& app) : app_(app) {}

  RenderContext& as_any() override { return app_; }
  const RenderContext& as_any() const override { return app_; }
  void with_view_update(ui::UiContext& ui, const std::function<void(RenderContext&)>& update) override;
  void dispatch_shortcuts(ui::UiContext& ui, const ViewFrame& view, NodeKey node) override;
  bool is_command_available(const ViewFrame& view, NodeKey node, std::string_view id) override;
  bool run_command(ui::UiContext& ui, const ViewFrame& view, NodeKey node, std::string_view id) override;
  using AppHost::node_context_menu;
  void node_context_menu(ui::UiContext& ui, const ViewFrame& view, NodeKey node) override;
  void hashing_only_submenu(ui::UiContext& ui, const ViewFrame& view, NodeKey node) override;
  void open_path(const std::string& path) override;
  void focus_node_if_loaded(ui::UiContext& ui, NodeId node, uint16_t slot) override;
  // The DriveListWorker's last list (its listing started when due).
  std::shared_ptr<const std::vector<DriveInfo>> drives() override;

  // The first registered item command with this id (byte for byte), or null.
  ui::NodeCommand* find_command(std::string_view id) const;

 private:
  RenderContext& app_;
};

}  // namespace qv
