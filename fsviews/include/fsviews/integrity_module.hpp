#pragma once
// Integrity baseline commands and window.
// Module id "integrity": the commands "create_content_baseline",
// "verify_content_baseline" and "show_content_integrity" (in that order),
// the step that keeps the store's results loaded (end of every logic step)
// and the integrity window.

#include <memory>
#include <optional>

#include "app/builder.hpp"
#include "app_fs/integrity_work/integrity_commands.hpp"
#include "uiutils/command.hpp"

namespace qv {

class IntegrityModule final : public AppModule {
 public:
  std::string_view name() const override { return "integrity"; }
  void register_module(AppBuilder& builder) override;
};

// One of the three commands.
std::unique_ptr<ui::Command> integrity_command(IntegrityAction action);

// A command's availability as menus and buttons show it: none when it may
// run; disabled with an empty text; or "integrity-unavailable-action".
std::optional<ui::DisabledReason> integrity_disabled_reason(const RenderContext& app, IntegrityAction action);

}  // namespace qv
