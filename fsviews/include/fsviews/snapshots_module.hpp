#pragma once
// Scan, load, save and export commands and the auto-save choices.
// Module id "snapshots".

#include "app/builder.hpp"

namespace qv {

class SnapshotsModule final : public AppModule {
 public:
  std::string_view name() const override { return "snapshots"; }
  void register_module(AppBuilder& builder) override;
};

}  // namespace qv
