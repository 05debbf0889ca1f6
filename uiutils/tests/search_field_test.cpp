/*
 * Draws the toolbar search field in headless ImGui frames and checks its size, clear button,
 * typing, tooltips, outline and text clipping. Harness::draw is the body of a frame: it measures
 * the field, draws it and keeps what it answered; frame runs that body once, settle until no input
 * waits. The tests queue input or ask for focus, run frames, then read the outcome from the
 * Harness, the accessibility records, or the drawn colours and vertices. A frame must have run
 * before a record or the field's id can be used.
 */
#include "uiutils/widgets/search_field.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/testing/headless_ui.hpp"
#include "uiutils/theme.hpp"

namespace qv::ui {
namespace {

using testing::HeadlessUi;

// The toolbar's style: button padding 12 × 6.
template <class F>
void in_window(F&& body) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(HeadlessUi::width, HeadlessUi::height));
  // Begin reads the window padding, so it is pushed first; its 10 points put the body's first item
  // at (10, 10).
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
  ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  body();
  ImGui::End();
  ImGui::PopStyleVar(2);
}

struct Harness {
  HeadlessUi h;
  SearchFieldConfig config;
  std::string text;
  SearchFieldResponse last;
  ItemSize measured, drawn;
  bool changed_seen = false;
  std::string changed_text;

  Harness() {
    // find searches these records, so recording is on before the first frame.
    h.ui().a11y().set_recording(true);
    // Plain strokes, so an outline is found at its point.
    ImGui::GetStyle().AntiAliasedLines = false;
    // The hint is also the label under which find looks up the text field.
    config.hint = "Search";
  }
  void draw(UiContext& ui) {
    in_window([&] {
      measured = search_field_size(config);
      last = toolbar_search_field(ui, config, text);
      // GetItemRectSize answers for the last item submitted, so this must directly follow the
      // field.
      drawn = ItemSize{ImGui::GetItemRectSize().x, ImGui::GetItemRectSize().y};
      // last is overwritten in every frame and settle may run several, so a change is latched here
      // with the text as it was in that very frame.
      if (last.changed) {
        changed_seen = true;
        changed_text = text;
      }
    });
  }
  void settle() {
    h.settle([this](UiContext& ui) { draw(ui); });
  }
  void frame() {
    h.frame([this](UiContext& ui) { draw(ui); });
  }
  // Answers the first match, or null. The pointer leads into the records of the latest frame, so
  // take what is needed from it before drawing again.
  const WidgetRecord* find(Role role, std::string_view label) {
    for (const WidgetRecord& r : h.ui().a11y().records())
      if (r.role == role && r.label == label) return &r;
    return nullptr;
  }
};

TEST(SearchField, SizesAndTheClearButtonsRoom) {
  struct Case {
    const char* what;
    bool clear;
    std::string text;
    float text_width;  // of the text area
    bool clear_shown;
  };
  const Case cases[] = {
      {"empty: no clear button, the text still stops short of it", true, "", 200 - 26, false},
      {"with text: the clear button at the right end", true, "abc", 200 - 26, true},
      {"clear button off: exactly the configured width", false, "abc", 200 - 0, false},
  };
  for (const Case& c : cases) {
    Harness t;
    t.config.clear_button = c.clear;
    t.config.width = 200;
    t.text = c.text;
    t.frame();
    const float full = 200 + (c.clear ? 26 : 0);  // 14 + padding 12
    EXPECT_FLOAT_EQ(t.measured.width, full) << c.what;
    EXPECT_FLOAT_EQ(t.drawn.width, t.measured.width) << c.what << ": the measure is the drawn width";
    EXPECT_FLOAT_EQ(t.drawn.height, t.measured.height) << c.what;
    EXPECT_FLOAT_EQ(t.measured.height, 2 * 6 + 16) << c.what;
    // With the clear button the text area is 226 − 26 − 26 = 174 wide, without it 200 − 26 = 174:
    // the button's room is added to the configured width, not taken from the text.
    const WidgetRecord* field = t.find(Role::TextField, "Search");
    ASSERT_NE(field, nullptr) << c.what;
    // The text area lies inside the frame (outline and padding) and ends
    // the clear width short of the inner edge.
    EXPECT_NEAR(field->rect.width(), full - 2 * (1 + 12) - (c.clear ? 26 : 0), 0.5) << c.what;
    EXPECT_EQ(t.find(Role::Button, "Clear") != nullptr, c.clear_shown) << c.what;
  }
}

