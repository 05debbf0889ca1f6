/*
 * Checks how a row of items is fitted into a width: the arithmetic first, then the drawing, then
 * the items of the status bar. The measuring function decides which items are shown, which
 * compactable ones take their full form and how much room is left for the flexible space. In its
 * result, shown has one entry per item, while expanded has one per compactable item, shown or not.
 * The row function gets sizes from each item's measure callback, lays the row out and calls the
 * draw callbacks.
 */
#include "uiutils/widgets/compacting.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <limits>

#include "l10n/ui_language.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv::ui {
namespace {

using testing::HeadlessUi;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// A fixed item has a base width alone. Items of lower priority are given up sooner, so the default
// 0 goes first.
CompactItem fixed(float w, int priority = 0) { return {CompactKind::Fixed, w, 0, priority}; }
CompactItem compactable(float compact, float full, int priority = 0) {
  return {CompactKind::Compactable, compact, full, priority};
}
// Has no width of its own; it takes up whatever room the other items leave.
CompactItem space() { return {CompactKind::Space, 0, 0, 0}; }

TEST(CompactingRowMeasure, HandsTheRoomToCompactableItemsFromLeftToRight) {
  const std::vector<CompactItem> row = {fixed(100), space(), compactable(40, 120), compactable(30, 60)};
  struct Case {
    float available;
    std::vector<bool> expanded;
    float leftover;
  };
  // The compact row needs 170 + 2 * 8 = 186. At 300 there are 114 to spare: the first item takes
  // 80 more and the second 30, leaving 4. At 250 the spare 64 cannot pay for the 80 but can for
  // the 30, leaving 34.
  const Case cases[] = {
      // Two gaps (the space brings none, the last item none), sum 170.
      {300, {true, true}, 4},
      {250, {false, true}, 34},  // the later, smaller item still expands
      {200, {false, false}, 14},
      {100, {false, false}, 0},  // does not fit even compact: the compactable items are given up
  };
  for (const Case& c : cases) {
    const CompactLayout layout = compacting_row_measure(row, c.available, 8);
    EXPECT_EQ(layout.expanded, c.expanded) << c.available;
    EXPECT_FLOAT_EQ(layout.leftover, c.leftover) << c.available;
  }
}

// Rows with long (German) labels: the selection bar and the toolbar as
// their items measure in de-DE, at widths from a wide window down to none.
TEST(CompactingRowMeasure, GivesUpItemsLowestPriorityFirstUntilTheRestFits) {
  // Toggle, title, summary, "Clear selection", space, then the four file
  // commands: the toggle is kept longest, then the clear button, then the
  // commands; the texts go first.
  const std::vector<CompactItem> selection_bar = {
      fixed(22, 3),  fixed(55),       fixed(300),      fixed(130, 2), space(),
      fixed(110, 1), fixed(120, 1),   fixed(140, 1),   fixed(135, 1)};
  // Options menu (kept longest), sidebar, search, the view and column
  // selectors (icons or labels), categories, space, tasks.
  const std::vector<CompactItem> toolbar = {fixed(40, 1),         fixed(40), fixed(40), compactable(200, 430),
                                            compactable(80, 170), fixed(40), space(),   fixed(40)};
  struct Case {
    const char* what;
    // A reference to one of the two rows above, which must live as long as the table.
    const std::vector<CompactItem>& row;
    float available;
    std::vector<bool> shown;
    // Left empty for the selection bar, which has no compactable items; the check below is skipped
    // then.
    std::vector<bool> expanded;
    // Not negative: at 45 the options menu's 40 points fit, and the gap that would bring it to 48
    // leaves 0, not -3.
    float leftover;
  };
  // The selection bar needs 1012 + 7 * 8 = 1068, so 1100 leaves 32. At 1000 the summary goes with
  // its gap, 308 in all, leaving 240. The toolbar needs 480 + 6 * 8 = 528 in compact form: at 700
  // the spare 172 cannot pay for the view selector's 230 more but can for the column selector's
  // 90, leaving 82.
  const Case cases[] = {
      {"everything fits", selection_bar, 1100, {1, 1, 1, 1, 1, 1, 1, 1, 1}, {}, 32},
      {"the summary goes first", selection_bar, 1000, {1, 1, 0, 1, 1, 1, 1, 1, 1}, {}, 240},
      {"then the title", selection_bar, 700, {1, 0, 0, 1, 1, 1, 1, 1, 1}, {}, 3},
      {"then the commands from the last", selection_bar, 500, {1, 0, 0, 1, 1, 1, 1, 0, 0}, {}, 94},
      {"then the clear button; a space left last takes no gap", selection_bar, 150, {1, 0, 0, 0, 1, 0, 0, 0, 0}, {}, 120},
      {"nothing fits", selection_bar, 10, {0, 0, 0, 0, 1, 0, 0, 0, 0}, {}, 10},
      {"both selectors in full", toolbar, 1000, {1, 1, 1, 1, 1, 1, 1, 1}, {true, true}, 152},
      {"the view selector compact, the column selector in full", toolbar, 700, {1, 1, 1, 1, 1, 1, 1, 1}, {false, true}, 82},
      {"both compact", toolbar, 600, {1, 1, 1, 1, 1, 1, 1, 1}, {false, false}, 72},
      {"compact and still too wide: the tasks button goes", toolbar, 480, {1, 1, 1, 1, 1, 1, 1, 0}, {false, false}, 0},
      {"then the categories and the selectors", toolbar, 200, {1, 1, 1, 0, 0, 0, 1, 0}, {false, false}, 56},
      {"the options menu stays longest", toolbar, 45, {1, 0, 0, 0, 0, 0, 1, 0}, {false, false}, 0},
  };
  for (const Case& c : cases) {
    const CompactLayout layout = compacting_row_measure(c.row, c.available, 8);
    EXPECT_EQ(layout.shown, c.shown) << c.what;
    if (!c.expanded.empty()) {
      EXPECT_EQ(layout.expanded, c.expanded) << c.what;
    }
    EXPECT_FLOAT_EQ(layout.leftover, c.leftover) << c.what;
    // What is left fits.
    float used = c.leftover;
    std::size_t n = 0;
    for (std::size_t i = 0; i < c.row.size(); ++i) {
      if (!layout.shown[i]) continue;
      if (c.row[i].kind == CompactKind::Compactable) {
        // Turns the item's index into an index into expanded by counting the compactable items
        // before it, including those given up.
        std::size_t k = 0;
        for (std::size_t j = 0; j < i; ++j) k += c.row[j].kind == CompactKind::Compactable;
        used += layout.expanded[k] ? c.row[i].full_width : c.row[i].base_width;
      } else if (c.row[i].kind == CompactKind::Fixed) {
        used += c.row[i].base_width;
      }
      ++n;
    }
    // The sum holds widths and leftover but no gaps, so the bound allows one gap of 8 for each
    // item shown.
    EXPECT_LE(used, c.available + 8 * float(n)) << c.what;
  }
}

TEST(CompactingRowMeasure, EdgeCases) {
  struct Case {
    const char* what;
    std::vector<CompactItem> items;
    float available;
    std::vector<bool> expanded;
    float leftover;
  };
  // Two fixed items of 10 around a space need 10 + 8 + 10 = 28, so 100 leaves 72, with or without
  // zero-width fixed items. A compactable item of width 0 does bring a gap: 0 + 8 + 10 + 8 = 26
  // leaves 74.
  const Case cases[] = {
      {"no flexible space: leftover 0 however much room", {fixed(10), compactable(10, 20)}, 500, {true}, 0},
      {"a full form narrower than the compact one is always drawn, and keeps the item where it fits",
       {compactable(50, 20)}, 30, {true}, 0},
      {"trailing zero-width fixed items bring no gap",
       {fixed(10), space(), fixed(10), fixed(0), fixed(0)},
       100,
       {},
       72},
      {"a zero-width fixed item inside the row brings no gap", {fixed(0), fixed(10), space(), fixed(10)}, 100, {}, 72},
      {"a NaN width leaves no room, not a NaN one", {fixed(10), space(), fixed(nan)}, 1000, {}, 0},
      {"a NaN extra never fits", {compactable(10, nan), space()}, 100, {false}, 82},
      {"a compactable item of width 0 still brings its gap", {compactable(0, 0), fixed(10), space()}, 100, {true}, 74},
      {"no items", {}, 100, {}, 0},
  };
  for (const Case& c : cases) {
    const CompactLayout layout = compacting_row_measure(c.items, c.available, 8);
    EXPECT_EQ(layout.expanded, c.expanded) << c.what;
    // NaN is not equal to itself, so an expected NaN needs a check of its own.
    if (std::isnan(c.leftover))
      EXPECT_TRUE(std::isnan(layout.leftover)) << c.what;
    else
      EXPECT_FLOAT_EQ(layout.leftover, c.leftover) << c.what;
  }
}

template <class F>
void in_window(float width, F&& body) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(width, 100));
  // Without padding the row starts at x 0 and y 0 and has the window's whole width, so the
  // expected places need no offset.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  // The horizontal spacing of 8 is the gap the expected numbers below are worked out with. It
  // stays pushed until after the body, which draws the row.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 4));
  ImGui::Begin("row", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  body();
  ImGui::End();
  ImGui::PopStyleVar(2);
}

