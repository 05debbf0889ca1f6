// The window chrome in headless toolkit frames: caption buttons, the title
// bar, resize zones and panels, seen through recorded viewport requests,
// widget records and painted colours.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <map>
#include <span>

#include "app/application.hpp"
#include "app/window_chrome/panel_layout.hpp"
#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv {
namespace {

using ui::testing::HeadlessUi;

struct Chrome {
  HeadlessUi h;
  std::unique_ptr<Application> app;
  std::vector<std::string> calls;

  explicit Chrome(const std::function<void(AppBuilder&)>& extra = nullptr,
                  std::optional<WindowIcon> icon = std::nullopt,
                  WindowIconCache::TextureMaker make_texture = nullptr) {
    AppBuilder b;
    b.add_top_bar_entry("toolbar", [](RenderContext&, ui::UiContext&) {});
    if (extra) extra(b);
    app = std::make_unique<Application>(RenderContext{}, std::move(b), std::move(icon));
    if (make_texture) app->icon_cache().set_texture_maker(std::move(make_texture));
    frame();
  }
  bool frame() {
    return h.frame([this](ui::UiContext& ui) { app->ui(ui, FrameInfo{}); });
  }
  void settle() { h.settle([this](ui::UiContext& ui) { app->ui(ui, FrameInfo{}); }); }
  const ui::WidgetRecord& widget(std::string_view label) {
    const ui::WidgetRecord* r = h.ui().a11y().find(label);
    if (r == nullptr) throw std::runtime_error("no widget " + std::string(label));
    return *r;
  }
  std::pair<float, float> centre(std::string_view label) {
    const auto& r = widget(label).rect;
    return {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
  }
};

TEST(CaptionButtons, SitAtTheRightEndAndSendTheirRequests) {
  Chrome c;
  EXPECT_EQ(c.widget("Close").rect, (ui::Rect{954, 0, 1000, 46}));
  EXPECT_EQ(c.widget("Minimize").rect.x0, 862);
  for (auto [label, request] : {std::pair{"Minimize", "minimize"}, std::pair{"Maximize", "maximized true"},
                                std::pair{"Close", "close"}}) {
    c.h.viewport().requests.clear();
    auto [x, y] = c.centre(label);
    c.h.click(x, y);
    c.settle();
    EXPECT_EQ(c.h.viewport().requests, (std::vector<std::string>{request})) << label;
  }
}

TEST(CaptionButtons, HoveredCloseIsFilledRed) {
  Chrome c;
  auto [x, y] = c.centre("Close");
  auto before = c.h.filled_at(x - 18, y);
  c.h.move(x, y);
  c.settle();
  EXPECT_EQ(c.h.filled_at(x - 18, y), IM_COL32(196, 43, 28, 255));
  EXPECT_TRUE(c.widget("Close").state.hovered);
  EXPECT_NE(before, c.h.filled_at(x - 18, y));
}

TEST(CaptionButtons, AMaximizedWindowOffersRestoreAndDropsTheResizeZones) {
  Chrome c;
  c.h.ui().viewport_state().maximized = true;
  c.frame();
  EXPECT_EQ(c.h.ui().a11y().find("Maximize"), nullptr);
  auto [x, y] = c.centre("Restore");
  c.h.click(x, y);
  c.settle();
  EXPECT_EQ(c.h.viewport().requests, (std::vector<std::string>{"maximized false"}));
  // No resize zone at the corner: a drag there starts nothing.
  c.h.viewport().requests.clear();
  c.h.move(998, 698);
  c.h.press();
  c.h.move(990, 690);
  c.h.move(980, 680);
  c.h.release();
  c.settle();
  EXPECT_TRUE(c.h.viewport().requests.empty());
}

// The window menu: the application icon as a texture at the display's
// scale, and a popup whose entries send the window requests.
TEST(WindowMenu, IconAtThePixelScaleAndEntriesSendingTheirRequests) {
  WindowIcon icon{std::vector<unsigned char>(8 * 8 * 4, 200), 8, 8};
  std::vector<int> sides;
  Chrome c(nullptr, icon, [&](std::span<const unsigned char> rgba, int w, int h) {
    EXPECT_EQ(rgba.size(), static_cast<std::size_t>(w) * h * 4);
    sides.push_back(w);
    return GlTexture::stand_in(7);
  });
  EXPECT_EQ(c.widget("Window menu").rect, (ui::Rect{0, 0, 46, 46}));
  bool drawn = false;
  for (const ImDrawList* list : std::span(ImGui::GetDrawData()->CmdLists, ImGui::GetDrawData()->CmdListsCount))
    for (const ImDrawCmd& cmd : list->CmdBuffer) drawn |= cmd.TextureId == reinterpret_cast<ImTextureID>(7);
  EXPECT_TRUE(drawn) << "the icon texture is drawn";
  c.frame();
  EXPECT_EQ(sides, (std::vector<int>{20})) << "made once while the scale stays";
  c.h.ui().viewport_state().pixels_per_point = 2;
  c.frame();
  c.frame();
  EXPECT_EQ(sides, (std::vector<int>{20, 40}));
  c.h.ui().viewport_state().pixels_per_point = 1;

  auto menu_item = [&](std::string_view label) -> const ui::WidgetRecord* {
    for (const auto& r : c.h.ui().a11y().records())
      if (r.role == ui::Role::MenuItem && r.label == label) return &r;
    return nullptr;
  };
  struct Case {
    bool maximized;
    const char* entry;
    const char* request;
  };
  for (const Case k : {Case{false, "Minimize", "minimize"}, Case{false, "Maximize", "maximized true"},
                       Case{true, "Restore", "maximized false"}, Case{false, "Close", "close"}}) {
    c.h.ui().viewport_state().maximized = k.maximized;
    c.h.viewport().requests.clear();
    c.frame();
    EXPECT_EQ(menu_item(k.entry), nullptr) << "closed until clicked";
    auto [x, y] = c.centre("Window menu");
    c.h.click(x, y);
    c.settle();
    c.frame();  // a popup measures itself in its first frame
    const ui::WidgetRecord* item = menu_item(k.entry);
    ASSERT_NE(item, nullptr) << k.entry;
    EXPECT_GT((item->rect.y0 + item->rect.y1) / 2, 46) << "below the button";
    EXPECT_TRUE(c.h.viewport().requests.empty()) << "opening sends nothing";
    const float ix = (item->rect.x0 + item->rect.x1) / 2, iy = (item->rect.y0 + item->rect.y1) / 2;
    c.h.move(ix, iy);
    c.settle();
    item = menu_item(k.entry);
    ASSERT_NE(item, nullptr) << k.entry;
    EXPECT_TRUE(item->state.hovered) << k.entry;
    c.h.click(ix, iy);
    c.settle();
    c.frame();
    EXPECT_EQ(c.h.viewport().requests, (std::vector<std::string>{k.request})) << k.entry;
    EXPECT_EQ(menu_item(k.entry), nullptr) << "the menu closes after a choice";
  }
}

TEST(TitleBar, DoubleClickTogglesMaximizedAndADragMovesTheWindow) {
  Chrome c;
  c.h.click(400, 20);
  c.h.click(400, 20);
  c.settle();
  EXPECT_EQ(c.h.viewport().requests, (std::vector<std::string>{"maximized true"}));
  c.h.viewport().requests.clear();
  c.h.move(400, 20);
  c.h.press();
  c.h.move(420, 25);
  c.h.move(460, 30);
  c.settle();
  c.h.release();
  c.settle();
  EXPECT_EQ(c.h.viewport().requests, (std::vector<std::string>{"move"}));
}

TEST(TitleBar, FullscreenHasNoCaptionsNoDragAndNoResizeZones) {
  Chrome c;
  c.h.ui().viewport_state().fullscreen = true;
  c.frame();
  EXPECT_EQ(c.h.ui().a11y().find("Close"), nullptr);
  c.h.click(400, 20);
  c.h.click(400, 20);
  c.settle();
  EXPECT_TRUE(c.h.viewport().requests.empty());
}

// In fullscreen the top bar is as tall as its entries, never below 20
// points and without a maximum; the window's bar keeps its 46.
TEST(TitleBar, FullscreenBarFollowsItsEntriesFromTwentyPointsUp) {
  struct Case {
    float entry, fullscreen_min, fullscreen_max;
  };
  for (const Case c : {Case{4, 20, 30}, Case{80, 80, 110}}) {
    SCOPED_TRACE(c.entry);
    float top = 0;
    Chrome chrome([&](AppBuilder& b) {
      b.add_top_bar_entry("tall", [&](RenderContext&, ui::UiContext&) { ImGui::Dummy(ImVec2(40, c.entry)); });
      b.set_central_fallback([&](RenderContext&, ui::UiContext&) { top = ImGui::GetCursorScreenPos().y; });
    });
    EXPECT_EQ(top, 46);
    chrome.h.ui().viewport_state().fullscreen = true;
    for (int i = 0; i < 3; ++i) chrome.frame();
    EXPECT_GE(top, c.fullscreen_min);
    EXPECT_LE(top, c.fullscreen_max);
  }
}

TEST(ResizeZones, ADragAtAnEdgeStartsAResizeInItsDirection) {
  Chrome c;
  struct Case {
    float x, y;
    const char* request;
    ui::CursorShape cursor;
  };
  for (const Case k : {Case{998, 698, "resize SouthEast", ui::CursorShape::ResizeSouthEast},
                       Case{500, 698, "resize South", ui::CursorShape::ResizeSouth},
                       Case{1, 300, "resize West", ui::CursorShape::ResizeWest}}) {
    c.h.viewport().requests.clear();
    c.h.move(k.x, k.y);
    c.settle();
    EXPECT_EQ(c.h.viewport().cursor, k.cursor) << k.request;
    c.h.press();
    c.h.move(k.x - 10, k.y - 10);
    c.h.move(k.x - 20, k.y - 20);
    c.settle();
    c.h.release();
    c.settle();
    EXPECT_EQ(c.h.viewport().requests, (std::vector<std::string>{k.request}));
  }
}

TEST(Panels, CentralFallbackSlotHooksAndClosedPanelStrips) {
  std::vector<std::string> order;
  bool drives_open = false;
  Chrome c([&](AppBuilder& b) {
    b.add_panel(PanelSlot::Bottom, [&](RenderContext&, ui::UiContext&) { order.push_back("bottom hook"); });
    b.add_panel(PanelSlot::Top, [&](RenderContext&, ui::UiContext&) { order.push_back("top hook"); });
    b.set_central_fallback([&](RenderContext&, ui::UiContext&) { order.push_back("central"); });
    SidePanelEntry drives;
    drives.id = "drives_panel";
    drives.is_open = [&](const RenderContext&) { return drives_open; };
    drives.set_open = [&](RenderContext&, bool open) {
      order.push_back(open ? "open drives" : "close drives");
      drives_open = open;
    };
    drives.is_available = [](const RenderContext&) { return true; };
    drives.show = [&](RenderContext&, ui::UiContext&) { order.push_back("drives"); };
    drives.default_size = 280;
    drives.min_size = 180;
    drives.side = PanelSide::Left;
    b.add_side_panel(std::move(drives));
  });
  EXPECT_EQ(order, (std::vector<std::string>{"top hook", "bottom hook", "central"}));
  // The closed panel leaves a strip along the left edge: double-clicking it
  // opens it (maximized, so no resize zone lies over the strip).
  c.h.ui().viewport_state().maximized = true;
  order.clear();
  c.h.click(2, 300);
  c.h.click(2, 300);
  c.settle();
  EXPECT_NE(std::find(order.begin(), order.end(), "open drives"), order.end());
  EXPECT_TRUE(drives_open);
  order.clear();
  for (int i = 0; i < 10; ++i) c.frame();  // the open animation runs on the frame clock
  EXPECT_NE(std::find(order.begin(), order.end(), "drives"), order.end());
}

// The application's three side panels, always open, each recording the
// size it is drawn at.
void add_app_side_panels(AppBuilder& b, std::map<std::string, ImVec2>& drawn) {
  auto add = [&](std::string id, PanelSide side, float size, float min) {
    SidePanelEntry panel;
    panel.id = id;
    panel.is_open = [](const RenderContext&) { return true; };
    panel.is_available = [](const RenderContext&) { return true; };
    panel.show = [&drawn, id](RenderContext&, ui::UiContext&) { drawn[id] = ImGui::GetWindowSize(); };
    panel.default_size = size;
    panel.min_size = min;
    panel.side = side;
    b.add_side_panel(std::move(panel));
  };
  add("drives_panel", PanelSide::Left, 280, 180);
  add("grouping_panel", PanelSide::Right, 300, 200);
  add("tasks_sidebar", PanelSide::Right, 340, 260);
}

// With the sidebar, the categories and the tasks panel open the 1000-point
// window asks 920 for panels: they give way so that the central area keeps
// its minimum, drawn narrower while the widths the user chose stay stored.
TEST(Panels, OpenSidePanelsGiveWayToTheCentralArea) {
  float central = -1;
  std::map<std::string, ImVec2> drawn;
  uint32_t sidebar = 0, tasks = 0;  // the panels' ids, as the frame makes them
  Chrome c([&](AppBuilder& b) {
    b.add_panel(PanelSlot::Left, [&](RenderContext&, ui::UiContext&) {
      sidebar = ui::widget_id("drives_panel");
      tasks = ui::widget_id("tasks_sidebar");
    });
    b.set_central_fallback([&](RenderContext&, ui::UiContext&) { central = ImGui::GetContentRegionAvail().x; });
    add_app_side_panels(b, drawn);
  });
  ASSERT_NE(sidebar, 0u);
  c.h.ui().memory().set(sidebar, 250.0);  // a width the user dragged to earlier
  for (int i = 0; i < 30; ++i) c.frame();
  EXPECT_GE(central, central_min_width - 1) << "the window's padding aside";
  for (auto [id, least, asked] : {std::tuple{"drives_panel", 180, 250}, std::tuple{"grouping_panel", 200, 300},
                                   std::tuple{"tasks_sidebar", 260, 340}}) {
    EXPECT_GE(drawn[id].x, least) << id;
    EXPECT_LT(drawn[id].x, asked) << id;
  }
  EXPECT_EQ(c.h.ui().memory().get<double>(sidebar), 250.0) << "the stored width is kept";
  EXPECT_FALSE(c.h.ui().memory().get<double>(tasks).has_value());
}

// In the 800-point window the three panels side by side would go below
// their minimums: the two right panels share one column, one above the
// other, each as wide as its minimum asks and about half as high, and the
// central area keeps its minimum.
TEST(Panels, RightPanelsStackInAWindowTooNarrowForThemSideBySide) {
  float central = -1;
  std::map<std::string, ImVec2> drawn;
  Chrome c([&](AppBuilder& b) {
    b.set_central_fallback([&](RenderContext&, ui::UiContext&) { central = ImGui::GetContentRegionAvail().x; });
    add_app_side_panels(b, drawn);
  });
  c.h.set_window_size(800, 480);
  for (int i = 0; i < 30; ++i) c.frame();
  EXPECT_GE(central, central_min_width - 1) << "the window's padding aside";
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_GE(drawn["drives_panel"].x, 180);
  EXPECT_GE(drawn["grouping_panel"].x, 260) << "the column is as wide as its widest minimum";
  EXPECT_EQ(drawn["grouping_panel"].x, drawn["tasks_sidebar"].x);
  const float full = drawn["drives_panel"].y;
  EXPECT_NEAR(drawn["grouping_panel"].y + drawn["tasks_sidebar"].y, full, 2);
  EXPECT_NEAR(drawn["grouping_panel"].y, drawn["tasks_sidebar"].y, 2);
  // Wide enough again: side by side at full height.
  c.h.set_window_size(1280, 480);
  for (int i = 0; i < 5; ++i) c.frame();
  EXPECT_EQ(drawn["grouping_panel"].y, full);
  EXPECT_EQ(drawn["tasks_sidebar"].y, full);
}

// A panel with a collapsed look: absent while unavailable; fully closed it
// is the collapsed panel alone; opening, open and closing it is the
// expanded panel, which grows from the collapsed height to its size.
TEST(Panels, ACollapsedLookWhileFullyClosedTheExpandedPanelOtherwise) {
  bool available = false, open = false;
  std::vector<std::string> drawn;
  float height = 0;
  Chrome c([&](AppBuilder& b) {
    SidePanelEntry panel;
    panel.id = "selection_panel";
    panel.is_open = [&](const RenderContext&) { return open; };
    panel.set_open = [&](RenderContext&, bool asked) { open = asked; };
    panel.is_available = [&](const RenderContext&) { return available; };
    panel.show = [&](RenderContext&, ui::UiContext&) {
      drawn.push_back("expanded");
      height = ImGui::GetContentRegionAvail().y;
    };
    panel.show_collapsed = [&](RenderContext&, ui::UiContext&) {
      drawn.push_back("collapsed");
      height = ImGui::GetContentRegionAvail().y;
    };
    panel.default_size = 175;
    panel.min_size = 65;
    panel.side = PanelSide::Bottom;
    b.add_side_panel(std::move(panel));
  });
  auto frames = [&](int n) {
    std::vector<std::string> seen;
    for (int i = 0; i < n; ++i) {
      drawn.clear();
      c.frame();
      seen.push_back(drawn.empty() ? "none" : drawn.front());
    }
    return seen;
  };
  EXPECT_EQ(frames(2), (std::vector<std::string>{"none", "none"})) << "not available";
  available = true;
  EXPECT_EQ(frames(1), std::vector<std::string>{"collapsed"});
  const float collapsed = height;
  EXPECT_GT(collapsed, 0);
  EXPECT_LT(collapsed, 65);

  // Opening: the expanded panel once the animation has left its start,
  // growing from the collapsed height.
  open = true;
  c.frame();
  std::vector<float> heights;
  for (int i = 0; i < 20; ++i) {
    drawn.clear();
    c.frame();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn.front(), "expanded") << i;
    heights.push_back(height);
  }
  EXPECT_GE(heights.front(), collapsed);
  EXPECT_LT(heights.front(), heights.back());
  EXPECT_TRUE(std::is_sorted(heights.begin(), heights.end()));
  EXPECT_NEAR(heights.back(), 175, 1);

  // Closing: the expanded panel shrinks until the animation ends, then the
  // collapsed panel alone.
  open = false;
  const std::vector<std::string> closing = frames(20);
  EXPECT_EQ(closing.front(), "expanded");
  EXPECT_EQ(closing.back(), "collapsed");
  const auto first_collapsed = std::find(closing.begin(), closing.end(), "collapsed");
  EXPECT_TRUE(std::all_of(first_collapsed, closing.end(), [](const std::string& s) { return s == "collapsed"; }));
  EXPECT_NEAR(height, collapsed, 0.5);
}

TEST(Application, UiPassStoresThePreviousFramesCpuTime) {
  Chrome c;
  c.h.frame([&](ui::UiContext& ui) { c.app->ui(ui, FrameInfo{3, 0.004f}); });
  ASSERT_NE(c.app->context().state.get<FrameCpuTime>(), nullptr);
  EXPECT_EQ(c.app->context().state.get<FrameCpuTime>()->seconds, 0.004f);
  EXPECT_EQ(c.app->clear_color(), (std::array<float, 4>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace qv
