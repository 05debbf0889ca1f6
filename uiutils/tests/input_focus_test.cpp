/*
 * Drives InputFrame and FocusState by hand, with no window or toolkit frame around them. Keys and
 * text are queued in the InputFrame; FocusState::begin_frame reads them, widgets then register in
 * draw order, and end_frame settles the focus, told whether the pointer was pressed. Because
 * begin_frame moves the focus before the new frame has registered anything, it works on the order
 * of the frame before, so the key tests first run one frame without input.
 */
#include <gtest/gtest.h>

#include "uiutils/imgui_ext/focus.hpp"
#include "uiutils/imgui_ext/input_frame.hpp"

namespace qv::ui {
namespace {

KeyEvent press(Key key, Modifiers mods = {}) { return KeyEvent{key, true, false, mods}; }

TEST(InputFrame, ConsumingAPressAlsoConsumesTheTextItTyped) {
  InputFrame frame;
  std::vector<std::string> hooked;
  // Writes each call as key/character with "-" for a null pointer, so a press with its text reads
  // "A/a" and one that typed nothing "Enter/-".
  frame.set_consume_hook([&](const KeyEvent* k, const TextEvent* t) {
    hooked.push_back((k ? std::string(key_name(k->key)) : "-") + "/" + (t ? std::string(1, char(t->ch)) : "-"));
  });
  frame.add_key(press(Key::A));
  frame.add_text(U'a');
  frame.add_key(press(Key::Enter));  // types nothing
  frame.add_key(KeyEvent{Key::A, false, false, {}});
  frame.add_text(U'b');  // not right after a press: belongs to no key
  EXPECT_TRUE(frame.key_pressed(Key::A));
  // Modifiers have to match: A was pressed with none, so asking for it with one set finds nothing.
  EXPECT_FALSE(frame.key_pressed(Key::A, Modifiers{false, true}));
  EXPECT_TRUE(frame.consume_key(Key::A));
  EXPECT_FALSE(frame.key_pressed(Key::A));
  EXPECT_TRUE(frame.text()[0].consumed);
  EXPECT_FALSE(frame.text()[1].consumed);
  EXPECT_TRUE(frame.consume_key(Key::Enter));
  // A press can be consumed once; the failed second try does not reach the hook either, which is
  // why hooked ends with two entries.
  EXPECT_FALSE(frame.consume_key(Key::Enter));
  EXPECT_EQ(hooked, (std::vector<std::string>{"A/a", "Enter/-"}));
}

struct FocusCase {
  const char* name;
  std::vector<KeyEvent> keys;
  // No value means that no widget has the focus.
  std::optional<uint32_t> before;
  std::optional<uint32_t> after;
};

TEST(FocusState, TabShiftTabAndEscapeMoveAlongTheDrawOrder) {
  const Modifiers shift{false, false, true};
  const FocusCase cases[] = {
      {"tab from nothing takes the first", {press(Key::Tab)}, std::nullopt, 10},
      {"tab moves on", {press(Key::Tab)}, 10, 20},
      {"tab wraps", {press(Key::Tab)}, 30, 10},
      {"shift tab from nothing takes the last", {press(Key::Tab, shift)}, std::nullopt, 30},
      {"shift tab moves back", {press(Key::Tab, shift)}, 20, 10},
      {"two tabs in a frame", {press(Key::Tab), press(Key::Tab)}, 10, 30},
      {"escape releases", {press(Key::Escape)}, 20, std::nullopt},
      {"arrows never move focus", {press(Key::ArrowDown)}, 20, 20},
  };
  for (const auto& c : cases) {
    FocusState focus;
    InputFrame frame;
    focus.begin_frame(frame);
    for (uint32_t id : {10u, 20u, 30u}) focus.register_focusable(id);
    focus.end_frame(false);
    // Asked for after the order 10, 20, 30 is complete, so the keys below start from this widget.
    if (c.before) focus.request_focus(*c.before);
    for (const auto& k : c.keys) frame.add_key(k);
    focus.begin_frame(frame);
    // Read before any widget registers again. Two Tabs from 10 step to 20 and then 30 within this
    // one begin_frame.
    EXPECT_EQ(focus.focused(), c.after) << c.name;
    bool tab_left = frame.key_pressed(Key::Tab) || frame.key_pressed(Key::Tab, shift);
    EXPECT_FALSE(tab_left) << c.name << ": Tab never reaches the widgets";
  }
}

// A table has no use for Escape: releasing its focus leaves the press to
// the window's shortcuts (one Escape closes a search from its results).
TEST(FocusState, EscapeReleasesAndStaysInTheInputOnlyForAWidgetThatPassesIt) {
  struct Case {
    const char* name;
    std::optional<uint32_t> focused;
    bool left_in_input;
  };
  for (const Case& c : {Case{"a field keeps it", 10, false}, Case{"a table passes it", 20, true},
                        Case{"nobody focused", std::nullopt, true}}) {
    FocusState focus;
    InputFrame frame;
    focus.begin_frame(frame);
    focus.register_focusable(10);
    // The second argument marks a widget that passes Escape on; widget 10 registers without it and
    // so uses the press up.
    focus.register_focusable(20, true);
    focus.end_frame(false);
    if (c.focused) focus.request_focus(*c.focused);
    frame.add_key(press(Key::Escape));
    focus.begin_frame(frame);
    EXPECT_FALSE(focus.focused().has_value()) << c.name;
    // escaped() names the widget that just lost the focus, and stays empty when there was none to
    // release.
    EXPECT_EQ(focus.escaped(), c.focused) << c.name;
    EXPECT_EQ(frame.key_pressed(Key::Escape), c.left_in_input) << c.name;
  }
}

TEST(FocusState, ClickElsewhereAndVanishedWidgetsRelease) {
  FocusState focus;
  InputFrame frame;
  focus.begin_frame(frame);
  focus.register_focusable(1);
  focus.register_focusable(2);
  focus.request_focus(2);
  focus.end_frame(false);
  EXPECT_TRUE(focus.has_focus(2));

  focus.begin_frame(frame);  // a press on a focusable widget keeps focus
  focus.register_focusable(1);
  focus.register_focusable(2);
  // The claim has to come before end_frame(true), which otherwise takes the press as one beside
  // every widget.
  focus.note_pointer_claim();
  focus.end_frame(true);
  EXPECT_TRUE(focus.has_focus(2));

  focus.begin_frame(frame);  // widget 2 not drawn: it vanished
  focus.register_focusable(1);
  focus.end_frame(false);
  EXPECT_FALSE(focus.focused().has_value());

  focus.request_focus(1);
  focus.begin_frame(frame);  // a press on nothing focusable
  // Widget 1 is drawn here, so the unclaimed press alone takes its focus away.
  focus.register_focusable(1);
  focus.end_frame(true);
  EXPECT_FALSE(focus.focused().has_value());
}

}  // namespace
}  // namespace qv::ui
