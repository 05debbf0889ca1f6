// Collapsing sections in real toolkit frames: state kept in widget memory,
// the body animated and clipped while it folds.
#include <gtest/gtest.h>
#include <imgui.h>

#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/imgui_ext/widgets.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv::ui {
namespace {

using testing::HeadlessUi;

constexpr uint32_t body_fill = 0xff3366ccu;  // packed ABGR
constexpr float body_height = 100;

// Carries what a frame showed out to the test. draw() refreshes the values, except that body_top
// keeps its last position when the body is not drawn.
struct Page {
  bool default_open = true;
  bool body_drawn = false;
  float header_y = 0;    // top of the header row
  float body_top = 0;    // where the body starts
  float after_y = 0;     // where the next item starts
  bool open = false;
  const WidgetRecord* header = nullptr;

  // A section titled "Details" whose body is a 100-point filled block,
  // followed by one more item.
  void draw(HeadlessUi& h) {
    // Cleared first because the section runs the callback only when it draws the body.
    body_drawn = false;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(HeadlessUi::width, HeadlessUi::height));
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    header_y = ImGui::GetCursorScreenPos().y;
    // The open state can already be false while the body is still being drawn for the closing
    // animation.
    open = collapsing_section(h.ui(), "Details", default_open, [&] {
      body_drawn = true;
      body_top = ImGui::GetCursorScreenPos().y;
      const ImVec2 p = ImGui::GetCursorScreenPos();
      ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + 200, p.y + body_height), body_fill);
      ImGui::Dummy(ImVec2(200, body_height));
    });
    // Taken right after the section, so after_y - body_top is the height the body was given, plus
    // any item spacing; hence the 5-point tolerances in the tests.
    after_y = ImGui::GetCursorScreenPos().y;
    ImGui::Text("after");
    ImGui::End();
  }
  // The function holds the page's address and a reference to the harness, so both must outlive it.
  HeadlessUi::DrawFn fn(HeadlessUi& h) {
    return [this, &h](UiContext&) { draw(h); };
  }
};

// Runs one more frame that opens the same window, so the title is hashed under the same id stack
// as in Page::draw. The section itself is not drawn in that frame.
uint32_t details_id(HeadlessUi& h) {
  uint32_t id = 0;
  h.frame([&](UiContext&) {
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    id = widget_id("Details");
    ImGui::End();
  });
  return id;
}

TEST(CollapsingSection, AClickFoldsTheBodyAwayOverTheAnimationClippedAndTakingOnlyItsShare) {
  HeadlessUi h;
  h.ui().a11y().set_recording(true);
  Page page;
  h.frame(page.fn(h));
  ASSERT_TRUE(page.open);
  ASSERT_TRUE(page.body_drawn) << "open by default";
  const float full_after = page.after_y;
  EXPECT_NEAR(full_after - page.body_top, body_height, 5.0f);
  const WidgetRecord* header = h.ui().a11y().find("Details");
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->role, Role::CollapsingHeader);
  EXPECT_TRUE(header->state.selected) << "the record carries the open state";

  h.click(50, page.header_y + 5);
  // Press and release arrive in separate frames, so one call to frame() would not complete the
  // click.
  h.settle(page.fn(h));
  EXPECT_FALSE(page.open);
  // Some frame of the animation has the body part way folded.
  float shown = body_height;
  // Starts from the full height and stops once more than about 10 points are folded away, so the
  // checks below see a partly closed body. The 10-frame cap, a sixth of a second, ends the loop if
  // nothing moves.
  for (int i = 0; i < 10 && page.body_drawn && shown > body_height - 10; ++i) {
    h.frame(page.fn(h));
    shown = page.after_y - page.body_top;
  }
  ASSERT_TRUE(page.body_drawn) << "still folding";
  EXPECT_GT(shown, 0.0f);
  EXPECT_LT(shown, body_height - 10) << "the rest of the page moves up with the animation";
  EXPECT_EQ(h.filled_at(100, page.body_top + 1), body_fill);
  // Sampled 2 points below the visible share, where the unclipped block would still have painted.
  EXPECT_NE(h.filled_at(100, page.body_top + shown + 2), body_fill) << "the body is clipped at its share";

  for (int i = 0; i < 10; ++i) h.frame(page.fn(h));
  EXPECT_FALSE(page.body_drawn) << "fully closed draws nothing";
  EXPECT_LT(page.after_y, full_after - body_height + 1);
  EXPECT_FALSE(h.ui().tweens().animating()) << "no frames asked for once it arrived";
}

