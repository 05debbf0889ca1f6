#pragma once
// The tree and list views and the per-frame view transition step.
// Module id "tree_view".

#include "app/builder.hpp"

namespace qv {

class TreeViewModule final : public AppModule {
 public:
  std::string_view name() const override { return "tree_view"; }
  void register_module(AppBuilder& builder) override;
};

}  // namespace qv
