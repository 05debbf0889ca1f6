/*
 * Checks that keys and their names convert into each other: a table pins the spellings, a loop
 * takes the enum through both directions, and wrongly cased or unknown names give no key.
 */
#include "uiutils/imgui_ext/key.hpp"

#include <gtest/gtest.h>

namespace qv::ui {
namespace {

TEST(KeyNames, TableSpellsTheKeysAndReadsThemBack) {
  const std::pair<Key, std::string_view> cases[] = {
      {Key::Enter, "Enter"},     {Key::Escape, "Esc"},      {Key::F10, "F10"},   {Key::F20, "F20"},
      {Key::A, "A"},             {Key::Z, "Z"},             {Key::Num0, "Num0"}, {Key::Num9, "Num9"},
      {Key::ArrowRight, "ArrowRight"}, {Key::Minus, "Minus"}, {Key::Slash, "Slash"}, {Key::Space, "Space"},
      {Key::Tab, "Tab"},
  };
  for (auto [key, name] : cases) {
    EXPECT_EQ(key_name(key), name);
    EXPECT_EQ(key_from_name(name), key);
  }
  // Starts at 1, leaving out the value 0. Two keys sharing a name would fail here, since the name
  // can read back as only one.
  for (int i = 1; i < key_count; ++i) {
    auto key = static_cast<Key>(i);
    EXPECT_EQ(key_from_name(key_name(key)), key) << i;
  }
}

TEST(KeyNames, NamesAreCaseSensitiveAndUnknownNamesGiveNoKey) {
  for (std::string_view name : {"enter", "ESC", "", "a", "F21", "Escape", "Ctrl"})
    EXPECT_FALSE(key_from_name(name).has_value()) << name;
}

}  // namespace
}  // namespace qv::ui
