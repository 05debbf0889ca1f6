/*
 * Turns the auto-save policies into commands, one for each choice of a setting. A command holds
 * just a setting and a value code; the policy itself lives in the context's AutoSave, which
 * checked() reads and run() writes through the two conversion functions. The codes are the numeric
 * values of the policy enums and also index the id and label tables, so enums and tables must keep
 * the same order.
 */
#include "fsviews/auto_save_command.hpp"

#include <array>

#include "app_fs/render_context.hpp"
#include "fsutils/error.hpp"
#include "l10n/messages.hpp"

namespace qv {
namespace {

// Ids by setting code, indexed by value code.
constexpr std::array<std::array<std::string_view, 3>, 4> kIds = {{
    {"auto_save_after_scanning_never", "auto_save_after_scanning_removable", "auto_save_after_scanning_all"},
    {"auto_save_after_hashing_never", "auto_save_after_hashing_always", ""},
    {"auto_save_after_updates_never", "auto_save_after_updates_one_minute", "auto_save_after_updates_ten_minutes"},
    {"auto_save_on_close_never", "auto_save_on_close_ask", "auto_save_on_close_always"},
}};

// Labels of value codes 1 and 2, by setting code.
constexpr std::array<std::array<std::string_view, 2>, 4> kLabels = {{
    {"autosave-removable", "autosave-all-drives"},
    {"autosave-always", "autosave-always"},
    {"autosave-one-minute", "autosave-ten-minutes"},
    {"autosave-ask", "autosave-always"},
}};

// Hashing is a plain on or off. all() relies on this bound to build no third hashing command.
uint8_t choice_count(AutoSaveSetting setting) { return setting == AutoSaveSetting::AfterHashing ? 2 : 3; }

// For hashing only the lowest bit counts, so 2 becomes 0 and 3 becomes 1. For the other settings a
// value of 3 or more is fatal.
uint8_t checked_value(AutoSaveSetting setting, uint8_t value) {
  if (setting == AutoSaveSetting::AfterHashing) return value & 1;
  if (value >= choice_count(setting)) fatal("auto-save value out of range");
  return value;
}

}  // namespace

uint8_t auto_save_value(const AutoSave& policies, AutoSaveSetting setting) {
  switch (setting) {
    case AutoSaveSetting::AfterScanning:
      return static_cast<uint8_t>(policies.after_scanning);
    case AutoSaveSetting::AfterHashing:
      return policies.after_hashing ? 1 : 0;
    case AutoSaveSetting::AfterUpdates:
      return static_cast<uint8_t>(policies.after_updates);
    case AutoSaveSetting::OnClose:
      return static_cast<uint8_t>(policies.on_close);
  }
  fatal("unknown auto-save setting");
}

void set_auto_save_value(AutoSave& policies, AutoSaveSetting setting, uint8_t value) {
  // Checked before the switch, so an out-of-range code is never cast to a policy enum.
  value = checked_value(setting, value);
  switch (setting) {
    case AutoSaveSetting::AfterScanning:
      policies.after_scanning = static_cast<AfterScan>(value);
      return;
    case AutoSaveSetting::AfterHashing:
      policies.after_hashing = value == 1;
      return;
    case AutoSaveSetting::AfterUpdates:
      policies.after_updates = static_cast<AfterUpdates>(value);
      return;
    case AutoSaveSetting::OnClose:
      policies.on_close = static_cast<OnClose>(value);
      return;
  }
  fatal("unknown auto-save setting");
}

// The value is checked once here, which lets id() and label() index the tables without a test of
// their own.
AutoSaveCommand::AutoSaveCommand(AutoSaveSetting setting, uint8_t value)
    : setting_(setting), value_(checked_value(setting, value)) {}

std::string_view AutoSaveCommand::id() const { return kIds[static_cast<uint8_t>(setting_)][value_]; }

std::string AutoSaveCommand::label() const {
  if (value_ == 0) return l10n::tr("autosave-never");
  // Value 0 has no table entry, hence the minus one: value 2 reads entry 1 of its row.
  return l10n::tr(kLabels[static_cast<uint8_t>(setting_)][value_ - 1]);
}

// Worked out from the policies on each call, so choosing one value unchecks its siblings without
// the commands knowing of each other.
std::optional<bool> AutoSaveCommand::checked(const RenderContext& context) const {
  return auto_save_value(context.auto_save, setting_) == value_;
}

bool AutoSaveCommand::run(RenderContext& context, ui::UiContext&) {
  set_auto_save_value(context.auto_save, setting_, value_);
  return true;
}

// Gives 3 + 2 + 3 + 3 = 11 commands, grouped by setting with values ascending. The cast needs the
// setting codes to run from 0 to 3 without a gap.
std::vector<std::unique_ptr<ui::Command>> AutoSaveCommand::all() {
  std::vector<std::unique_ptr<ui::Command>> commands;
  for (uint8_t setting = 0; setting < 4; ++setting) {
    const auto s = static_cast<AutoSaveSetting>(setting);
    for (uint8_t value = 0; value < choice_count(s); ++value)
      commands.push_back(std::make_unique<AutoSaveCommand>(s, value));
  }
  return commands;
}

}  // namespace qv
