// Widgets of the adaptation layer in real toolkit frames.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <utility>

#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/widgets.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/widgets/check_box.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv::ui {
namespace {

using testing::HeadlessUi;

// A window covering the display, so widgets can be placed at known points.
template <class F>
void in_window(F&& body) {
  // The toolkit applies these two settings to the next Begin, so they have to come before it. With
  // the window at the origin, its coordinates and the display's agree.
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(HeadlessUi::width, HeadlessUi::height));
  ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  body();
  ImGui::End();
}

TEST(InputBridge, APressAndReleaseInOneBatchReachTheToolkitOverTwoFrames) {
  HeadlessUi h;
  int pressed_frames = 0, clicks = 0, key_presses = 0;
  auto draw = [&](UiContext&) {
    in_window([&] {
      Response r = interact(h.ui(), Rect{10, 10, 110, 40}, widget_id("button"), SenseClick);
      if (r.held) ++pressed_frames;
      if (r.clicked) ++clicks;
      if (ImGui::IsKeyPressed(static_cast<int>(Key::A))) ++key_presses;
    });
  };
  // This frame puts the window and the button on record before any input comes, as the toolkit
  // finds the hovered window among those it already knows. The click at (50, 20) then lies inside
  // the button's 10..110 by 10..40.
  h.frame(draw);
  h.click(50, 20);
  h.key(Key::A);
  EXPECT_EQ(h.settle(draw), 3) << "move and press, then the release, then nothing waits";
  EXPECT_EQ(clicks, 1);
  EXPECT_GE(pressed_frames, 1);
  EXPECT_EQ(key_presses, 1) << "a key tapped within one batch still reaches the toolkit";
}

TEST(InputBridge, AConsumedPressIsHiddenFromTheToolkitsWidgets) {
  HeadlessUi h;
  std::string text = "kept";
  bool seen = false;
  auto draw = [&](UiContext& ui) {
    // The key is consumed first because both of its readers, IsKeyPressed and the text field, run
    // later in the same frame.
    ui.input().consume_key(Key::A);
    in_window([&] {
      seen = seen || ImGui::IsKeyPressed(static_cast<int>(Key::A));
      text_field(ui, "field", text);
    });
  };
  h.frame(draw);
  h.key(Key::A);
  h.text("a");
  h.settle(draw);
  EXPECT_FALSE(seen);
  EXPECT_EQ(text, "kept") << "the typed character went with the consumed press";
}

TEST(TextField, EscapeGivesUpFocusWithoutRevertingAndEnterSubmits) {
  HeadlessUi h;
  std::string text;
  TextFieldResponse last;
  bool cancelled = false, submitted = false;
  auto draw = [&](UiContext& ui) {
    in_window([&] {
      last = text_field(ui, "field", text);
      // settle may draw several frames and each one replaces last, so an answer given for a single
      // frame is collected here with OR. has_focus is a state, and is read from last itself.
      cancelled = cancelled || last.cancelled;
      submitted = submitted || last.submitted;
    });
  };
  h.frame(draw);
  // The id comes from the response of the frame above, so the field has to be drawn once before
  // focus can be requested for it.
  h.ui().focus().request_focus(last.id);
  h.frame(draw);
  h.frame(draw);  // the toolkit activates the field a frame after the request
  ASSERT_TRUE(last.has_focus);
  h.text("abc");
  h.settle(draw);
  EXPECT_EQ(text, "abc");
  h.key(Key::Escape);
  h.settle(draw);
  EXPECT_TRUE(cancelled);
  EXPECT_FALSE(last.has_focus);
  EXPECT_EQ(text, "abc") << "no revert";
  // has_focus is the adaptation layer's answer; this asks the toolkit itself, whose active item
  // has to be released as well.
  EXPECT_FALSE(ImGui::IsAnyItemActive()) << "the toolkit let go of the field";

  h.ui().focus().request_focus(last.id);
  h.frame(draw);
  h.frame(draw);
  // The field still holds "abc". The new character has to land after it, and be taken before the
  // Enter of the same batch ends the editing, to give "abcd".
  h.text("d");
  h.key(Key::Enter);
  h.settle(draw);
  EXPECT_TRUE(submitted);
  EXPECT_FALSE(last.has_focus);
  EXPECT_EQ(text, "abcd");
}