TEST(CollapsingSection, StateSurvivesAWidgetMemoryRoundTrip) {
  std::string saved;
  uint32_t id = 0;
  {
    HeadlessUi h;
    Page page;
    h.frame(page.fn(h));
    h.click(50, page.header_y + 5);
    h.settle(page.fn(h));
    // Lets the closing animation finish before the state is saved.
    for (int i = 0; i < 10; ++i) h.frame(page.fn(h));
    ASSERT_FALSE(page.body_drawn);
    id = details_id(h);
    saved = h.ui().memory().serialize();
  }
  HeadlessUi h;
  // Loaded before any frame runs, because drawing the section for the first time would store its
  // default.
  ASSERT_TRUE(h.ui().memory().load(saved));
  EXPECT_EQ(details_id(h), id) << "the id is the same in every run";
  Page page;  // open by default, but the stored flag wins
  h.frame(page.fn(h));
  EXPECT_FALSE(page.open);
  EXPECT_FALSE(page.body_drawn) << "no opening animation after a restart";
  // The default passed is true, so a closed result can only come from the stored flag.
  const SectionState state = section_state(h.ui(), id, true);
  EXPECT_FALSE(state.open);
  ASSERT_TRUE(state.height.has_value()) << "the height measured while it was open";
  EXPECT_NEAR(*state.height, body_height, 5.0f);
}

TEST(CollapsingSection, TheFirstOpeningGrowsTowardTenPointsThenStoresTheMeasuredHeight) {
  HeadlessUi h;
  Page page;
  page.default_open = false;
  h.frame(page.fn(h));
  EXPECT_FALSE(page.body_drawn);
  const uint32_t id = details_id(h);
  // Asking with the opposite default shows that the value was stored and not just handed back.
  EXPECT_FALSE(section_state(h.ui(), id, true).open) << "the default was stored on first use";
  EXPECT_FALSE(section_state(h.ui(), id, true).height.has_value());

  h.click(50, page.header_y + 5);
  h.settle(page.fn(h));
  // One frame beyond the click, early enough to catch the body while it is still growing.
  h.frame(page.fn(h));
  ASSERT_TRUE(page.body_drawn);
  const float shown = page.after_y - page.body_top;
  EXPECT_GT(shown, 0.0f);
  EXPECT_LE(shown, 10.0f) << "no height known yet";
  // By now the body has been drawn and measured, so the section can grow to its real height
  // instead of the provisional one.
  for (int i = 0; i < 10; ++i) h.frame(page.fn(h));
  EXPECT_NEAR(page.after_y - page.body_top, body_height, 5.0f);
  const SectionState state = section_state(h.ui(), id, false);
  EXPECT_TRUE(state.open);
  ASSERT_TRUE(state.height.has_value());
  EXPECT_NEAR(*state.height, body_height, 5.0f);
}

TEST(CollapsingSection, KeyboardFocusAndSpaceFoldIt) {
  HeadlessUi h;
  Page page;
  h.frame(page.fn(h));
  const uint32_t id = details_id(h);
  h.ui().focus().request_focus(id);
  // Lets the section be drawn with focus before Space arrives. No click is sent, so the fold comes
  // from the key alone.
  h.frame(page.fn(h));
  h.key(Key::Space);
  h.settle(page.fn(h));
  EXPECT_FALSE(page.open);
}

}  // namespace
}  // namespace qv::ui