// Items of known sizes that record where and in which form they were drawn.
struct Drawn {
  // Negative until the item is drawn, which no place inside the window can be.
  float x = -1, y = -1;
  bool expanded = false;
  int calls = 0;
};

// The sizes are copied into the callbacks, but the record is held by reference and must outlive
// the item. The measure callback leaves the record alone, so its counter counts drawing only.
RowItem box(CompactKind kind, ItemSize compact, ItemSize full, Drawn& out) {
  auto size = [=](bool expanded) { return expanded ? full : compact; };
  return RowItem{kind, [=](UiContext&, bool expanded) { return size(expanded); },
                 [=, &out](UiContext&, bool expanded) {
                   // Read before Dummy, which moves the cursor on.
                   out.x = ImGui::GetCursorScreenPos().x;
                   out.y = ImGui::GetCursorScreenPos().y;
                   out.expanded = expanded;
                   ++out.calls;
                   const ItemSize s = size(expanded);
                   ImGui::Dummy(ImVec2(s.width, s.height));
                 }};
}

TEST(CompactingRow, DrawsEachItemOnceInItsFormAtTheMeasuredPlaces) {
  HeadlessUi h;
  Drawn a, b, c, d;
  const std::vector<RowItem> items = {
      box(CompactKind::Fixed, {99.99f, 20}, {}, a),
      RowItem{CompactKind::Space, {}, {}},
      box(CompactKind::Compactable, {40, 10}, {120, 10}, b),
      box(CompactKind::Compactable, {30, 20}, {60, 20}, c),
      box(CompactKind::Fixed, {0, 0}, {}, d),
  };
  CompactLayout layout;
  h.frame([&](UiContext& ui) { in_window(250, [&] { layout = compacting_row(ui, items); }); });
  EXPECT_EQ(layout.expanded, (std::vector<bool>{false, true}));
  // The compact forms need 99.99 + 8 + 40 + 8 + 30 = 185.99 of 250. The spare 64.01 is too little
  // for the first item's 80 more; the second takes 30 of it.
  EXPECT_NEAR(layout.leftover, 34.01f, 1e-3);
  EXPECT_EQ(a.calls + b.calls + c.calls + d.calls, 4) << "no drawing to measure";
  EXPECT_FLOAT_EQ(a.x, 0);
  // The space is rounded to 1/32 point; the 8-point gaps follow the items.
  EXPECT_FLOAT_EQ(b.x, 99.99f + 8 + 34);
  EXPECT_FALSE(b.expanded);
  EXPECT_FLOAT_EQ(c.x, b.x + 40 + 8);
  EXPECT_TRUE(c.expanded);
  EXPECT_FLOAT_EQ(d.x, c.x + 60) << "no gap before a trailing zero-width item";
  // The row is as high as its tallest item, 20, so the item of height 10 starts (20 - 10) / 2 = 5
  // lower.
  EXPECT_FLOAT_EQ(b.y, a.y + 5) << "a lower item is centred in the row";

  // A given width and a taller row (the title bar's): the items are centred
  // in it; a row lower than the items keeps their height.
  struct Tall {
    float row_height, a_y, b_y;
  };
  // In a row of 40 the items of 20 and 10 start at 10 and 15. A row of 10 is lower than its
  // tallest item, so 20 is used instead, and a NaN height is treated the same way.
  for (const Tall t : {Tall{40, 10, 15}, Tall{10, 0, 5}, Tall{std::nanf(""), 0, 5}}) {
    h.frame([&](UiContext& ui) { in_window(400, [&] { layout = compacting_row(ui, items, 250, t.row_height); }); });
    EXPECT_EQ(layout.expanded, (std::vector<bool>{false, true})) << t.row_height;
    EXPECT_NEAR(layout.leftover, 34.01f, 1e-3) << "the given width, not the window's";
    EXPECT_FLOAT_EQ(a.y, t.a_y) << t.row_height;
    EXPECT_FLOAT_EQ(b.y, t.b_y) << t.row_height;
  }

  // Too narrow for the compact forms: the items given up are not drawn and
  // leave no gap; the others do not move over one another.
  a = b = c = d = Drawn{};
  // At 150 the 185.99 points do not fit. Of two items with equal priority the later one goes with
  // its gap, which leaves 147.99 used and about 2 for the space.
  h.frame([&](UiContext& ui) { in_window(400, [&] { layout = compacting_row(ui, items, 150); }); });
  EXPECT_EQ(layout.shown, (std::vector<bool>{true, true, true, false, true}));
  // The records were reset before this frame, so the count covers this drawing alone.
  EXPECT_EQ(a.calls + b.calls + c.calls + d.calls, 3);
  EXPECT_EQ(c.calls, 0);
  EXPECT_FLOAT_EQ(b.x, 99.99f + 8 + 2);
  EXPECT_FLOAT_EQ(d.x, b.x + 40);
}

