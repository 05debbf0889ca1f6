#pragma once
// Archive scans, extraction and archive passwords.
// Module id "archive".

#include "app/builder.hpp"

namespace qv {

class ArchiveModule final : public AppModule {
 public:
  std::string_view name() const override { return "archive"; }
  void register_module(AppBuilder& builder) override;
};

}  // namespace qv
