#pragma once
// The tasks panel and the task log window.
// Module id "tasks_panel".

#include "app/builder.hpp"

namespace qv {

class TasksPanelModule final : public AppModule {
 public:
  std::string_view name() const override { return "tasks_panel"; }
  void register_module(AppBuilder& builder) override;
};

}  // namespace qv