TEST(StatusBarItems, FollowTheLine) {
  // The full forms carry the words "Size:" and "Free:", which come out in the chosen language.
  l10n::set_ui_language("en-US");
  HeadlessUi h;
  struct Case {
    StatusBarLine line;
    std::vector<CompactKind> kinds;
    std::vector<std::string> compact, full;  // the texts of the compactable items
  };
  // The message and the space are there in each case; each of the two optional texts adds a
  // compactable item when it has a value.
  const Case cases[] = {
      {{1, "Ready", std::nullopt, std::nullopt}, {CompactKind::Fixed, CompactKind::Space}, {}, {}},
      {{1, "Ready", "12 MB", std::nullopt},
       {CompactKind::Fixed, CompactKind::Space, CompactKind::Compactable},
       {"12 MB"},
       {"Size: 12 MB"}},
      {{0, "Error: x", "12 MB", "3 GB"},
       {CompactKind::Fixed, CompactKind::Space, CompactKind::Compactable, CompactKind::Compactable},
       {"12 MB", "3 GB"},
       {"Size: 12 MB", "Free: 3 GB"}},
  };
  // Measuring text needs the current font, so the items are built and compared inside a frame.
  h.frame([&](UiContext& ui) {
    in_window(400, [&] {
      for (const Case& c : cases) {
        const std::vector<RowItem> items = status_bar_items(c.line);
        EXPECT_EQ(items.size(), c.kinds.size());
        // Counts the compactable items passed so far, as the expected texts list those alone.
        std::size_t text = 0;
        // A wrong item count is reported above without stopping the test, so the loop keeps to the
        // shorter of the two lists.
        for (std::size_t i = 0; i < std::min(items.size(), c.kinds.size()); ++i) {
          EXPECT_EQ(items[i].kind, c.kinds[i]);
          if (items[i].kind == CompactKind::Space) continue;
          for (bool expanded : {false, true}) {
            // A fixed item has one form, so measuring it a second time would add nothing.
            if (expanded && items[i].kind == CompactKind::Fixed) continue;
            // The measure is the drawn width.
            const ItemSize measured = items[i].measure(ui, expanded);
            // The group turns whatever the item draws into one rectangle, whose size can be
            // compared with the measure.
            ImGui::BeginGroup();
            items[i].draw(ui, expanded);
            ImGui::EndGroup();
            EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, measured.width);
            EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().y, measured.height);
            if (items[i].kind == CompactKind::Compactable) {
              const std::string& want = expanded ? c.full[text] : c.compact[text];
              // The drawn text is not read back; its width stands for it, compared with the width
              // of the expected words in the same font.
              EXPECT_FLOAT_EQ(measured.width, ImGui::CalcTextSize(want.c_str()).x) << want;
            }
          }
          if (items[i].kind == CompactKind::Compactable) ++text;
        }
      }
    });
  });
}

TEST(StatusBarItems, AnErrorLineIsDrawnInTheAlertColour) {
  HeadlessUi h;
  // The first value must give the normal text colour, the second another one.
  for (uint64_t plain : {uint64_t{1}, uint64_t{2}}) {
    const std::vector<RowItem> items = status_bar_items({plain, "Something", std::nullopt, std::nullopt});
    uint32_t colour = 0;
    h.frame([&](UiContext& ui) {
      in_window(400, [&] {
        items[0].draw(ui, false);
        const ImDrawList* list = ImGui::GetWindowDrawList();
        // The window's own vertices come first, so the last vertex in the list belongs to the text
        // just drawn.
        colour = list->VtxBuffer.Size > 0 ? list->VtxBuffer.back().col : 0;
      });
    });
    // Converted to the packed form that vertices carry, so the two colours can be compared
    // directly.
    const uint32_t text = ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_Text]);
    if (plain == 1)
      EXPECT_EQ(colour, text);
    else
      EXPECT_NE(colour, text);
  }
}

}  // namespace
}  // namespace qv::ui
