#pragma once
// The ring chart view.
// Module id "ring_chart".

#include "app/builder.hpp"

namespace qv {

class RingChartModule final : public AppModule {
 public:
  std::string_view name() const override { return "ring_chart"; }
  void register_module(AppBuilder& builder) override;
};

}  // namespace qv
