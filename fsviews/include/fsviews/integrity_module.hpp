#pragma once
// Integrity baseline commands and window.
// Module id "integrity".

#include "app/builder.hpp"

namespace qv {

class IntegrityModule final : public AppModule {
 public:
  std::string_view name() const override { return "integrity"; }
  void register_module(AppBuilder& builder) override;
};

}  // namespace qv
