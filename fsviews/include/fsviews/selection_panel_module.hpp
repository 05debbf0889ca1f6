#pragma once
// The selection panel.
// Module id "selection_panel".

#include "app/builder.hpp"

namespace qv {

class SelectionPanelModule final : public AppModule {
 public:
  std::string_view name() const override { return "selection_panel"; }
  void register_module(AppBuilder& builder) override;
};

}  // namespace qv
