#pragma once
// The locations sidebar.
// Module id "snapshot_sidebar".

#include "app/builder.hpp"

namespace qv {

class SidebarModule final : public AppModule {
 public:
  std::string_view name() const override { return "snapshot_sidebar"; }
  void register_module(AppBuilder& builder) override;
};

}  // namespace qv