TEST(Modal, BlocksWithEscapeAndOutsideClicksReported) {
  HeadlessUi h;
  bool open = true;
  ModalResponse last;
  bool behind_clicked = false;
  auto draw = [&](UiContext& ui) {
    in_window([&] {
      // This area contains (20, 20), the point clicked below, so one click tests both that the
      // modal shields it and that the click counts as outside.
      if (interact(ui, Rect{0, 0, 100, 100}, widget_id("behind"), SenseClick).clicked) behind_clicked = true;
    });
    last = modal(ui, "ask", open, [] { ImGui::TextUnformatted("Sure?"); });
    // The flag is cleared after modal() has run, so the modal learns of it on the next frame
    // drawn. The test therefore settles once more before it expects no modal to be open.
    if (last.escape || last.clicked_outside) open = false;
  };
  h.settle(draw);
  EXPECT_TRUE(last.shown);
  EXPECT_TRUE(any_modal_open());
  h.click(20, 20);
  h.settle(draw);
  EXPECT_FALSE(behind_clicked) << "the modal blocks what lies behind it";
  EXPECT_FALSE(open) << "the outside click was reported";
  h.settle(draw);
  EXPECT_FALSE(any_modal_open());

  open = true;
  h.settle(draw);
  h.key(Key::Escape);
  h.settle(draw);
  EXPECT_FALSE(open);
}

TEST(Painter, RotatedGlyphsTurnAboutTheirCentre) {
  HeadlessUi h;
  ImVec2 plain_min, plain_max, turned_min, turned_max;
  h.frame([&](UiContext& ui) {
    in_window([&] {
      ImDrawList* list = ImGui::GetWindowDrawList();
      const FontId font = ui.fonts().font(FontFamily::Proportional, 20);
      auto bounds = [&](float angle, ImVec2& lo, ImVec2& hi) {
        // Both measurements append to one draw list. Starting at the present vertex count keeps
        // the window's own vertices and the first glyph's out of the second's bounds.
        const int v0 = list->VtxBuffer.Size;
        paint_rotated(list, ui, font, 20, 100, 100, 0xFFFFFFFF, "I", angle, 105, 110);
        // The bounds start inside out, so the first vertex sets both corners. Had nothing been
        // drawn, the height would come out negative and the upright check would fail.
        lo = ImVec2(1e9f, 1e9f), hi = ImVec2(-1e9f, -1e9f);
        for (int i = v0; i < list->VtxBuffer.Size; ++i) {
          const ImVec2 p = list->VtxBuffer[i].pos;
          lo = ImVec2(std::min(lo.x, p.x), std::min(lo.y, p.y));
          hi = ImVec2(std::max(hi.x, p.x), std::max(hi.y, p.y));
        }
      };
      // This angle is upright for all practical purposes: a vertex 10 pixels from the centre moves
      // by about 1e-7 pixels. The second angle is minus a quarter turn, which swaps width and
      // height, hence the crossed comparisons below.
      bounds(1e-8f, plain_min, plain_max);
      bounds(-1.5707964f, turned_min, turned_max);
    });
  });
  const float plain_w = plain_max.x - plain_min.x, plain_h = plain_max.y - plain_min.y;
  EXPECT_GT(plain_h, plain_w) << "an upright I";
  EXPECT_NEAR(turned_max.x - turned_min.x, plain_h, 0.5f) << "a quarter turn lays it down";
  EXPECT_NEAR(turned_max.y - turned_min.y, plain_w, 0.5f);
}

// A popup shown for the first time asks for the frame that shows it; a
// child area scrolled below its window's view (hidden on every frame) asks
// for nothing, so the idle window stays idle.
TEST(Frames, OnlyAnAppearingPopupAsksForAnotherFrame) {
  HeadlessUi h;
  auto draw = [&](bool popup) {
    h.frame([&](UiContext&) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(200, 200));
      ImGui::Begin("scrolled", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
      // The 400 pixels of filler in a window 200 high push the child area that follows below the
      // visible part.
      ImGui::Dummy(ImVec2(10, 400));
      ImGui::BeginChild("below", ImVec2(100, 50), true);
      ImGui::TextUnformatted("rows");
      ImGui::EndChild();
      // A popup's id is derived from the window and id stack it is named in, so OpenPopup and
      // BeginPopup are both called at this level, after EndChild.
      if (popup) ImGui::OpenPopup("menu");
      if (ImGui::BeginPopup("menu")) {
        ImGui::TextUnformatted("entry");
        ImGui::EndPopup();
      }
      ImGui::End();
    });
  };
  for (int i = 0; i < 3; ++i) draw(false);
  // The answer is dropped on purpose: it belongs to the warm-up frames, and the next check should
  // speak for the single frame drawn in between.
  h.repaint_due();
  draw(false);
  EXPECT_FALSE(h.repaint_due()) << "the hidden child area";
  draw(true);
  EXPECT_TRUE(h.repaint_due()) << "the popup measured, hidden, in its first frame";
}

