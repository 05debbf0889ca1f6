// The auto-save choices: what the snapshots module registers, how each
// choice reads and sets the live policies, and that a choice survives a
// restart through the preferences.
#include "fsviews/auto_save_command.hpp"

#include <gtest/gtest.h>

#include "app/prefs/stored_preferences.hpp"
#include "fsviews/snapshots_module.hpp"
#include "l10n/ui_language.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv {
namespace {

struct Choice {
  const char* id;
  const char* label;
  AutoSave after_run;  // the policies after running it over the `start` ones below
};

// A start where every policy differs from every choice's neighbour.
constexpr AutoSave start{AfterScan::Never, false, AfterUpdates::TenMinutes, OnClose::Ask};

// The rows stand in registration order, because the test pairs row i with command i. A row differs
// from `start` in at most one policy, and the four rows that give `start` itself are the choices
// already in force there.
const Choice choices[] = {
    {"auto_save_after_scanning_never", "Never", start},
    {"auto_save_after_scanning_removable", "Removable drives only",
     {AfterScan::Removable, false, AfterUpdates::TenMinutes, OnClose::Ask}},
    {"auto_save_after_scanning_all", "All drives", {AfterScan::All, false, AfterUpdates::TenMinutes, OnClose::Ask}},
    {"auto_save_after_hashing_never", "Never", start},
    {"auto_save_after_hashing_always", "Always", {AfterScan::Never, true, AfterUpdates::TenMinutes, OnClose::Ask}},
    {"auto_save_after_updates_never", "Never", {AfterScan::Never, false, AfterUpdates::Never, OnClose::Ask}},
    {"auto_save_after_updates_one_minute", "1 minute",
     {AfterScan::Never, false, AfterUpdates::OneMinute, OnClose::Ask}},
    {"auto_save_after_updates_ten_minutes", "10 minutes", start},
    {"auto_save_on_close_never", "Never", {AfterScan::Never, false, AfterUpdates::TenMinutes, OnClose::Never}},
    {"auto_save_on_close_ask", "Ask", start},
    {"auto_save_on_close_always", "Always", {AfterScan::Never, false, AfterUpdates::TenMinutes, OnClose::Always}},
};

// Registers the real module into a builder for each test, so the commands under test are the ones
// the application would get, with the ids and order of the module.
class AutoSaveCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    l10n::set_ui_language("en-US");
    SnapshotsModule().register_module(builder);
  }
  // Ids of the commands checked under `policies`.
  std::vector<std::string> checked_ids(const AutoSave& policies) {
    // A new context for each call keeps the policies of one call out of the next. The ids come out
    // in registration order, which lets the callers compare whole vectors. A command without a
    // check state answers nullopt, which is not equal to true, so it is passed over.
    RenderContext context;
    context.auto_save = policies;
    std::vector<std::string> ids;
    for (const auto& c : builder.commands.commands())
      if (c->checked(context) == true) ids.emplace_back(c->id());
    return ids;
  }
  AppBuilder builder;
  ui::testing::HeadlessUi h;
};

TEST_F(AutoSaveCommands, RegisteredInMenuOrderAsRadioChoicesThatSetTheirPolicy) {
  // After the six snapshot commands of the module.
  ASSERT_GE(builder.commands.commands().size(), 6u);
  // subspan needs at least six elements to skip, which is why the size is asserted first. A new
  // snapshot command in the module would shift this offset.
  const auto commands = builder.commands.commands().subspan(6);
  ASSERT_EQ(commands.size(), std::size(choices));
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const ui::Command& c = *commands[i];
    const Choice& want = choices[i];
    SCOPED_TRACE(want.id);
    EXPECT_EQ(c.id(), want.id);
    EXPECT_EQ(c.label(), want.label);
    EXPECT_TRUE(c.is_exclusive());
    EXPECT_FALSE(c.icon().has_value());
    EXPECT_EQ(c.description(), "");
    EXPECT_TRUE(c.default_shortcuts().empty());

    // Each choice starts from `start` again, so the effect of one run cannot hide or add to that
    // of the next.
    RenderContext context;
    context.auto_save = start;
    EXPECT_FALSE(c.disabled_reason(context).has_value());
    // value() throws on an empty optional, so a choice that gives no check state fails here
    // instead of counting as unchecked.
    const bool was_checked = c.checked(context).value();
    // For example, "Ask" on close leaves `start` as it is and so is checked beforehand, while
    // "Always" on close changes one policy and so is not.
    EXPECT_EQ(was_checked, want.after_run == start) << "checked exactly when running changes nothing";
    EXPECT_TRUE(commands[i]->run(context, h.ui()));
    // The whole AutoSave is compared, so a choice that also touched a policy of another group
    // would fail.
    EXPECT_EQ(context.auto_save, want.after_run);
    EXPECT_EQ(c.checked(context), std::optional<bool>(true));
  }
}

