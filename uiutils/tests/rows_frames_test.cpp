// Clickable rows and keyboard row lists in real toolkit frames: toggles by
// modifier and key, the keyboard walking a list and activating the row one
// frame later, rows outside a list, nested lists and the row tint.

#include <gtest/gtest.h>
#include <imgui.h>

#include <map>
#include <string>

#include "uiutils/testing/headless_ui.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/widgets/rows.hpp"

namespace qv::ui {
namespace {

using testing::HeadlessUi;

constexpr float kRowHeight = 28;
// Row i starts at 40 + 28 * i, so row 2 spans 96 to 124.
constexpr float kTop = 40;

// Draws a small list in a headless window and tallies by label what the rows report. A test sets
// the fields, calls settle so that last holds the rectangles and ids, then sends input and settles
// again. rect_of and focused look rows up with at(), which throws for a row that has not been
// drawn.
struct Rows {
  HeadlessUi h;
  int count = 4;
  bool in_list = true;
  bool nested = false;  // an inner list of two rows inside row 1
  std::map<std::string, RowResponse> last;  // of the last frame, by label
  std::map<std::string, int> clicked, toggled, activated;
  // -1 matches no label, so no row is painted as selected.
  int selected = -1;

  void row(UiContext& ui, const std::string& label, float y) {
    const Rect rect{20, y, 520, y + kRowHeight};
    RowResponse r = list_row(ui, rect, ImGui::GetID(label.c_str()), label);
    paint_row_highlight(ui, r, rect, label == "row " + std::to_string(selected), false);
    last[label] = r;
    // The counts add up over all frames drawn, so a count of 1 also shows that the event was not
    // reported again in a later frame.
    if (r.response.clicked) ++clicked[label];
    if (r.toggle) ++toggled[label];
    if (r.activated) ++activated[label];
  }
  void draw(UiContext& ui) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(HeadlessUi::width, HeadlessUi::height));
    ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    // Optional, so that the same drawing code can also run its rows outside a list.
    std::optional<RowListScope> scope;
    if (in_list) scope.emplace(ui);
    for (int i = 0; i < count; ++i) {
      row(ui, "row " + std::to_string(i), kTop + kRowHeight * static_cast<float>(i));
      if (nested && i == 1) {
        ImGui::PushID("inner");
        // Opens inside the outer list and closes before row 2 is drawn, so the outer list has to
        // carry on after it.
        RowListScope inner(ui);
        // Well below the outer rows, which end at 40 + 4 * 28 = 152, so a click cannot meet two
        // rows.
        row(ui, "inner 0", 400);
        row(ui, "inner 1", 400 + kRowHeight);
        ImGui::PopID();
      }
    }
    // Ends the list while its window is still open; left to the destructor, it would outlast
    // ImGui::End.
    scope.reset();
    ImGui::End();
  }
  void settle() {
    h.settle([this](UiContext& ui) { draw(ui); });
    // A row is activated one frame after the key that moved the focus, so one more frame follows
    // the settling.
    h.frame([this](UiContext& ui) { draw(ui); });
  }
  Rect rect_of(const std::string& label) { return last.at(label).response.rect; }
  // Needs a frame drawn before, for the row's rectangle. The pointer settles on the row first, and
  // press and release carry the same modifiers.
  void click(const std::string& label, Modifiers mods = {}) {
    const Rect r = rect_of(label);
    h.move(r.x0 + 100, (r.y0 + r.y1) / 2);
    settle();
    h.press(0, mods);
    h.release(0, mods);
    settle();
  }
  bool focused(const std::string& label) { return h.ui().focus().has_focus(last.at(label).response.id); }
  // Reading a count with [] adds a zero entry to its map, so the checks with empty() rely on this
  // clearing first.
  void reset_counts() { clicked.clear(), toggled.clear(), activated.clear(); }
};