// A primary dialog button's label stands out from its fill in both
// themes: the light theme's selection colours as they are, the dark
// theme's (two shades of one slate) with the normal text colour.
TEST(AccessKeyButton, APrimaryLabelReadsOnItsFillInBothThemes) {
  for (bool dark : {false, true}) {
    // theme_visuals takes true for the light theme, hence the negation.
    const ThemeVisuals v = theme_visuals(!dark);
    const Color label = primary_label_color(v);
    EXPECT_EQ(label.to_imu32(), (dark ? v.text() : v.selection_stroke.color).to_imu32()) << (dark ? "dark" : "light");
  }
}

// Escape closes the open menu with its submenu and is taken, so what lies
// under the menu does not see it; a modal keeps its own handling of
// Escape, and a menu opened over a modal closes down to the modal.
TEST(Frames, EscapeClosesTheOpenMenuAndIsTaken) {
  HeadlessUi h;
  bool open_menu = true, open_sub = false, open_modal = false;
  bool escape_seen_below = false;
  auto draw = [&] {
    h.frame([&](UiContext& ui) {
      in_window([&] {
        // Read ahead of the popups, as a widget under the menu would see the key. Each frame
        // overwrites the flag.
        escape_seen_below = ui.input().key_pressed(Key::Escape);
        // exchange makes the request last one frame. Were the flag left set, OpenPopup would run
        // again on the frame after Escape and bring the menu back.
        if (std::exchange(open_menu, false)) ImGui::OpenPopup("menu");
        if (ImGui::BeginPopup("menu")) {
          ImGui::TextUnformatted("entry");
          if (std::exchange(open_sub, false)) ImGui::OpenPopup("sub");
          if (ImGui::BeginPopup("sub")) {
            ImGui::TextUnformatted("sub entry");
            ImGui::EndPopup();
          }
          ImGui::EndPopup();
        }
        if (std::exchange(open_modal, false)) ImGui::OpenPopup("modal");
        if (ImGui::BeginPopupModal("modal", nullptr, ImGuiWindowFlags_NoSavedSettings)) {
          ImGui::TextUnformatted("question");
          ImGui::EndPopup();
        }
      });
    });
  };
  // The toolkit's stack holds one entry for each open popup, modals included, so a menu with its
  // submenu counts 2 and a modal alone counts 1.
  auto open = [] { return ImGui::GetCurrentContext()->OpenPopupStack.Size; };
  // A press and its release reach the frames over two of them.
  auto escape = [&] {
    h.key(Key::Escape);
    draw();
    // The press arrives in the first frame. The second, which takes the release, would reset the
    // flag to false, so the first frame's reading is kept and put back.
    const bool seen = escape_seen_below;
    draw();
    escape_seen_below = seen;
  };
  for (int i = 0; i < 3; ++i) draw();
  open_sub = true;
  for (int i = 0; i < 3; ++i) draw();
  ASSERT_EQ(open(), 2);
  escape();
  EXPECT_EQ(open(), 0) << "the menu with its submenu";
  EXPECT_FALSE(escape_seen_below);
  escape();
  EXPECT_TRUE(escape_seen_below) << "with no menu open the press goes on";
  open_modal = true;
  for (int i = 0; i < 3; ++i) draw();
  ASSERT_EQ(open(), 1);
  escape();
  EXPECT_EQ(open(), 1) << "a modal answers Escape itself";
  EXPECT_TRUE(escape_seen_below);
  // A menu over the modal.
  auto over_modal = [&](bool open_over = false) {
    // The same window and popup name give the same id, so this goes on with the modal that draw
    // opened and does not open another. The menu is opened inside the modal, which stacks it on
    // top.
    h.frame([&](UiContext&) {
      in_window([&] {
        if (ImGui::BeginPopupModal("modal", nullptr, ImGuiWindowFlags_NoSavedSettings)) {
          if (open_over) ImGui::OpenPopup("over");
          if (ImGui::BeginPopup("over")) {
            ImGui::TextUnformatted("entry");
            ImGui::EndPopup();
          }
          ImGui::EndPopup();
        }
      });
    });
  };
  over_modal(true);
  for (int i = 0; i < 3; ++i) over_modal();
  ASSERT_EQ(open(), 2);
  h.key(Key::Escape);
  over_modal();
  over_modal();
  EXPECT_EQ(open(), 1) << "down to the modal";
}

