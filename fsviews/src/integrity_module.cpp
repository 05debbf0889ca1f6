/*
 * Wraps the create, verify and show actions as commands and registers them together with the
 * loader hook and the integrity window. integrity_disabled_reason decides for the commands here
 * and for the window's buttons alike, so both are enabled at the same times.
 */
#include "fsviews/integrity_module.hpp"

#include "app_command.hpp"
#include "app_fs/integrity_work/integrity_commands.hpp"
#include "fsviews/integrity/integrity_window.hpp"

namespace qv {
namespace {

// Indexed, like command_labels, by the numeric value of IntegrityAction: the entries of both
// arrays must stay in the enum's order.
constexpr std::string_view command_ids[] = {"create_content_baseline", "verify_content_baseline",
                                            "show_content_integrity"};
constexpr std::string_view command_labels[] = {"integrity-create", "integrity-verify", "integrity-show"};

class IntegrityCommand final : public AppCommand {
 public:
  explicit IntegrityCommand(IntegrityAction action)
      : AppCommand(command_ids[static_cast<size_t>(action)], command_labels[static_cast<size_t>(action)], "",
                   std::nullopt),
        action_(action) {}
  std::string description() const override { return {}; }
  std::optional<ui::DisabledReason> disabled_reason(const RenderContext& app) const override {
    return integrity_disabled_reason(app, action_);
  }
  bool run(RenderContext& app, ui::UiContext&) override { return run_integrity_action(app, action_); }

 private:
  IntegrityAction action_;
};

}  // namespace

// Turns the availability into a command's state: no value means enabled, an empty reason disables
// without an explanation, and `unavailable` adds a text.
std::optional<ui::DisabledReason> integrity_disabled_reason(const RenderContext& app, IntegrityAction action) {
  switch (integrity_availability(app, action)) {
    case IntegrityAvailability::enabled:
      return std::nullopt;
    case IntegrityAvailability::disabled:
      return ui::DisabledReason{};
    case IntegrityAvailability::unavailable:
      return because("integrity-unavailable-action");
  }
  // Reached only by a value that no case names; it counts as disabled.
  return ui::DisabledReason{};
}

std::unique_ptr<ui::Command> integrity_command(IntegrityAction action) {
  return std::make_unique<IntegrityCommand>(action);
}

void IntegrityModule::register_module(AppBuilder& builder) {
  for (IntegrityAction action : {IntegrityAction::create, IntegrityAction::verify, IntegrityAction::show})
    builder.add_command(integrity_command(action));
  builder.add_window([](RenderContext& app, ui::UiContext&) { integrity_loader_hook(app); });
  // Called with the command registry too, which the window does not use.
  builder.add_named_window("integrity", [](RenderContext& app, ui::UiContext& ui, const ui::CommandRegistry&) {
    draw_integrity_window(app, ui);
  });
}

}  // namespace qv
