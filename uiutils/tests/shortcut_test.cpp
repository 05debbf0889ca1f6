/*
 * Checks keyboard shortcuts from matching one chord against held modifiers, through consuming
 * presses from the frame's input, to replacing defaults by name and writing chords as text. No
 * frame is drawn: the tests put key events straight into the UiContext input. effective_shortcuts
 * picks the list in force for a name, and the same list then goes to consume_shortcuts and
 * format_shortcuts, so what is shown and what is obeyed agree.
 */
#include "uiutils/shortcut.hpp"

#include <gtest/gtest.h>

#include "uiutils/imgui_ext/font_set.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/testing/recording_viewport.hpp"

namespace qv::ui {
namespace {

// Members are built in the order declared, so fonts, viewport and clock must stand before ui,
// which is built from them. The clock lambda holds this, so a Ui must stay where it was made.
struct Ui {
  FontSet fonts;
  testing::RecordingViewport viewport;
  testing::FakeClock clock;
  UiContext ui{[this] { return clock.now; }, nullptr, fonts, viewport};

  void press(Key key, Modifiers mods = {}) { ui.input().add_key(KeyEvent{key, true, false, mods}); }
};

// Takes Ctrl first, as most cases need it, while Modifiers itself starts with alt.
Modifiers mods(bool ctrl, bool shift = false, bool alt = false) { return Modifiers{alt, ctrl, shift, false}; }

TEST(ShortcutMatching, FollowsTheLinuxRules) {
  const Shortcut cmd_p = Shortcut::cmd(Key::P);
  // In this form the first three flags are Alt, Ctrl and Shift and the fifth is Command, which a
  // held Ctrl satisfies.
  const Shortcut shift_cmd_p{0, 0, 1, 0, 1, Key::P};
  const Shortcut escape{0, 0, 0, 0, 0, Key::Escape};
  const Shortcut alt_f4{1, 0, 0, 0, 0, Key::F4};
  const Shortcut ctrl_cmd_s{0, 1, 0, 0, 1, Key::S};
  struct Case {
    Shortcut s;
    Key key;
    Modifiers held;
    bool matches;
  };
  // A modifier asked for must be held. Of those not asked for, Shift and Alt are tolerated, but
  // Ctrl prevents the match.
  const Case cases[] = {
      {shift_cmd_p, Key::P, mods(true, true), true},
      {shift_cmd_p, Key::P, mods(true), false},  // Shift asked for, not held
      {cmd_p, Key::P, mods(true, true), true},    // an extra Shift does not prevent it
      {cmd_p, Key::P, mods(false), false},
      {cmd_p, Key::O, mods(true), false},
      {escape, Key::Escape, mods(false), true},
      {escape, Key::Escape, mods(true), false},  // no Ctrl asked: Ctrl held prevents it
      {escape, Key::Escape, mods(false, true, true), true},
      {alt_f4, Key::F4, mods(false, false, true), true},
      {alt_f4, Key::F4, mods(false), false},
      {ctrl_cmd_s, Key::S, mods(true), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shortcut_matches(c.s, c.key, c.held.alt, c.held.ctrl, c.held.shift), c.matches)
        << static_cast<int>(c.key) << " ctrl=" << c.held.ctrl << " shift=" << c.held.shift;
}

TEST(ConsumeShortcuts, TakesEveryPressOfTheFirstMatchingChordOnly) {
  Ui t;
  t.press(Key::Q, mods(true));
  t.press(Key::Q, mods(true));
  t.press(Key::W, mods(true));
  const Shortcut list[] = {Shortcut::cmd(Key::Q), Shortcut::cmd(Key::W)};
  EXPECT_TRUE(consume_shortcuts(t.ui, list));
  auto keys = t.ui.input().keys();
  EXPECT_TRUE(keys[0].consumed);
  EXPECT_TRUE(keys[1].consumed);
  EXPECT_FALSE(keys[2].consumed) << "the walk stops at the first shortcut that matched";
  // With both Q presses consumed, the walk passes Ctrl+Q and takes the W press; the third call
  // then finds nothing.
  EXPECT_TRUE(consume_shortcuts(t.ui, list));
  EXPECT_FALSE(consume_shortcuts(t.ui, list)) << "consumed presses are gone for the rest of the frame";
  EXPECT_FALSE(consume_shortcuts(t.ui, {}));
}

TEST(ConsumeShortcuts, ReleasesAndRepeatsAreTold) {
  Ui t;
  t.ui.input().add_key(KeyEvent{Key::Q, false, false, mods(true)});
  const Shortcut quit[] = {Shortcut::cmd(Key::Q)};
  EXPECT_FALSE(consume_shortcuts(t.ui, quit)) << "a release is no press";
  // The release is still in the input, so the repeat alone makes this call succeed.
  t.ui.input().add_key(KeyEvent{Key::Q, true, true, mods(true)});
  EXPECT_TRUE(consume_shortcuts(t.ui, quit)) << "an automatic repeat is a press";
}

TEST(EffectiveShortcuts, OverridesReplaceDefaultsWholeAndAnEmptyListRemovesThem) {
  Ui t;
  const Shortcut defaults[] = {Shortcut::cmd(Key::Q), Shortcut{1, 0, 0, 0, 0, Key::F4}};
  auto none = effective_shortcuts(t.ui, "quit", defaults);
  // Comparing addresses shows that the list is a view of the caller's array, which must therefore
  // outlive it.
  EXPECT_EQ(none.list.data(), defaults) << "no map: the defaults themselves";

  auto map = std::make_shared<ShortcutOverrideMap>();
  (*map)["quit"] = {};
  (*map)["open_command_palette"] = {Shortcut::cmd(Key::K)};
  publish_shortcut_overrides(t.ui, map);
  EXPECT_TRUE(effective_shortcuts(t.ui, "quit", defaults).list.empty());
  auto palette = effective_shortcuts(t.ui, "open_command_palette", defaults);
  ASSERT_EQ(palette.list.size(), 1u);
  EXPECT_EQ(palette.list[0], Shortcut::cmd(Key::K));
  // The map has no entry for this name, so both defaults stand; an entry with an empty list, as
  // for quit, would remove them.
  EXPECT_EQ(effective_shortcuts(t.ui, "focus_search", defaults).list.size(), 2u);
}

TEST(FormatShortcuts, WritesModifiersInOrderAndJoinsChords) {
  struct Case {
    std::vector<Shortcut> list;
    std::string text;
  };
  // The modifiers come out as Ctrl, Alt, Shift whatever the order of the flags, and " / "
  // separates the chords.
  const Case cases[] = {
      {{Shortcut::cmd(Key::Q), Shortcut{1, 0, 0, 0, 0, Key::F4}}, "Ctrl+Q / Alt+F4"},
      {{Shortcut{0, 0, 1, 0, 1, Key::P}}, "Ctrl+Shift+P"},
      {{Shortcut{1, 1, 1, 0, 0, Key::ArrowUp}}, "Ctrl+Alt+Shift+ArrowUp"},
      {{Shortcut{0, 1, 0, 0, 1, Key::F4}}, "Ctrl+F4"},  // Ctrl and Command name one key here
      {{Shortcut{0, 0, 0, 0, 0, Key::Escape}}, "Esc"},
      {{Shortcut::cmd(Key::Period)}, "Ctrl+Period"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(format_shortcuts(c.list), c.text);
}

TEST(EffectiveShortcuts, AnEmptyOverrideListLeavesNoShortcutAndNoText) {
  Ui t;
  const Shortcut defaults[] = {Shortcut::cmd(Key::Q), Shortcut{1, 0, 0, 0, 0, Key::F4}};
  auto map = std::make_shared<ShortcutOverrideMap>();
  (*map)["quit"] = {};
  publish_shortcut_overrides(t.ui, map);
  auto quit = effective_shortcuts(t.ui, "quit", defaults);
  EXPECT_EQ(format_shortcuts(quit.list), "");
  t.press(Key::Q, mods(true));
  EXPECT_FALSE(consume_shortcuts(t.ui, quit.list)) << "Ctrl+Q no longer belongs to quit";
  // The press stays unconsumed, so another handler in the same frame could still take it.
  EXPECT_FALSE(t.ui.input().keys()[0].consumed);
}

}  // namespace
}  // namespace qv::ui