// Escape closes the floating window that has the focus, and only that one.
TEST(FloatingWindow, EscapeClosesTheFocusedWindow) {
  HeadlessUi h;
  bool first = true, second = true;
  auto draw = [&] {
    h.frame([&](UiContext& ui) {
      FloatingWindowOptions o;
      o.width = 200;
      o.height = 100;
      floating_window(ui, "First", &first, o, [] { ImGui::TextUnformatted("one"); });
      // The first window has already been given its options, so the change moves just the second.
      // It now spans x from 400 to 600, and the click at 450 lies within it.
      o.x = 400;
      floating_window(ui, "Second", &second, o, [] { ImGui::TextUnformatted("two"); });
    });
  };
  for (int i = 0; i < 3; ++i) draw();
  h.click(450, 50);  // into the second
  for (int i = 0; i < 3; ++i) draw();
  h.key(Key::Escape);
  for (int i = 0; i < 2; ++i) draw();
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
}

TEST(Spinner, AsksForTheNextFrame) {
  HeadlessUi h;
  h.frame(nullptr);
  // Takes whatever the empty frame asked for, so that the final check answers for the spinner's
  // frame.
  h.repaint_due();
  h.frame([&](UiContext& ui) { in_window([&] { spinner(ui, 16); }); });
  EXPECT_TRUE(h.repaint_due());
}

// An unticked box on a list or panel background (the text fields' colour)
// still shows: its box takes the state's fill, in both themes.
TEST(CheckBox, TheBoxShowsOnTheBackgroundOfPanelsAndLists) {
  for (bool dark : {true, false}) {
    HeadlessUi h;
    h.ui().set_dark_mode(dark);
    const ThemeVisuals v = theme_visuals(!dark);
    bool value = false;
    ImVec2 box_min, box_max;
    h.frame([&](UiContext& ui) {
      in_window([&] {
        // Painted before the box, so a box without a fill of its own would leave this colour at
        // the sampled point.
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(200, 100), v.extreme_background.to_imu32());
        ImGui::SetCursorScreenPos(ImVec2(20, 20));
        check_box(ui, "Color", value);
        box_min = ImGui::GetItemRectMin();
        // The item's rectangle takes in the label too, so its right edge can't be used. The box is
        // a square as wide as the frame height: starting at x = 20 with a frame height of 20, say,
        // it would be sampled at x = 30.
        box_max = ImVec2(box_min.x + ImGui::GetFrameHeight(), ImGui::GetItemRectMax().y);
      });
    });
    const std::optional<uint32_t> fill = h.filled_at((box_min.x + box_max.x) / 2, (box_min.y + box_max.y) / 2);
    ASSERT_TRUE(fill.has_value()) << (dark ? "dark" : "light");
    EXPECT_NE(*fill, v.extreme_background.to_imu32()) << (dark ? "dark" : "light");
    EXPECT_EQ(*fill, v.inactive.fill.to_imu32()) << (dark ? "dark" : "light");
  }
}

}  // namespace
}  // namespace qv::ui

namespace qv::ui {
namespace {

TEST(HeadlessFrames, DrawListsPastSixteenBitIndicesStayWhole) {
  HeadlessUi h;
  constexpr int kCells = 30'000;  // four vertices each: 120,000 in one list
  // Red and green together number the cells: 30,000 is below 256 * 256, so no two share a colour
  // and a vertex taken from the wrong cell shows up. Cell 17,000 gets red 104 and green 66.
  auto colour = [](int i) { return IM_COL32(i % 256, (i / 256) % 256, 7, 255); };
  h.frame([&](UiContext&) {
    in_window([&] {
      ImDrawList* list = ImGui::GetWindowDrawList();
      // The window's own clip rectangle may cut cells at its edges. The grid spans 200 * 5 = 1000
      // by 150 * 4 = 600 pixels, starting at the very corner.
      list->PushClipRectFullScreen();
      for (int i = 0; i < kCells; ++i) {
        const float x = static_cast<float>(i % 200) * 5, y = static_cast<float>(i / 200) * 4;
        list->AddRectFilled(ImVec2(x, y), ImVec2(x + 4, y + 3), colour(i));
      }
      list->PopClipRect();
    });
  });
  // Sixteen bits address 65,536 vertices, or 16,384 cells, so cell 17,000, whose vertices start at
  // 68,000, lies past that limit. It stands in column 0 of row 85 and is sampled at its middle,
  // (2, 341.5); the last cell is sampled at (997, 597.5).
  for (int i : {0, 17'000, kCells - 1}) {
    const float x = static_cast<float>(i % 200) * 5 + 2, y = static_cast<float>(i / 200) * 4 + 1.5f;
    EXPECT_EQ(h.filled_at(x, y), colour(i)) << "cell " << i;
  }
}

}  // namespace
}  // namespace qv::ui