TEST(RowFrames, ClicksAndKeysReportToggles) {
  struct Case {
    std::string name;
    Modifiers mods;
    std::optional<Key> key;  // pressed on the focused row instead of a click
    bool toggle;
  };
  const std::vector<Case> cases = {
      {"plain click", {}, std::nullopt, false},
      {"Ctrl+click toggles", {.ctrl = true}, std::nullopt, true},
      {"Space on the focused row toggles", {}, Key::Space, true},
      {"Enter on the focused row chooses", {}, Key::Enter, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows t;
    t.settle();
    if (c.key) {
      t.click("row 2");
      ASSERT_TRUE(t.focused("row 2"));
      // Drops the click that gave the row its focus, leaving only what the key causes.
      t.reset_counts();
      t.h.key(*c.key);
      t.settle();
    } else {
      t.click("row 2", c.mods);
    }
    // A key on the focused row counts as a click too, and a toggle is reported in addition to the
    // click, not in place of it.
    EXPECT_EQ(t.clicked["row 2"], 1);
    EXPECT_EQ(t.toggled["row 2"], c.toggle ? 1 : 0);
    EXPECT_TRUE(t.focused("row 2")) << "a click in a list focuses the row";
  }
}

TEST(RowFrames, UpAndDownWalkTheListAndActivateTheRowAFrameLater) {
  Rows t;
  t.settle();
  t.click("row 0");
  t.reset_counts();
  t.h.key(Key::ArrowDown);
  // The frame that reads the key moves the focus; the next one activates.
  t.h.frame([&](UiContext& ui) { t.draw(ui); });
  EXPECT_EQ(t.activated["row 1"], 0);
  t.h.frame([&](UiContext& ui) { t.draw(ui); });
  EXPECT_TRUE(t.focused("row 1"));
  EXPECT_EQ(t.activated["row 1"], 1);
  t.settle();
  EXPECT_EQ(t.activated["row 1"], 1) << "activated once";

  // Up on the first row and Down on the last keep the focus and activate nothing.
  struct Edge {
    std::string row;
    Key key;
  };
  for (const Edge& e : {Edge{"row 0", Key::ArrowUp}, Edge{"row 3", Key::ArrowDown}}) {
    SCOPED_TRACE(e.row);
    t.click(e.row);
    t.reset_counts();
    t.h.key(e.key);
    t.settle();
    EXPECT_TRUE(t.focused(e.row));
    EXPECT_TRUE(t.activated.empty());
  }

  // Up and Down in one frame: only Up counts.
  t.click("row 2");
  t.reset_counts();
  // Both keys go down with no frame between them, so one frame reads both; from row 2, Up leads to
  // row 1.
  t.h.key_down(Key::ArrowUp);
  t.h.key_down(Key::ArrowDown);
  t.settle();
  t.h.key_up(Key::ArrowUp);
  t.h.key_up(Key::ArrowDown);
  t.settle();
  EXPECT_TRUE(t.focused("row 1"));
  EXPECT_EQ(t.activated["row 1"], 1);
}

TEST(RowFrames, RowsOutsideAListNeitherTakeFocusNorActivate) {
  Rows t;
  t.in_list = false;
  t.settle();
  t.click("row 1", {.ctrl = true});
  EXPECT_EQ(t.clicked["row 1"], 1);
  // Toggling needs no list: the modifier works on a row that cannot take the focus.
  EXPECT_EQ(t.toggled["row 1"], 1);
  t.h.key(Key::ArrowDown);
  t.settle();
  EXPECT_FALSE(t.focused("row 2")) << "no list walks the keyboard";
  EXPECT_TRUE(t.activated.empty());
}

TEST(RowFrames, ANestedListLeavesTheOuterListInPlace) {
  Rows t;
  t.nested = true;
  t.settle();
  t.click("row 1");
  t.reset_counts();
  // The inner rows are drawn between rows 1 and 2, yet Down has to pass over them.
  t.h.key(Key::ArrowDown);
  t.settle();
  EXPECT_TRUE(t.focused("row 2")) << "the outer list still holds rows 2 and 3";
  EXPECT_EQ(t.activated["row 2"], 1);
  t.click("inner 0");
  t.reset_counts();
  t.h.key(Key::ArrowDown);
  t.settle();
  EXPECT_TRUE(t.focused("inner 1"));
  EXPECT_EQ(t.activated["inner 1"], 1);
}

TEST(RowFrames, TheTintFollowsSelectionAndHover) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    Rows t;
    t.h.ui().set_dark_mode(dark);
    t.selected = 1;
    t.settle();
    // theme_visuals takes true for the light theme, hence the negation.
    const ThemeVisuals v = theme_visuals(!dark);
    auto fill_of = [&](const std::string& label) {
      const Rect r = t.rect_of(label);
      return t.h.filled_at(r.x0 + 300, (r.y0 + r.y1) / 2);
    };
    EXPECT_EQ(fill_of("row 1"), row_tint(v.extreme_background, v.hyperlink, v.text(), true, false).to_imu32());
    EXPECT_NE(fill_of("row 2"), row_tint(v.extreme_background, v.hyperlink, v.text(), true, false).to_imu32());
    // Hovering the selected row mixes 6 % of the text colour in.
    const Rect r = t.rect_of("row 1");
    t.h.move(r.x0 + 100, (r.y0 + r.y1) / 2);
    t.settle();
    EXPECT_EQ(fill_of("row 1"), row_tint(v.extreme_background, v.hyperlink, v.text(), true, true).to_imu32());
    const Rect plain = t.rect_of("row 2");
    // The rows end at x = 520, so a point at 700 on the same height shows the bare window.
    EXPECT_EQ(fill_of("row 2"), t.h.filled_at(700, (plain.y0 + plain.y1) / 2))
        << "neither selected nor hovered: the window's own background";
  }
}

}  // namespace
}  // namespace qv::ui
