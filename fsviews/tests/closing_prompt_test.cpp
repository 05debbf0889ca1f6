// The "save_snapshots_on_close" prompt and the saving panel in HeadlessUi
// frames, and close_snapshot while the prompt is open.
#include <gtest/gtest.h>

#include "app_fs/closing/snapshot_unload.hpp"
#include "app_fs/session/edited_snapshots.hpp"
#include "fsviews/edited_snapshots.hpp"
#include "l10n/ui_language.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv {
namespace {

using ui::Key;

// Starts with the question already open, as if closing had just been requested. Recording is
// switched on because the tests find the buttons, their focus and their rectangles through the
// accessibility records.
struct PromptFixture {
  ui::testing::HeadlessUi h;
  RenderContext app;

  PromptFixture() {
    l10n::set_ui_language("en-US");
    h.ui().a11y().set_recording(true);
    ask();
  }
  // Both fields are needed: the state makes the prompt appear, and the flag makes Save take the
  // focus, which the prompt clears once it has done so.
  void ask() {
    EditedSnapshots& e = app.state.get_or_create<EditedSnapshots>();
    e.close_state = CloseState::Asking;
    e.focus_save_button = true;
  }
  CloseState state() { return app.state.get_or_create<EditedSnapshots>().close_state; }
  void frame() {
    h.frame([this](ui::UiContext& ui) { unsaved_snapshots_prompt(app, ui); });
  }
  void frames(int n = 3) {
    for (int i = 0; i < n; ++i) frame();
  }
  const ui::WidgetRecord* button(std::string_view label) { return h.ui().a11y().find(label); }
};

TEST(ClosingPrompt, OpensWithSaveFocused) {
  PromptFixture f;
  f.frames();
  const ui::WidgetRecord* save = f.button("Save");
  ASSERT_TRUE(save);
  EXPECT_TRUE(save->state.focused);
  // The label has a typographic apostrophe, and a lookup with a straight one would not match it.
  ASSERT_TRUE(f.button("Don’t Save"));
  ASSERT_TRUE(f.button("Cancel"));
  // The left edges give the order Don’t Save, Cancel, Save.
  EXPECT_LT(f.button("Don’t Save")->rect.x0, f.button("Cancel")->rect.x0);
  EXPECT_LT(f.button("Cancel")->rect.x0, save->rect.x0) << "Save is rightmost";
  EXPECT_GE(save->rect.x1 - save->rect.x0, 100);
  EXPECT_GE(save->rect.y1 - save->rect.y0, 32);
  EXPECT_FALSE(f.app.state.get_or_create<EditedSnapshots>().focus_save_button) << "consumed";
  EXPECT_EQ(f.state(), CloseState::Asking);
}

TEST(ClosingPrompt, KeysChooseAndDismiss) {
  struct Case {
    Key key;
    ui::Modifiers mods;
    CloseState after;
  };
  // Letters are tried both bare and with Alt, and both forms must lead to the same state.
  ui::Modifiers alt;
  alt.alt = true;
  const Case cases[] = {
      {Key::Enter, {}, CloseState::SaveThenClose},    // Save has the focus
      {Key::S, {}, CloseState::SaveThenClose},        {Key::S, alt, CloseState::SaveThenClose},
      {Key::N, {}, CloseState::DiscardThenClose},     {Key::N, alt, CloseState::DiscardThenClose},
      {Key::Escape, {}, CloseState::Idle},            {Key::Q, {}, CloseState::Asking},
  };
  for (const Case& c : cases) {
    // Each case needs its own fixture, since a key that chooses or dismisses ends the Asking state
    // that the next case starts from.
    PromptFixture f;
    // The prompt must have been drawn and have focused Save before the key arrives, or Enter would
    // have no button to press.
    f.frames();
    f.h.key(c.key, c.mods);
    f.frames(2);
    EXPECT_EQ(f.state(), c.after) << static_cast<int>(c.key);
  }
}

// A click in the middle of Cancel and one at (2, 2), near the window's corner and away from the
// prompt, must both lead back to Idle.
TEST(ClosingPrompt, ClicksOnCancelAndOutside) {
  for (bool outside : {false, true}) {
    PromptFixture f;
    f.frames();
    const ui::WidgetRecord* cancel = f.button("Cancel");
    ASSERT_TRUE(cancel);
    if (outside)
      f.h.click(2, 2);
    else
      f.h.click((cancel->rect.x0 + cancel->rect.x1) / 2, (cancel->rect.y0 + cancel->rect.y1) / 2);
    f.frames(2);
    EXPECT_EQ(f.state(), CloseState::Idle) << outside;
  }
}

// The state is changed before the first frame, so the question itself is never drawn. Escape,
// which dismisses the question, must not interrupt a save under way.
TEST(ClosingPrompt, SavingPanelHasNoButtonsAndStays) {
  PromptFixture f;
  f.app.state.get_or_create<EditedSnapshots>().close_state = CloseState::SaveThenClose;
  f.frames();
  EXPECT_FALSE(f.button("Save"));
  EXPECT_FALSE(f.button("Cancel"));
  f.h.key(Key::Escape);
  f.frames(2);
  EXPECT_EQ(f.state(), CloseState::SaveThenClose);
}

// No frame is drawn here: the refusal depends on the state alone. The snapshot is inserted so that
// there is something to close, and it must survive with the question still open.
TEST(ClosingPrompt, CloseSnapshotWhileAskingIsBusy) {
  PromptFixture f;
  f.app.session.snapshots.emplace();
  f.app.session.snapshots->insert({0, SnapshotHandle::make("/r"), "/s/a.fssz", true});
  close_all_snapshots(f.app);
  EXPECT_EQ(f.app.status_error, "Busy");
  EXPECT_TRUE(f.app.has_snapshot());
  EXPECT_EQ(f.state(), CloseState::Asking);
}

}  // namespace
}  // namespace qv
