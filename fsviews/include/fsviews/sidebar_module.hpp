#pragma once
// The locations sidebar: the command toggle_sidebar, the command group
// "sidebar_actions", the per-frame hook and the side panel "drives_panel".
// Module id "snapshot_sidebar".

#include "app/builder.hpp"

namespace qv {

class SidebarModule final : public AppModule {
 public:
  std::string_view name() const override { return "snapshot_sidebar"; }
  void register_module(AppBuilder& builder) override;
  // Resolves the commands of "sidebar_actions" (registration order; ids no
  // module registered are left out) and starts the first listings.
  void on_start(RenderContext& app, AppBuilder& builder) override;
};

}  // namespace qv
