#pragma once
// Content hashing commands, item commands and scheduling.
// Module id "content".

#include "app/builder.hpp"

namespace qv {

class ContentModule final : public AppModule {
 public:
  std::string_view name() const override { return "content"; }
  void register_module(AppBuilder& builder) override;
};

}  // namespace qv
