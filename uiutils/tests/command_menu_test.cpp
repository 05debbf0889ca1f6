/*
 * Checks how a flat list of command entries becomes a menu, first as a plan and then as drawn
 * rows. The plan tests compare command_menu_plan with short texts made by describe and draw
 * nothing. The drawing tests open a popup through MenuHarness, find rows by label in the
 * accessibility records, move or click at their rectangles and read back the id the menu answered.
 * Colours and text positions are read from the vertices of the last frame, so a frame must be
 * drawn before they are asked for.
 */
#include "uiutils/widgets/command_menu.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/testing/headless_ui.hpp"
#include "uiutils/theme.hpp"

namespace qv::ui {
namespace {

using testing::HeadlessUi;

// The path holds the submenu titles from the outermost inwards; an empty path is a row of the top
// menu. The separator is a menu depth, not a flag: 0 asks for a line in the top menu, 1 in a
// first-level submenu.
CommandEntry entry(std::string id, std::vector<std::string> path = {}, std::optional<uint64_t> separator = {}) {
  CommandEntry e;
  // Copied before the next line moves the id away; in the other order the label could be empty.
  e.label = id;
  e.id = std::move(id);
  e.path = std::move(path);
  e.separator_before = separator;
  return e;
}

// "row 0" or "Tools[1,3)": one plan item per text.
std::vector<std::string> describe(const std::vector<MenuPlanItem>& plan) {
  std::vector<std::string> out;
  for (const auto& item : plan) {
    // The bar marks a separator before the item. Submenus print a half-open range, so "Tools[1,5)"
    // covers the entries 1 to 4.
    std::string text = item.separator_before ? "| " : "";
    if (item.submenu)
      text += std::string(item.title) + "[" + std::to_string(item.first) + "," + std::to_string(item.last) + ")";
    else
      text += "row " + std::to_string(item.first);
    out.push_back(text);
  }
  return out;
}

using Texts = std::vector<std::string>;

TEST(CommandMenuPlan, GroupsRunsOfEqualPathElementsIntoSubmenus) {
  const std::vector<CommandEntry> six = {
      entry("a"),
      entry("b", {"Tools"}),
      entry("c", {"Tools"}),
      entry("d", {"Tools", "Hashing"}),
      entry("e", {"Tools", "Hashing"}),
      entry("f", {"Help"}),
  };
  // At depth 0 only the first path element counts, so b to e make one Tools submenu although d and
  // e lie deeper.
  EXPECT_EQ(describe(command_menu_plan(six, 0)), (Texts{"row 0", "Tools[1,5)", "Help[5,6)"}));
  // The entries b to e. Indices in a plan count from the start of the span passed in, so b is row
  // 0 here and d and e become Hashing[2,4).
  const auto tools = std::span(six).subspan(1, 4);
  EXPECT_EQ(describe(command_menu_plan(tools, 1)), (Texts{"row 0", "row 1", "Hashing[2,4)"}));
  // Both path elements of d and e are used up at depth 2, which makes them plain rows.
  EXPECT_EQ(describe(command_menu_plan(tools.subspan(2), 2)), (Texts{"row 0", "row 1"}));
  EXPECT_TRUE(command_menu_plan({}, 0).empty());
}

// A mark draws a line when its depth equals the depth being planned and the item is not the first
// of that menu. For a submenu the mark of its first entry decides.
TEST(CommandMenuPlan, SeparatorRules) {
  struct Case {
    const char* what;
    std::vector<CommandEntry> entries;
    std::size_t depth;
    Texts plan;
  };
  // In the last case b stands between two Tools entries. The plan keeps the order of the entries,
  // so it does not merge them: the result is Tools[0,1), row 1, Tools[2,3).
  const Case cases[] = {
      {"the first row never gets one", {entry("a", {}, 0), entry("b", {}, 0)}, 0, {"row 0", "| row 1"}},
      {"a mark for another depth draws nothing", {entry("a"), entry("b", {}, 1)}, 0, {"row 0", "row 1"}},
      {"a depth-1 mark on a submenu's first row: nothing at depth 0",
       {entry("a"), entry("b", {"Tools"}, 1), entry("c", {"Tools"})},
       0,
       {"row 0", "Tools[1,3)"}},
      {"and nothing at depth 1, where it is the first row",
       {entry("b", {"Tools"}, 1), entry("c", {"Tools"}, 1)},
       1,
       {"row 0", "| row 1"}},
      {"a depth-0 mark on a submenu's first entry separates the submenu",
       {entry("a"), entry("b", {"Tools"}, 0)},
       0,
       {"row 0", "| Tools[1,2)"}},
      {"two runs of one title apart are two submenus",
       {entry("a", {"Tools"}), entry("b"), entry("c", {"Tools"})},
       0,
       {"Tools[0,1)", "row 1", "Tools[2,3)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(command_menu_plan(c.entries, c.depth)), c.plan) << c.what;
}

// A popup menu holding the entries, opened on the first frame.
struct MenuHarness {
  HeadlessUi h;
  std::vector<CommandEntry> entries;
  // Set on the frame a row is run and kept through later frames, so it can be read after settling.
  // Tests that click twice reset it in between.
  std::optional<std::string> answer;
  // Asks for the popup once. If it stayed set, a menu closed by a row would open again on the next
  // frame and open could not show that it closed.
  bool open_request = true;
  // Whether the popup was drawn on the last frame.
  bool open = false;
  ImVec2 at{20, 20};  // where the menu opens

  void draw(UiContext& ui) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(HeadlessUi::width, HeadlessUi::height));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    if (open_request) ImGui::OpenPopup("menu");
    open_request = false;
    // Applies to the next window begun, so it must come directly before BeginPopup.
    ImGui::SetNextWindowPos(at);
    open = ImGui::BeginPopup("menu");

    if (open) {
      if (auto id = command_menu(ui, entries)) answer = id;
      // ImGui wants EndPopup only when BeginPopup returned true, whereas End below is needed in
      // either case.
      ImGui::EndPopup();
    }
    ImGui::End();
  }
  // A popup is measured, hidden, on its first frame: a few frames more
  // than the harness's own settling place it.
  int settle() {
    for (int i = 0; i < 2; ++i) frame();
    return h.settle([this](UiContext& ui) { draw(ui); });
  }
  void frame() {
    h.frame([this](UiContext& ui) { draw(ui); });
  }
  // Throws when no row has the label, so the failure names the missing row instead of crashing on
  // a null pointer. Callers that draw further frames copy the record or its rectangle first.
  const WidgetRecord& row(std::string_view label) {
    const WidgetRecord* r = h.ui().a11y().find(label);
    if (r == nullptr) throw std::runtime_error("no row " + std::string(label));
    return *r;
  }
  void click(std::string_view label) {
    // A copy, because the click and the settling draw new frames while the coordinates are still
    // in use.
    const Rect rect = row(label).rect;
    h.click((rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2);
    settle();
  }
};

// Vertices of the last frame's glyphs (non-white-pixel triangles) inside a rectangle.
std::vector<uint32_t> glyph_colors_in(Rect rect) {
  std::vector<uint32_t> colors;
  ImDrawData* data = ImGui::GetDrawData();
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  // Popups and submenus are windows with draw lists of their own, so all lists are searched, not
  // just the host's.
  for (int l = 0; l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
      if ((v.uv.x != white.x || v.uv.y != white.y) && rect.contains(v.pos.x, v.pos.y)) colors.push_back(v.col);
  return colors;
}

// The left edge of the last frame's glyphs inside a rectangle.
float first_glyph_x(Rect rect) {
  // Starts at the right edge, which is also the answer when the rectangle holds no glyph.
  float x = rect.x1;
  ImDrawData* data = ImGui::GetDrawData();
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  for (int l = 0; l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
      if ((v.uv.x != white.x || v.uv.y != white.y) && rect.contains(v.pos.x, v.pos.y)) x = std::min(x, v.pos.x);
  return x;
}

// A row that opens a submenu lines up with the command rows: as high,
// its title where their labels start; the last row lies inside the menu.
TEST(CommandMenu, SubmenuRowsLineUpWithTheCommandRows) {
  MenuHarness m;
  m.entries = {entry("scan"), entry("hash", {"Hashing"}), entry("quit")};
  m.settle();
  const Rect scan = m.row("scan").rect, title = m.row("Hashing").rect, quit = m.row("quit").rect;
  EXPECT_EQ(title.x0, scan.x0);
  EXPECT_EQ(title.height(), scan.height());
  // One point of tolerance, since the first letters differ and each glyph has its own space at the
  // left.
  EXPECT_NEAR(first_glyph_x(title), first_glyph_x(scan), 1.0f) << "the title starts where the labels start";
  // The gap below the submenu row must equal the gap above it; a row of another height or spacing
  // would break the rhythm here.
  EXPECT_NEAR(quit.y0 - title.y1, title.y0 - scan.y1, 0.5f) << "the rows keep one pitch";
  // The innermost open popup is the last on ImGui's stack, and here that is the menu itself as no
  // submenu is open.
  const ImGuiWindow* menu = GImGui->OpenPopupStack.back().Window;
  ASSERT_NE(menu, nullptr);
  EXPECT_LE(quit.y1, menu->InnerClipRect.Max.y) << "the last row is not cut by the menu's edge";
}

TEST(CommandMenu, PlainRowsCloseTheMenuToggleRowsKeepItOpen) {
  MenuHarness m;
  m.entries = {entry("scan"), entry("hidden")};
  // Having a value at all makes the row a tick box, even when the value is false; an entry without
  // one is a plain row.
  m.entries[1].checked = false;
  m.settle();
  ASSERT_TRUE(m.open);
  EXPECT_EQ(m.row("hidden").role, Role::CheckBox);
  // The tick-box row is clicked first because the plain row closes the menu and would leave
  // nothing to click.
  m.click("hidden");
  EXPECT_EQ(m.answer, "hidden");
  EXPECT_TRUE(m.open) << "a tick-box row leaves the menu open";
  // Cleared so that the next check cannot pass on the answer of the first click.
  m.answer.reset();
  m.click("scan");
  EXPECT_EQ(m.answer, "scan");
  EXPECT_FALSE(m.open) << "a plain row closes it";
}

TEST(CommandMenu, SubmenuTitlesAreDescribedAndOpenOnHover) {
  MenuHarness m;
  m.entries = {entry("scan"), entry("hash", {"Hashing"})};
  m.settle();
  const WidgetRecord title = m.row("Hashing");
  EXPECT_EQ(title.role, Role::MenuItem);
  EXPECT_FALSE(title.state.selected);
  EXPECT_FALSE(title.state.hovered);
  // Rows of a closed submenu are not described, so finding this label later proves that the
  // submenu opened.
  EXPECT_EQ(m.h.ui().a11y().find("hash"), nullptr);
  const Rect scan = m.row("scan").rect;
  EXPECT_GE(title.rect.y0, scan.y1 - 1) << "the title's place follows the row above it";
  m.h.move((title.rect.x0 + title.rect.x1) / 2, (title.rect.y0 + title.rect.y1) / 2);
  // The submenu may take several frames to open after the pointer arrives. The loop ends as soon
  // as its row is described, and after 30 frames in any case.
  for (int i = 0; i < 30 && !m.h.ui().a11y().find("hash"); ++i) m.frame();
  EXPECT_TRUE(m.row("Hashing").state.selected) << "hovering opens the submenu";
  EXPECT_TRUE(m.row("Hashing").state.hovered);
  const Rect hash = m.row("hash").rect;
  m.h.move((hash.x0 + hash.x1) / 2, (hash.y0 + hash.y1) / 2);
  // Gives the menus a few frames to follow the pointer into the submenu before the click.
  for (int i = 0; i < 5; ++i) m.frame();
  m.click("hash");
  EXPECT_EQ(m.answer, "hash");
}

// A submenu is measured, hidden, in its first frame and placed in the
// second on the side where it fits: left of its menu when the right has
// no room. Its rows are described only where they are drawn (a click on a
// row's measuring place would land beside the menus and close them), and
// a click on a row runs it on either side.
TEST(CommandMenu, SubmenuRowsAreDescribedWhereDrawnAndRunOnEitherSide) {
  struct Case {
    const char* what;
    float menu_x;
    bool leftwards;
  };
  // The second menu starts 150 points from the right edge, too little for the menu and a submenu
  // beside it.
  const Case cases[] = {
      {"room on the right", 20, false},
      {"no room on the right", HeadlessUi::width - 150, true},
  };
  // A long label makes the submenu wide, so the side it opens on is decided by the room left.
  const std::string hash = "Hash content of this folder";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MenuHarness m;
    m.at = ImVec2(c.menu_x, 20);
    m.entries = {entry("scan"), entry(hash, {"Hashing"}), entry("Exclude from hashing", {"Hashing"})};
    m.settle();
    const Rect title = m.row("Hashing").rect;
    m.h.move((title.x0 + title.x1) / 2, (title.y0 + title.y1) / 2);
    for (int i = 0; i < 30 && !m.h.ui().a11y().find(hash); ++i) m.frame();
    // Taken on the first frame that describes the row and compared below with the settled place.
    // If the hidden measuring frame were described, the two would differ.
    const Rect first = m.row(hash).rect;
    m.settle();
    const Rect placed = m.row(hash).rect;
    // A submenu on the left ends near the title's left edge, with up to 10 points of overlap
    // allowed; one on the right ends far beyond it.
    EXPECT_EQ(placed.x1 <= title.x0 + 10, c.leftwards) << "the submenu's side";
    EXPECT_EQ(first.x0, placed.x0) << "first described where it is drawn";
    EXPECT_EQ(first.y0, placed.y0);
    m.h.move((placed.x0 + placed.x1) / 2, (placed.y0 + placed.y1) / 2);
    m.settle();
    // Makes sure the pointer is really over the row, so that a wrong answer below is not merely a
    // missed click.
    ASSERT_TRUE(m.row(hash).state.hovered);
    m.click(hash);
    EXPECT_EQ(m.answer, hash);
    EXPECT_FALSE(m.open) << "the row closes the menus";
  }
}

TEST(CommandMenu, DisabledRowsAreGreyedShowTheirReasonAndTakeNoClick) {
  MenuHarness m;
  m.entries = {entry("close"), entry("quit")};
  m.entries[0].disabled_reason = "No snapshot loaded";
  m.entries[1].description = "Exit the application.";
  m.settle();
  // A copy, as its rectangle is used again after more frames have been drawn.
  const WidgetRecord close = m.row("close");
  EXPECT_FALSE(close.state.enabled);
  m.click("close");
  EXPECT_FALSE(m.answer.has_value()) << "a disabled row answers nothing";
  EXPECT_TRUE(m.open);
  // The click left the pointer on the row, so one more frame is enough to look for the tooltip.
  m.frame();
  const WidgetRecord* tip = m.h.ui().a11y().find("No snapshot loaded");
  ASSERT_NE(tip, nullptr) << "the reason shows while the pointer rests on the row";
  EXPECT_EQ(tip->role, Role::Tooltip);

  const ThemeVisuals v = theme_visuals(false);
  const uint32_t full = v.text().to_imu32();
  // Needed beside the check in the loop: with no glyphs in the row the loop would run zero times
  // and prove nothing.
  bool faded_label = false;
  for (uint32_t c : glyph_colors_in(close.rect)) {
    EXPECT_NE(c, full) << "greyed out";
    faded_label |= (c >> IM_COL32_A_SHIFT) < (full >> IM_COL32_A_SHIFT);
  }
  EXPECT_TRUE(faded_label);

  const Rect quit = m.row("quit").rect;
  // Moving to the other row must also take away the first row's reason, which the last check
  // confirms.
  m.h.move((quit.x0 + quit.x1) / 2, (quit.y0 + quit.y1) / 2);
  m.settle();
  m.frame();
  ASSERT_NE(m.h.ui().a11y().find("Exit the application."), nullptr) << "an enabled row shows its description";
  EXPECT_EQ(m.h.ui().a11y().find("No snapshot loaded"), nullptr);
}

TEST(CommandMenu, ShortcutTextStandsDimmedAtTheRightEnd) {
  MenuHarness m;
  m.entries = {entry("quit"), entry("other")};
  m.entries[0].shortcuts = {Shortcut::cmd(Key::Q), Shortcut{1, 0, 0, 0, 0, Key::F4}};
  // The longer label widens the menu beyond what the first row needs. Its shortcut text must then
  // move to the right end instead of simply following the label.
  m.entries[1].label = "A much longer label than quit";
  m.settle();
  const Rect row = m.row("quit").rect;
  const uint32_t weak = theme_visuals(false).weak_text().to_imu32();
  const uint32_t text = theme_visuals(false).text().to_imu32();
  // Extremes of the two colours: the dimmed shortcut text on one side, the label in full colour on
  // the other.
  float weak_min_x = 1e9f, weak_max_x = 0, text_max_x = 0;
  ImDrawData* data = ImGui::GetDrawData();
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  for (int l = 0; l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
      if (v.uv.x == white.x && v.uv.y == white.y) continue;
      // Tried slightly above and slightly below, so that a vertex exactly on the row's top or
      // bottom edge counts.
      if (!row.contains(v.pos.x, v.pos.y - 0.01f) && !row.contains(v.pos.x, v.pos.y + 0.01f)) continue;
      if (v.col == weak) weak_min_x = std::min(weak_min_x, v.pos.x), weak_max_x = std::max(weak_max_x, v.pos.x);
      if (v.col == text) text_max_x = std::max(text_max_x, v.pos.x);
    }
  // Checked first, because with no dimmed vertex the minimum stays 1e9 and the comparisons with
  // the label would pass by themselves.
  ASSERT_LT(weak_min_x, 1e9f) << "the shortcut text is drawn dimmed";
  EXPECT_GT(weak_min_x, text_max_x) << "to the right of the label";
  EXPECT_GT(weak_max_x, row.x1 - 12) << "ending at the right end of the wider row";
  EXPECT_GT(weak_min_x, text_max_x + 20) << "after a gap";
}

TEST(CommandMenuButton, SelectedPaletteRowIsOutlinedThreePointsOutside) {
  HeadlessUi h;
  CommandEntry e = entry("save_all");
  Rect rect;
  auto draw = [&](UiContext& ui, bool selected) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("list", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    // Leaves free space around the button, so the outline outside its rectangle is not clipped by
    // the window.
    ImGui::SetCursorPos(ImVec2(40, 40));
    rect = command_menu_button(ui, e, selected).rect;
    ImGui::End();
  };
  // A one-point stroke is drawn from the atlas's line texture: look for
  // its vertices rather than for a filled triangle.
  const ThemeVisuals v = theme_visuals(false);
  // Finds the leftmost vertex in the selection colour, or 1e9 when nothing is drawn in it.
  auto stroke_left_edge = [&]() {
    float x = 1e9f;
    ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l)
      for (const ImDrawVert& vert : data->CmdLists[l]->VtxBuffer)
        if (vert.col == v.selection_stroke.color.to_imu32()) x = std::min(x, vert.pos.x);
    return x;
  };
  h.frame([&](UiContext& ui) { draw(ui, true); });
  // The outline is expected 3 points left of the row; the tolerance covers half the stroke's width
  // and its smoothed edge.
  EXPECT_NEAR(stroke_left_edge(), rect.x0 - 3, 1.5f);
  const float mid = (rect.y0 + rect.y1) / 2;
  EXPECT_NE(h.filled_at(rect.x0 + 2, mid), v.hovered.button_fill.to_imu32()) << "frameless: no fill of its own";
  h.frame([&](UiContext& ui) { draw(ui, false); });
  // An exact comparison is right here: the start value comes back unchanged when no vertex
  // matched.
  EXPECT_EQ(stroke_left_edge(), 1e9f) << "no outline without the mark";
}

}  // namespace
}  // namespace qv::ui
