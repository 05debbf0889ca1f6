#pragma once
// The grouping panel (extensions and categories).
// Module id "grouping_panel".

#include "app/builder.hpp"

namespace qv {

class GroupingPanelModule final : public AppModule {
 public:
  std::string_view name() const override { return "grouping_panel"; }
  void register_module(AppBuilder& builder) override;
};

}  // namespace qv
