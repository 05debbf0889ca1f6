// Shortcut overrides: the stored record, the shortcut grammar, the map and
// the conflict report.
#include "app/prefs/shortcut_overrides.hpp"

#include <gtest/gtest.h>

#include "uiutils/imgui_ext/font_set.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/testing/recording_viewport.hpp"

namespace qv {
namespace {

using ui::Key;
using ui::Shortcut;

// Checks how stored shortcut texts become key chords and how the chords of different commands are
// found to clash. Texts listed by command name are parsed into a map of chords, which must be
// published on the UI context before the conflict check compares it with the registered commands.
// The helper here takes its flags as ctrl, shift, alt, command and reorders them for the
// aggregate, so the bare true and false values in the cases follow the helper's order and not that
// of the struct.
Shortcut chord(Key key, bool ctrl = false, bool shift = false, bool alt = false, bool command = false) {
  return Shortcut{alt, ctrl, shift, 0, command, key};
}

TEST(ShortcutOverrideText, Grammar) {
  struct Case {
    const char* text;
    std::optional<Shortcut> expected;
  };
  // Modifiers may stand anywhere, in any letter case, and repeating one changes nothing. Of
  // several other parts the last one counts, so "A+B" is B alone. It must be a known key:
  // "super+A" gives A, but "A+super" gives nothing and does not fall back to A.
  const Case cases[] = {
      {"ctrl+Q", chord(Key::Q, true)},
      {"Shift + Ctrl + F5", chord(Key::F5, true, true)},
      {"SHIFT+cmd+P", chord(Key::P, false, true, false, true)},
      {"command+option+control+Enter", chord(Key::Enter, true, false, true, true)},
      {"A+ctrl", chord(Key::A, true)},
      {"ctrl+ctrl+A", chord(Key::A, true)},
      {"A+B", chord(Key::B)},
      {"Esc", chord(Key::Escape)},
      {"\u3000alt\u00a0+\tArrowRight ", chord(Key::ArrowRight, false, false, true)},  // Unicode white space trimmed
      {"ctrl+Enter", chord(Key::Enter, true)},
      {"ctrl+enter", std::nullopt},  // key names as the table spells them
      {"ctrl+", std::nullopt},       // an empty last part leaves no key
      {"ctrl+A+", std::nullopt},
      {"ctrl+A+Bogus", std::nullopt},
      {"ctrl", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"Ctrl+Plus", chord(Key::PlusEquals, true)},
      {"Shift+Minus", chord(Key::Minus, false, true)},
      {"super+A", chord(Key::A)},    // the last part that is not a modifier decides
      {"A+super", std::nullopt},
  };
  for (const Case& c : cases) {
    auto parsed = parse_shortcut_override("quit", c.text);
    EXPECT_EQ(parsed, c.expected) << c.text;
  }
}

TEST(ShortcutOverridesRecord, ReadAndWrite) {
  ShortcutOverrides record;
  // The names go in unsorted and are written in sorted order, while the shortcuts of one command
  // keep theirs.
  record.bindings = {{"quit", {"ctrl+Q", "alt+F4"}}, {"open_command_palette", {}}, {"x\"y", {"\\"}}};
  std::string text = record.serialize();
  EXPECT_EQ(text, R"((bindings:{"open_command_palette":[],"quit":["ctrl+Q","alt+F4"],"x\"y":["\\"]}))");
  auto back = ShortcutOverrides::deserialize(text);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, record);

  struct Case {
    const char* text;
    bool reads;
  };
  const Case cases[] = {
      {"ShortcutOverrides(bindings:{})", true},
      {"( bindings : { \"quit\" : [ \"ctrl+Q\" , ] , } , other : 5 )", true},
      {"()", false},  // bindings is required
      {"(other:{})", false},
      {"Other(bindings:{})", false},
      {"(bindings:[])", false},
      {"(bindings:{\"quit\":\"ctrl+Q\"})", false},
      {"(bindings:{quit:[]})", false},
      {"(bindings:{},bindings:{})", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(bool(ShortcutOverrides::deserialize(c.text)), c.reads) << c.text;
}

TEST(ShortcutOverridesMap, EveryNamedCommandGetsItsParsedList) {
  // A null record stands for no overrides and gives an empty map.
  EXPECT_TRUE(shortcut_overrides_map(nullptr).empty());
  ShortcutOverrides record;
  // An unreadable text is dropped by itself: "bogus" disappears, and F3 behind it is still taken.
  record.bindings = {{"quit", {}}, {"close", {"ctrl+"}}, {"find", {"ctrl+F", "bogus", "F3"}}};
  ui::ShortcutOverrideMap map = shortcut_overrides_map(&record);
  ASSERT_EQ(map.size(), 3u);
  EXPECT_TRUE(map.at("quit").empty());
  EXPECT_TRUE(map.at("close").empty());  // present, with no shortcut at all
  EXPECT_EQ(map.at("find"), (std::vector<Shortcut>{chord(Key::F, true), chord(Key::F3)}));
}

// A command with fixed defaults, for the registry.
class TestCommand final : public ui::Command {
 public:
  TestCommand(std::string id, std::vector<Shortcut> defaults) : id_(std::move(id)), defaults_(std::move(defaults)) {}
  std::string_view id() const override { return id_; }
  std::string label() const override { return id_; }
  // The span and the id views point into this object's members, so they are valid only while the
  // command lives.
  std::span<const Shortcut> default_shortcuts() const override { return defaults_; }
  bool run(RenderContext&, ui::UiContext&) override { return true; }

 private:
  std::string id_;
  std::vector<Shortcut> defaults_;
};

struct Ui {
  ui::FontSet fonts;
  ui::testing::RecordingViewport viewport;
  ui::testing::FakeClock clock;
  // Must stay the last member: it is built from the ones above, and members are initialised in the
  // order they are declared. The lambda holds this object's address, so a copy would go on reading
  // the first object's clock.
  ui::UiContext ui{[this] { return clock.now; }, nullptr, fonts, viewport};
};

TEST(ShortcutConflicts, ReportedInRegistrationOrderWithTheEarlierCommandFirst) {
  struct Case {
    const char* what;
    std::map<std::string, std::vector<std::string>> overrides;  // empty: none published
    std::vector<std::tuple<std::string, std::string, Shortcut>> expected;
  };
  const Shortcut cmd_s = Shortcut::cmd(Key::S), cmd_r = Shortcut::cmd(Key::R);
  // The chord reported is the later command's own. In the third case save has cmd+S and rescan has
  // ctrl+S; they clash, and ctrl+S is what the report shows.
  const Case cases[] = {
      {"defaults apart", {}, {}},
      {"an override meets a default", {{"rescan", {"cmd+S"}}}, {{"save", "rescan", cmd_s}}},
      {"Ctrl and Command are one key", {{"rescan", {"ctrl+S"}}}, {{"save", "rescan", chord(Key::S, true)}}},
      {"a command listing a chord twice", {{"quit", {"F1", "F1"}}}, {{"quit", "quit", chord(Key::F1)}}},
      {"an empty list takes the defaults away", {{"save", {}}, {"rescan", {"cmd+S"}}}, {}},
      {"the later command of three", {{"quit", {"ctrl+R"}}}, {{"rescan", "quit", chord(Key::R, true)}}},
  };
  for (const Case& c : cases) {
    // A new context for each case, so overrides published by one cannot reach the next.
    Ui u;
    ui::CommandRegistry registry;
    // The order of these three calls decides which command is named first. By name quit would
    // precede rescan, yet the last case expects rescan first.
    registry.register_command(std::make_unique<TestCommand>("save", std::vector{cmd_s}));
    registry.register_command(std::make_unique<TestCommand>("rescan", std::vector{cmd_r}));
    registry.register_command(std::make_unique<TestCommand>("quit", std::vector{Shortcut::cmd(Key::Q)}));
    ShortcutOverrides record{c.overrides};
    // Has to come before the check below, which gets the overrides through the context. A case
    // without overrides passes null, so every command keeps its defaults; an empty list for a
    // command removes them instead.
    ui::publish_shortcut_overrides(
        u.ui, std::make_shared<const ui::ShortcutOverrideMap>(shortcut_overrides_map(c.overrides.empty() ? nullptr : &record)));
    std::vector<std::tuple<std::string, std::string, Shortcut>> found;
    for (const ShortcutConflict& conflict : check_shortcut_conflicts(u.ui, registry))
      found.emplace_back(conflict.first, conflict.second, conflict.shortcut);
    EXPECT_EQ(found, c.expected) << c.what;
  }
}

TEST(ShortcutConflicts, DebugTextNamesEveryField) {
  EXPECT_EQ(shortcut_debug_text(chord(Key::Escape, true, false, true)),
            "Shortcut { alt: true, ctrl: true, shift: false, mac_cmd: false, command: false, key: Esc }");
}

}  // namespace
}  // namespace qv