TEST(SearchField, TheClearButtonEmptiesTheTextAndReportsChanged) {
  Harness t;
  t.text = "report";
  t.frame();
  const WidgetRecord* clear = t.find(Role::Button, "Clear");
  ASSERT_NE(clear, nullptr);
  const float x = (clear->rect.x0 + clear->rect.x1) / 2, y = (clear->rect.y0 + clear->rect.y1) / 2;
  t.h.move(x, y);
  t.settle();
  EXPECT_NE(t.find(Role::Tooltip, "Clear"), nullptr) << "without a clear tooltip it reads Clear";
  t.h.click(x, y);
  t.settle();
  // Draws once more with the emptied text, so that the records searched below are those of an
  // empty field.
  t.frame();
  EXPECT_TRUE(t.changed_seen);
  EXPECT_EQ(t.changed_text, "") << "emptied in the frame that reports the change";
  EXPECT_EQ(t.text, "");
  EXPECT_EQ(t.find(Role::Button, "Clear"), nullptr);
}

TEST(SearchField, TypingChangesTheTextAndTheTooltipShows) {
  Harness t;
  t.config.hover_text = "Find by name\nCtrl+F";
  t.config.clear_tooltip = "Empty it";
  t.frame();
  // The id comes from the frame drawn above. Focus has to arrive before the typing, since the
  // characters go to the focused field.
  t.h.ui().focus().request_focus(t.last.id);
  t.frame();
  t.frame();
  ASSERT_TRUE(t.last.has_focus);
  t.h.text("ab");
  t.settle();
  EXPECT_EQ(t.text, "ab");
  EXPECT_TRUE(t.changed_seen);
  ASSERT_NE(t.find(Role::TextField, "Search"), nullptr);
  const Rect field = t.find(Role::TextField, "Search")->rect;
  t.h.move(field.x0 + 5, field.y0 + 3);
  t.settle();
  EXPECT_NE(t.find(Role::Tooltip, "Find by name\nCtrl+F"), nullptr);
  const WidgetRecord* clear = t.find(Role::Button, "Empty it");
  ASSERT_NE(clear, nullptr) << "the given clear tooltip names the button";
}

TEST(SearchField, TheOutlineShowsOnHoverOrFocusOnly) {
  Harness t;
  t.frame();
  // theme_visuals takes true for light, hence the negation.
  const ThemeVisuals v = theme_visuals(!t.h.ui().dark_mode());
  ASSERT_NE(t.find(Role::TextField, "Search"), nullptr);
  const Rect field = t.find(Role::TextField, "Search")->rect;
  // A point on the outermost ring of the frame.
  const float edge_x = 11.0f, mid_y = (field.y0 + field.y1) / 2;
  const uint32_t outline = faded(v.colors.focus_outline);
  t.h.move(500, 500);
  t.settle();
  EXPECT_NE(t.h.filled_at(edge_x, mid_y), outline) << "neither hovered nor focused";
  t.h.move(field.x0 + 5, mid_y);
  t.settle();
  EXPECT_TRUE(t.last.hovered);
  EXPECT_EQ(t.h.filled_at(edge_x, mid_y), outline) << "hovered, not focused";
  t.h.ui().focus().request_focus(t.last.id);
  // The pointer leaves the field, so an outline found below can only come from the focus.
  t.h.move(500, 500);
  t.settle();
  t.frame();
  ASSERT_TRUE(t.last.has_focus);
  EXPECT_EQ(t.h.filled_at(edge_x, mid_y), outline) << "focused, not hovered";
}

// Underscores and descenders hang below the font size; the field's text is
// clipped where they end, not at the font size.
TEST(SearchField, UnderscoresAndDescendersShowWhole) {
  Harness t;
  t.text = "a_b_gjpqy";
  t.frame();
  t.frame();
  const ImFont* font = t.h.fonts().imfont(t.h.fonts().style_font(TextStyle::Body));
  int seen = 0;
  for (char c : std::string("_gjpqy")) {
    const ImFontGlyph* g = font->FindGlyph(static_cast<ImWchar>(c));
    // A glyph that ended within the font size could not show the clipping, so the test demands
    // this first.
    ASSERT_GT(g->Y1, font->FontSize) << c << " reaches below the font size";
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
      const ImDrawList* list = data->CmdLists[l];
      for (const ImDrawCmd& cmd : list->CmdBuffer)
        for (unsigned i = 0; i < cmd.ElemCount; ++i) {
          // Indices count from the command's own vertex offset, so both offsets are added.
          const ImDrawVert& v = list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + i]];
          if (v.uv.x != g->U1 || v.uv.y != g->V1) continue;  // the glyph's bottom corner
          ++seen;
          EXPECT_LE(v.pos.y, cmd.ClipRect.w) << c << ": the bottom row is clipped";
        }
    }
  }
  // Without a matching corner the loop above would pass having checked nothing. The text has seven
  // such glyphs: two underscores and g, j, p, q, y.
  EXPECT_GE(seen, 6);
}

}  // namespace
}  // namespace qv::ui