// Two sets of policies that differ in all four fields each give four ids, one per group. A second
// checked choice in a group, or none, would change the length of the list.
TEST_F(AutoSaveCommands, OneChoiceIsCheckedInEachGroup) {
  EXPECT_EQ(checked_ids(start),
            (std::vector<std::string>{"auto_save_after_scanning_never", "auto_save_after_hashing_never",
                                      "auto_save_after_updates_ten_minutes", "auto_save_on_close_ask"}));
  EXPECT_EQ(checked_ids(AutoSave{AfterScan::All, true, AfterUpdates::Never, OnClose::Always}),
            (std::vector<std::string>{"auto_save_after_scanning_all", "auto_save_after_hashing_always",
                                      "auto_save_after_updates_never", "auto_save_on_close_always"}));
}

// The two contexts share nothing but the serialized text, so a choice found checked in `after`
// must have gone through the preferences. The sequence is run, collect, write to text, read back,
// apply.
TEST_F(AutoSaveCommands, AChoiceIsStillCheckedAfterARestart) {
  RenderContext before;
  ASSERT_TRUE(builder.commands.find("auto_save_after_scanning_removable")->run(before, h.ui()));
  ASSERT_TRUE(builder.commands.find("auto_save_on_close_always")->run(before, h.ui()));
  auto text = current_app_prefs(before).to_text();
  ASSERT_TRUE(text.has_value());
  auto read = PersistedAppPrefs::deserialize(*text);
  ASSERT_TRUE(read.has_value());
  RenderContext after;
  apply_app_prefs(*read, after);
  EXPECT_EQ(builder.commands.find("auto_save_after_scanning_removable")->checked(after), std::optional<bool>(true));
  // The neighbour in the same group has to be unchecked too, or the restored group would show two
  // choices at once.
  EXPECT_EQ(builder.commands.find("auto_save_after_scanning_never")->checked(after), std::optional<bool>(false));
  EXPECT_EQ(builder.commands.find("auto_save_on_close_always")->checked(after), std::optional<bool>(true));
}

// The value 3 is binary 11, whose lowest bit is 1, hence "always"; 2 is binary 10, whose lowest
// bit is 0, hence "never". The other settings abort with a message instead of masking.
// EXPECT_DEATH runs its statement in a child process, so the abort does not end the test run.
TEST(AutoSaveValue, AfterHashingKeepsOnlyTheLowestBitAndOtherPoliciesRefuseUnknownValues) {
  EXPECT_EQ(AutoSaveCommand(AutoSaveSetting::AfterHashing, 3).id(), "auto_save_after_hashing_always");
  EXPECT_EQ(AutoSaveCommand(AutoSaveSetting::AfterHashing, 2).id(), "auto_save_after_hashing_never");
  AutoSave policies;
  EXPECT_DEATH(set_auto_save_value(policies, AutoSaveSetting::OnClose, 3), "auto-save value out of range");
  EXPECT_DEATH(AutoSaveCommand(AutoSaveSetting::AfterScanning, 7), "auto-save value out of range");
}

}  // namespace
}  // namespace qv
