#pragma once
// The radio commands that set the four auto-save policies of the
// RenderContext (`RenderContext::auto_save`): one command per choice, its
// state a setting code and a value code. The preferences carry the policies
// across runs; these commands are the only code that changes them.
//
// Interface thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app_fs/render_ctx/view_settings.hpp"
#include "uiutils/command.hpp"

namespace qv {

// Setting codes. Stored as part of a command's state: never renumber.
enum class AutoSaveSetting : uint8_t { AfterScanning = 0, AfterHashing = 1, AfterUpdates = 2, OnClose = 3 };

// The value code of one policy: the variant number of its enumeration, or
// 0/1 for after_hashing.
uint8_t auto_save_value(const AutoSave& policies, AutoSaveSetting setting);

// Stores `value` into one policy. after_hashing keeps only the lowest bit;
// a value beyond the enumeration of another policy stops the program
// ("auto-save value out of range").
void set_auto_save_value(AutoSave& policies, AutoSaveSetting setting, uint8_t value);

class AutoSaveCommand final : public ui::Command {
 public:
  // A value beyond the setting's choices stops the program
  // ("auto-save value out of range").
  AutoSaveCommand(AutoSaveSetting setting, uint8_t value);

  // Id and label follow from the state alone ("auto_save_on_close_ask",
  // "autosave-ask").
  std::string_view id() const override;
  std::string label() const override;
  // Checked exactly when the live policy holds this command's value.
  std::optional<bool> checked(const RenderContext& context) const override;
  bool is_exclusive() const override { return true; }
  // Stores the value into the live policy; always runs.
  bool run(RenderContext& context, ui::UiContext& ui) override;

  AutoSaveSetting setting() const { return setting_; }
  uint8_t value() const { return value_; }

  // The eleven choices in menu order: after scanning Never, Removable, All;
  // after hashing Never, Always; after updates Never, 1 minute, 10 minutes;
  // on close Never, Ask, Always.
  static std::vector<std::unique_ptr<ui::Command>> all();

 private:
  AutoSaveSetting setting_;
  uint8_t value_;
};

}  // namespace qv
