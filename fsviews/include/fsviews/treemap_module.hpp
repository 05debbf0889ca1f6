#pragma once
// The treemap view.
// Module id "treemap".

#include "app/builder.hpp"

namespace qv {

class TreemapModule final : public AppModule {
 public:
  std::string_view name() const override { return "treemap"; }
  void register_module(AppBuilder& builder) override;
};

}  // namespace qv
