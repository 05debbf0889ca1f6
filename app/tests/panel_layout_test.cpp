#include "app/window_chrome/panel_layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/window_chrome/window_icon_cache.hpp"

namespace qv {
namespace {

using ui::Rect;

TEST(PanelCarver, CarvesTopThenSidesThenBottomAndLeavesTheCentre) {
  PanelCarver c(Rect{0, 0, 1000, 700});
  EXPECT_EQ(c.take_top(46), (Rect{0, 0, 1000, 46}));
  EXPECT_EQ(c.take_left(280), (Rect{0, 46, 280, 700}));
  EXPECT_EQ(c.take_right(300), (Rect{700, 46, 1000, 700}));
  EXPECT_EQ(c.take_bottom(24), (Rect{280, 676, 700, 700})) << "bottom panels sit between the side panels";
  EXPECT_EQ(c.remaining(), (Rect{280, 46, 700, 676}));
  EXPECT_EQ(c.take_left(5000), (Rect{280, 46, 700, 676})) << "never more than is left";
  EXPECT_EQ(c.remaining().width(), 0);
}

// Every combination of the app's left and right panels (sidebar 280/180,
// categories 300/200, tasks 340/260) at window widths from the minimum up:
// the central area keeps its minimum, panels never grow, a panel gives up
// nothing while there is room, and never goes below its minimum while the
// minimums leave the central area its room.
TEST(FitSidePanels, TheCentralAreaKeepsItsMinimumWithEveryCombinationOfPanels) {
  struct Panel {
    float size, min;
  };
  const Panel sidebar{280, 180}, categories{300, 200}, tasks{340, 260};
  const std::vector<std::vector<Panel>> combinations = {
      {}, {sidebar}, {tasks}, {categories}, {sidebar, tasks}, {sidebar, categories}, {categories, tasks},
      {sidebar, categories, tasks}};
  for (float window : {800.0f, 900.0f, 1000.0f, 1280.0f, 1920.0f}) {
    for (const auto& panels : combinations) {
      std::vector<float> widths, minimums;
      float asked = 0, least = 0;
      for (const Panel& p : panels) {
        widths.push_back(p.size);
        minimums.push_back(p.min);
        asked += p.size;
        least += p.min;
      }
      const std::vector<float> fitted = fit_side_panels(widths, minimums, window);
      ASSERT_EQ(fitted.size(), panels.size());
      float taken = 0;
      for (size_t i = 0; i < panels.size(); ++i) {
        SCOPED_TRACE(testing::Message() << window << " wide, " << panels.size() << " panels, panel " << i);
        taken += fitted[i];
        EXPECT_LE(fitted[i], panels[i].size);
        if (window - asked >= central_min_width) {
          EXPECT_EQ(fitted[i], panels[i].size) << "room enough";
        }
        if (window - least >= central_min_width) {
          EXPECT_GE(fitted[i], panels[i].min);
        }
      }
      EXPECT_GE(window - taken, central_min_width) << window << " wide, " << panels.size() << " panels";
    }
  }
}

TEST(FitSidePanels, PanelsGiveUpTheirRoomAboveTheMinimumFirst) {
  // 800 wide, sidebar and tasks: 160 short; 100 and 80 of room above the
  // minimums, given up in that proportion.
  EXPECT_EQ(fit_side_panels(std::vector<float>{280, 340}, std::vector<float>{180, 260}, 800),
            (std::vector<float>{191, 268}));
  // A panel already at its minimum keeps it while another has room.
  EXPECT_EQ(fit_side_panels(std::vector<float>{180, 400}, std::vector<float>{180, 260}, 800),
            (std::vector<float>{180, 280}));
  // All at their minimums and still short: shared in proportion to width.
  EXPECT_EQ(fit_side_panels(std::vector<float>{200, 200}, std::vector<float>{200, 200}, 640),
            (std::vector<float>{150, 150}));
  EXPECT_EQ(fit_side_panels(std::vector<float>{200}, std::vector<float>{100}, 300),
            (std::vector<float>{0})) << "narrower than the central minimum: the panels give way entirely";
  EXPECT_TRUE(fit_side_panels({}, {}, 800).empty());
}

// The app's panels (sidebar on the left; categories and tasks on the
// right, which may share a column) at window widths from the minimum up:
// side by side while their minimums leave the central area its room,
// otherwise the right panels stack, and then every panel still gets at
// least its minimum width in windows of 780 points or more.
TEST(FitSidePanels, PanelsOfOneSideStackWhereSideBySideTheyWouldGoBelowTheirMinimums) {
  const SidePanelAsk sidebar{280, 180, 180, 0}, categories{300, 200, 200, 1}, tasks{340, 260, 260, 1};
  struct Case {
    float window;
    std::vector<SidePanelAsk> panels;
    bool stacks;
  };
  const std::vector<Case> cases = {
      {800, {sidebar, categories, tasks}, true},     {900, {sidebar, categories, tasks}, true},
      {979, {sidebar, categories, tasks}, true},     {980, {sidebar, categories, tasks}, false},
      {1280, {sidebar, categories, tasks}, false},   {800, {categories, tasks}, false},
      {800, {sidebar, tasks}, false},                {780, {sidebar, categories, tasks}, true},
      {600, {categories, tasks}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.window << " wide, " << c.panels.size() << " panels");
    const SidePanelFit fit = fit_side_panel_columns(c.panels, c.window);
    ASSERT_EQ(fit.widths.size(), c.panels.size());
    ASSERT_EQ(fit.stacked.size(), c.panels.size());
    float taken = 0, column = 0;
    for (size_t i = 0; i < c.panels.size(); ++i) {
      EXPECT_EQ(fit.stacked[i], c.stacks && c.panels[i].column == 1) << "panel " << i;
      EXPECT_GE(fit.widths[i], c.panels[i].minimum) << "panel " << i;
      if (fit.stacked[i]) {
        column = std::max(column, fit.widths[i]);
      } else {
        taken += fit.widths[i];
      }
    }
    taken += column;
    EXPECT_GE(c.window - taken, central_min_width);
    for (size_t i = 0; i < c.panels.size(); ++i) {
      if (fit.stacked[i]) {
        EXPECT_EQ(fit.widths[i], column) << "one column, one width";
      }
    }
  }
}

TEST(FitSidePanels, OnlyPanelsOfTheSameColumnThatAreShownStack) {
  // A panel that is not shown (a closed strip, column -1) never stacks; a
  // column key with one panel has nothing to stack with.
  const SidePanelFit fit =
      fit_side_panel_columns(std::vector<SidePanelAsk>{{180, 180, 180, 0}, {5, 5, 5, -1}, {260, 260, 260, 1}}, 700);
  EXPECT_EQ(fit.stacked, (std::vector<bool>{false, false, false}));
  // An opening panel (drawn narrower than its minimum) already stacks, so
  // the column does not jump in the middle of the animation.
  const SidePanelFit opening = fit_side_panel_columns(
      std::vector<SidePanelAsk>{{180, 180, 180, 0}, {40, 40, 200, 1}, {260, 260, 260, 1}}, 800);
  EXPECT_EQ(opening.stacked, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(opening.widths[1], 260);
}

TEST(TitleBarLayout, WindowMenuCaptionsAndTheEntriesBetween) {
  const Rect bar{0, 0, 1000, 46};
  const Rect content{9, 9, 991, 37};
  TitleBarLayout l = title_bar_layout(bar, content, false, true);
  ASSERT_TRUE(l.window_menu.has_value());
  EXPECT_EQ(*l.window_menu, (Rect{0, 0, 46, 46}));
  ASSERT_TRUE(l.has_captions);
  EXPECT_EQ(l.captions[0], (Rect{862, 0, 908, 46}));
  EXPECT_EQ(l.captions[2], (Rect{954, 0, 1000, 46}));
  EXPECT_EQ(l.content, (Rect{54, 9, 862, 37}));

  TitleBarLayout no_icon = title_bar_layout(bar, content, false, false);
  EXPECT_FALSE(no_icon.window_menu.has_value());
  EXPECT_EQ(no_icon.content.x0, 9);

  TitleBarLayout full = title_bar_layout(bar, content, true, true);
  EXPECT_FALSE(full.window_menu.has_value());
  EXPECT_FALSE(full.has_captions);
  EXPECT_EQ(full.content, content);

  TitleBarLayout narrow = title_bar_layout(Rect{0, 0, 150, 46}, Rect{9, 9, 141, 37}, false, true);
  EXPECT_EQ(narrow.content.width(), 0) << "no room for entries below 192 points";
  EXPECT_EQ(narrow.captions[0].x0, 12) << "captions still take the rightmost 138";
  EXPECT_EQ(narrow.window_menu->x1, 46);
}

TEST(ResizeZones, EightZonesAlongTheEdges) {
  auto zones = resize_zones_of(Rect{0, 0, 1000, 700});
  auto find = [&](ui::ResizeDirection d) {
    for (const auto& z : zones)
      if (z.direction == d) return z;
    return zones[0];
  };
  EXPECT_EQ(find(ui::ResizeDirection::NorthWest).rect, (Rect{0, 0, 10, 10}));
  EXPECT_EQ(find(ui::ResizeDirection::SouthEast).rect, (Rect{990, 690, 1000, 700}));
  EXPECT_EQ(find(ui::ResizeDirection::North).rect, (Rect{10, 0, 990, 5}));
  EXPECT_EQ(find(ui::ResizeDirection::East).rect, (Rect{995, 10, 1000, 690}));
  EXPECT_EQ(find(ui::ResizeDirection::West).cursor, ui::CursorShape::ResizeWest);
}

TEST(WindowIcon, BoxResamplingWeighsColoursByAlpha) {
  // 2 × 2: opaque red, transparent green, opaque blue, half-transparent white.
  const std::vector<unsigned char> icon = {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255, 255, 128};
  auto one = resample_icon(icon, 2, 2, 1);
  EXPECT_EQ(one, (std::vector<unsigned char>{(255 + 128) / 4, 128 / 4, (255 + 128) / 4, (255 + 255 + 128) / 4}));
  auto up = resample_icon(std::vector<unsigned char>{10, 20, 30, 255}, 1, 1, 3);
  ASSERT_EQ(up.size(), 36u) << "an icon smaller than the target still fills n × n";
  for (std::size_t i = 0; i < up.size(); i += 4) EXPECT_EQ(up[i + 2], 30);
  EXPECT_EQ(icon_texture_side(1.0f), 20);
  EXPECT_EQ(icon_texture_side(1.5f), 30);
  EXPECT_EQ(icon_texture_side(0.01f), 1);
}

}  // namespace
}  // namespace qv
