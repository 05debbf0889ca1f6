/*
 * Checks that stored widget values survive serialize and load, that the changed flag follows real
 * changes, and that a failed load leaves earlier values in place.
 */
#include "uiutils/imgui_ext/widget_memory.hpp"

#include <gtest/gtest.h>

namespace qv::ui {
namespace {

TEST(WidgetMemory, RoundTripsEveryKindOfValue) {
  WidgetMemory memory;
  memory.set(1, true);
  memory.set(2, int64_t{-5});
  memory.set(3, 280.5);
  memory.set(4, std::string("a \"quoted\" text"));
  // 4000000000 is above 2147483647, so this id would not survive being read back as a signed
  // 32-bit number.
  memory.set(4000000000u, std::vector<std::string>{"/home/a", "/srv"});
  EXPECT_TRUE(memory.changed());
  WidgetMemory back;
  ASSERT_TRUE(back.load(memory.serialize()));
  EXPECT_EQ(back.get<bool>(1), true);
  EXPECT_EQ(back.get<int64_t>(2), -5);
  EXPECT_EQ(back.get<double>(3), 280.5);
  EXPECT_EQ(back.get<std::string>(4), "a \"quoted\" text");
  EXPECT_EQ(back.get<std::vector<std::string>>(4000000000u), (std::vector<std::string>{"/home/a", "/srv"}));
  EXPECT_FALSE(back.get<bool>(2).has_value()) << "another type answers none";
  EXPECT_FALSE(back.changed());
}

TEST(WidgetMemory, SettingAnEqualValueIsNoChange) {
  WidgetMemory memory;
  memory.set(1, 3.0);
  // Drops the flag raised by the first set, so the next check sees only the repeated 3.0.
  memory.clear_changed();
  memory.set(1, 3.0);
  EXPECT_FALSE(memory.changed());
  memory.set(1, 4.0);
  EXPECT_TRUE(memory.changed());
}

TEST(WidgetMemory, RejectsTextsThatAreNotItsObjectAndKeepsItsContents) {
  // Malformed JSON, a non-object root, a non-numeric key, and unsupported values, including an
  // array of non-strings.
  for (const char* text : {"", "[]", "{\"x\": 1}", "{\"1\": {}}", "{\"1\": [1]}", "{\"1\": null}", "{\"1\": 1"}) {
    WidgetMemory memory;
    memory.set(9, true);
    EXPECT_FALSE(memory.load(text)) << text;
    EXPECT_EQ(memory.get<bool>(9), true) << text;
  }
}

}  // namespace
}  // namespace qv::ui
