#pragma once
// The toolbar: its commands and the top-bar entry "toolbar" (drawn in the title bar).
// Module id "toolbar".

#include "app/builder.hpp"

namespace qv {

class ToolbarModule final : public AppModule {
 public:
  std::string_view name() const override { return "toolbar"; }
  void register_module(AppBuilder& builder) override;
};

}  // namespace qv
