#pragma once
// The duplicates view.
// Module id "duplicates".

#include "app/builder.hpp"

namespace qv {

class DuplicatesModule final : public AppModule {
 public:
  std::string_view name() const override { return "duplicates"; }
  void register_module(AppBuilder& builder) override;
};

}  // namespace qv
