/*
 * Checks the archive filter helpers, what the module registers, and the password window from
 * request to answer. In the window test a request goes into the shared archive secrets, the intake
 * turns it into an entry of ArchivePasswordState, and the drawn frames show that entry as a field
 * with buttons. Keys and text are followed by further frames before the state is read, because the
 * window reacts while it is being drawn. Accessibility records are how the test sees which widgets
 * exist.
 */
#include "fsviews/archive_module.hpp"

#include <gtest/gtest.h>

#include "app_fs/jobs/archive_passwords.hpp"
#include "app_fs/session/shared_resources.hpp"
#include "l10n/ui_language.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv {
namespace {

using ui::Key;

// The lists are compared as a whole, so order counts as well as content: "sq" stands before "sq2"
// and "tbz" before "tbz2".
TEST(ArchiveFilter, TheTwentySevenPatternsSortedOnce) {
  const std::vector<std::string> expected{"7z",  "ace", "arc", "arj",  "bz2", "gz",  "ha",  "hyp", "ice",
                                          "j",   "lha", "lzh", "pi9",  "qqq", "rar", "sq",  "sq2", "sqz",
                                          "tar", "tbz", "tbz2", "tgz", "uc2", "ue2", "z",   "zip", "zoo"};
  EXPECT_EQ(archive_filter_patterns(), expected);
}

// A letter turns into a bracket with both cases and a digit stays bare, so "bz2" gives two
// brackets followed by a plain 2.
TEST(ArchiveFilter, GlobsMatchEitherCase) {
  EXPECT_EQ(case_insensitive_glob("zip"), "*.[zZ][iI][pP]");
  EXPECT_EQ(case_insensitive_glob("7z"), "*.7[zZ]");
  EXPECT_EQ(case_insensitive_glob("bz2"), "*.[bB][zZ]2");
}

TEST(ArchiveModule, RegistersItsCommandWindowAndHook) {
  AppBuilder builder;
  ArchiveModule().register_module(builder);
  ASSERT_EQ(builder.commands.commands().size(), 1u);
  const ui::Command& command = *builder.commands.commands()[0];
  EXPECT_EQ(command.id(), "start_archive_scan");
  EXPECT_EQ(ui::format_shortcuts(command.default_shortcuts()), "Ctrl+O");
  ASSERT_EQ(builder.named_windows.size(), 1u);
  EXPECT_EQ(builder.named_windows[0].name, "archive_passwords");
}

struct PasswordWindow {
  ui::testing::HeadlessUi h;
  RenderContext app;

  PasswordWindow() {
    l10n::set_ui_language("en-US");
    h.ui().a11y().set_recording(true);
  }
  // The request has to come before the intake, which picks up what is waiting in the secrets.
  void arrive(const std::string& path) {
    archive_secrets(app.state)->request_password(path);
    pending_password_intake(app);
  }
  void frames(int n = 3) {
    for (int i = 0; i < n; ++i) h.frame([this](ui::UiContext& ui) { draw_archive_passwords_window(app, ui); });
  }
  ArchivePasswordState& state() { return app.state.get_or_create<ArchivePasswordState>(); }
  const ui::WidgetRecord* record(std::string_view label) { return h.ui().a11y().find(label); }
};

TEST(ArchivePasswordWindow, FocusEnterAndEscape) {
  PasswordWindow w;
  w.frames();
  EXPECT_FALSE(w.record("Apply")) << "no window without entries";
  w.arrive("/nowhere/a.zip");
  w.arrive("/nowhere/b.zip");
  w.frames();
  ASSERT_TRUE(w.record("Apply"));
  EXPECT_FALSE(w.record("Apply")->state.enabled) << "disabled while the field is empty";
  w.h.key(Key::Enter);
  w.frames(2);
  EXPECT_EQ(w.state().entries.size(), 2u) << "Enter in an empty field does nothing";

  // The flag is acted on when the field is drawn, so frames must pass before text can reach it.
  w.state().entries[0]->request_focus = true;  // Enter gave the focus up
  w.frames(2);
  w.h.text("secret");
  w.frames(2);
  ASSERT_EQ(w.state().entries.size(), 2u);
  EXPECT_EQ(w.state().entries[0]->password, "secret") << "the first field took the focus";
  EXPECT_TRUE(w.record("Apply")->state.enabled);
  // The typed password must not show up in the label of any widget announced to accessibility
  // tools.
  for (const ui::WidgetRecord& r : w.h.ui().a11y().records()) EXPECT_EQ(r.label.find("secret"), std::string::npos);
  w.h.key(Key::Enter);
  w.frames(2);
  // Applying the first entry removes it, so b.zip moves from index 1 to index 0 and is the one
  // addressed below.
  ASSERT_EQ(w.state().entries.size(), 1u);
  EXPECT_EQ(w.state().entries[0]->archive_path, "/nowhere/b.zip");
  EXPECT_EQ(archive_secrets(w.app.state)->password_for("/nowhere/a.zip"), "secret");

  // Escape in the focused field dismisses that entry only; the window goes
  // with the last one.
  w.state().entries[0]->request_focus = true;
  w.frames(2);
  w.h.text("x");
  w.frames(2);
  w.h.key(Key::Escape);
  w.frames(2);
  EXPECT_TRUE(w.state().entries.empty());
  // The "x" typed before Escape must not have been stored as a password.
  EXPECT_FALSE(archive_secrets(w.app.state)->password_for("/nowhere/b.zip"));
  w.frames(2);
  EXPECT_FALSE(w.record("Dismiss"));
}

}  // namespace
}  // namespace qv
