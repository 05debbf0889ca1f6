#pragma once
// Developer tools.
// Module id "developer".

#include "app/builder.hpp"

namespace qv {

class DeveloperModule final : public AppModule {
 public:
  std::string_view name() const override { return "developer"; }
  void register_module(AppBuilder& builder) override;
};

}  // namespace qv
