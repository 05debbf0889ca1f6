/*
 * Checks that a command button takes its text, tooltip, enabled state and paint from the command
 * behind it. FakeCommand answers from plain fields, so each test sets the fields, then either asks
 * the look functions directly or draws the button in a headless window. The drawing tests run
 * several frames: the pointer must rest on the button before hover, tooltip and click can be seen.
 * Results come back through the accessibility records, the item's response, the drawn vertices and
 * the run counter in Ctx.
 */
#include "uiutils/widgets/command_button.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>

#include "l10n/messages.hpp"
#include "l10n/ui_language.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/testing/headless_ui.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/widgets/labels.hpp"

namespace qv::ui {
namespace {

using testing::HeadlessUi;

// Handed to run by reference, so the count tells whether a click reached the command and how many
// times.
struct Ctx {
  int runs = 0;
};

// Hidden and Disabled both reach the button as a DisabledReason; its second field tells them
// apart.
enum class Availability { Enabled, Hidden, Disabled };

// The fields are public so that a test can copy one command and change a single answer, which
// keeps the compared buttons equal in everything else.
struct FakeCommand final : BasicCommand<Ctx> {
  std::string name = "fake", text = "Fake", desc;
  std::optional<Icon> glyph;
  std::vector<Shortcut> keys;
  Availability availability = Availability::Enabled;

  // The view points into name, so the command must outlive it and name must not change while it is
  // held.
  std::string_view id() const override { return name; }
  std::string label() const override { return text; }
  std::optional<Icon> icon() const override { return glyph; }
  std::string description() const override { return desc; }
  std::span<const Shortcut> default_shortcuts() const override { return keys; }
  // No value means enabled. Hidden gives an empty reason with the flag set, Disabled a readable
  // reason with the flag clear.
  std::optional<DisabledReason> disabled_reason(const Ctx&) const override {
    if (availability == Availability::Hidden) return DisabledReason{"", true};
    if (availability == Availability::Disabled) return DisabledReason{"No snapshot loaded", false};
    return std::nullopt;
  }
  bool run(Ctx& ctx, UiContext&) override {
    ++ctx.runs;
    return true;
  }
};

// Runs the body inside a window at the screen's origin. With padding 10 the first item starts at
// (10, 10), so a 22-point button covers 10 to 32 on both axes; the pointer positions in the tests
// rest on this.
template <class F>
void in_window(F&& body) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(HeadlessUi::width, HeadlessUi::height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
  ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  // Begin has already taken the padding for this window. Popping it before the body keeps tooltips
  // opened there at their normal padding.
  ImGui::PopStyleVar();
  body();
  ImGui::End();
}

constexpr Icon sidebar_icon{"\uF716", true};

TEST(CommandHoverText, TheExamples) {
  // The expected strings are English, so the language is fixed before any message is looked up.
  l10n::set_ui_language("en-US");
  HeadlessUi h;
  Ctx ctx;
  FakeCommand sidebar;
  sidebar.name = "toggle_sidebar";
  sidebar.text = l10n::tr("cmd-toggle-sidebar-label");
  sidebar.desc = l10n::tr("cmd-toggle-sidebar-desc");
  sidebar.glyph = sidebar_icon;
  sidebar.keys = {Shortcut::cmd(Key::B)};
  FakeCommand plain;
  FakeCommand disabled;
  disabled.availability = Availability::Disabled;
  FakeCommand hidden;
  hidden.availability = Availability::Hidden;
  hidden.desc = "Described";
  // With the last argument true the text starts with the label, then come description and
  // shortcut, each on a line of its own.
  EXPECT_EQ(command_tooltip_text(ctx, h.ui(), sidebar, true),
            "Show locations sidebar\nShow or hide the locations sidebar with drives, folders, and their scans.\nCtrl+B");
  EXPECT_EQ(command_tooltip_text(ctx, h.ui(), sidebar, false),
            "Show or hide the locations sidebar with drives, folders, and their scans.\nCtrl+B");
  EXPECT_EQ(command_tooltip_text(ctx, h.ui(), plain, true), "Fake");
  // Without label, description or shortcut nothing is left, and the text is empty rather than a
  // blank line.
  EXPECT_EQ(command_tooltip_text(ctx, h.ui(), plain, false), "");
  // The reason stands alone: even the label is left out although it was asked for.
  EXPECT_EQ(command_tooltip_text(ctx, h.ui(), disabled, true), "No snapshot loaded");
  EXPECT_EQ(command_tooltip_text(ctx, h.ui(), hidden, false), "Described") << "hidden counts as enabled";
  // Empty parts bring no line breaks, so a shortcut by itself gives exactly "Ctrl+F".
  EXPECT_EQ(command_hover_text("", "", std::vector{Shortcut::cmd(Key::F)}, true), "Ctrl+F");
}

// Tooltip and look of each kind of button, from the command.
TEST(CommandButtonLook, TooltipAndShortcutText) {
  HeadlessUi h;
  Ctx ctx;
  FakeCommand icon_cmd;
  icon_cmd.glyph = sidebar_icon;
  icon_cmd.desc = "Does it.";
  icon_cmd.keys = {Shortcut::cmd(Key::B)};
  // A copy that differs in the icon alone, so any difference in tooltip or shortcut text comes
  // from the kind of button.
  FakeCommand text_cmd = icon_cmd;
  text_cmd.glyph.reset();
  FakeCommand bare;
  // Keeps the description and the shortcut of the icon command, which shows that the reason
  // replaces them.
  FakeCommand disabled = icon_cmd;
  disabled.availability = Availability::Disabled;

  struct Case {
    const char* what;
    CommandButtonLook look;
    std::string tooltip, shortcut_text;
    bool enabled;
  };
  // The looks are computed while this table is built, before the shortcut overrides are published
  // below, so they show the default keys. An icon button has no room for shortcut text: its text
  // is empty and the keys appear in the tooltip.
  const Case cases[] = {
      {"an icon button's tooltip starts with the label", command_button_look(h.ui(), ctx, icon_cmd), "Fake\nDoes it.\nCtrl+B",
       "", true},
      {"a text button's does not repeat it", command_button_look(h.ui(), ctx, text_cmd), "Does it.\nCtrl+B", "Ctrl+B",
       true},
      {"no description, no shortcuts, no icon: empty", command_button_look(h.ui(), ctx, bare), "", "", true},
      {"disabled: the reason", command_button_look(h.ui(), ctx, disabled), "No snapshot loaded", "", false},
      {"the override replaces the reason too", command_button_look(h.ui(), ctx, disabled, std::nullopt, "Close search"),
       "Close search", "", false},
      {"an icon override makes an icon button", command_button_look(h.ui(), ctx, text_cmd, sidebar_icon),
       "Fake\nDoes it.\nCtrl+B", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.look.tooltip, c.tooltip) << c.what;
    EXPECT_EQ(c.look.shortcut_text, c.shortcut_text) << c.what;
    EXPECT_EQ(c.look.enabled, c.enabled) << c.what;
  }

  // The user's override list wins over the defaults.
  auto overrides = std::make_shared<ShortcutOverrideMap>();
  (*overrides)["fake"] = {Shortcut::cmd(Key::K)};
  // The map is keyed by command id. Both commands keep the default id "fake", so one entry changes
  // both, and its list replaces Ctrl+B instead of adding to it.
  publish_shortcut_overrides(h.ui(), overrides);
  EXPECT_EQ(command_button_look(h.ui(), ctx, text_cmd).shortcut_text, "Ctrl+K");
  EXPECT_EQ(command_button_look(h.ui(), ctx, icon_cmd).tooltip, "Fake\nDoes it.\nCtrl+K");
}

// The response and the measure are overwritten on each frame, while the tooltip text keeps the
// last one seen, even if a later frame shows none.
struct Clicked {
  Response response;
  ItemSize measured;
  const WidgetRecord* tooltip = nullptr;
  bool tooltip_shown = false;
  std::string tooltip_text;
};

// Draws the button at the window's origin, hovers it, clicks it; answers
// the last frame's response, the measure and the tooltip seen.
Clicked click_button(HeadlessUi& h, Ctx& ctx, FakeCommand& cmd, std::optional<std::string> tooltip = std::nullopt) {
  Clicked out;
  auto draw = [&](UiContext& ui) {
    in_window([&] {
      // Measured just before drawing, in the same window and frame, so that font and style are the
      // same for both.
      out.measured = command_button_size(ui, ctx, cmd);
      out.response = command_button(ui, ctx, cmd, std::nullopt, tooltip);
      // Read after the button is drawn, when this frame's tooltip, if there is one, has been
      // recorded.
      for (const WidgetRecord& r : ui.a11y().records())
        if (r.role == Role::Tooltip) {
          out.tooltip_shown = true;
          out.tooltip_text = r.label;
        }
    });
  };
  h.ui().a11y().set_recording(true);
  h.frame(draw);
  // (14, 14) lies four points inside the button's corner. The pointer rests there while the frames
  // settle, so the tooltip can appear before the click.
  h.move(14, 14);
  h.settle(draw);
  h.frame(draw);
  h.click(14, 14);
  h.settle(draw);
  return out;
}

TEST(CommandButton, RunsOnlyWhenAvailable) {
  struct Case {
    const char* what;
    bool icon;
    Availability availability;
    std::optional<std::string> tooltip_override;
    int runs;
    float width;  // 0: anything above 0
    // Empty for an enabled text button, because the fake has no description and no keys and such a
    // button does not repeat its label.
    std::string tooltip;
  };
  // A width of 22 is the fixed icon button. Text buttons use 0, as their width depends on the
  // font, and -1 marks the command that must take no room.
  const Case cases[] = {
      {"an enabled icon button runs", true, Availability::Enabled, std::nullopt, 1, 22, "Fake"},
      {"a disabled icon button looks enabled and does nothing", true, Availability::Disabled, std::nullopt, 0, 22,
       "No snapshot loaded"},
      {"an enabled text button runs", false, Availability::Enabled, std::nullopt, 1, 0, ""},
      {"a disabled text button cannot be clicked and explains itself", false, Availability::Disabled, std::nullopt, 0,
       0, "No snapshot loaded"},
      {"an override does not make a disabled command run", true, Availability::Disabled, "Close search", 0, 22,
       "Close search"},
      {"a hidden command takes no room and never runs", true, Availability::Hidden, std::nullopt, 0, -1, ""},
  };
  for (const Case& c : cases) {
    // A new interface and counter for each case, so that neither hover state nor runs carry over.
    HeadlessUi h;
    Ctx ctx;
    FakeCommand cmd;
    if (c.icon) cmd.glyph = sidebar_icon;
    cmd.availability = c.availability;
    const Clicked out = click_button(h, ctx, cmd, c.tooltip_override);
    EXPECT_EQ(ctx.runs, c.runs) << c.what;
    if (c.width < 0) {
      EXPECT_EQ(out.response.rect.width(), 0) << c.what;
      EXPECT_EQ(out.response.rect.height(), 0) << c.what;
    } else if (c.width > 0) {
      EXPECT_EQ(out.response.rect.width(), c.width) << c.what;
    } else {
      EXPECT_GT(out.response.rect.width(), 0) << c.what;
    }
    // Holds for the hidden command too: its measure must be zero, or a row laid out from it would
    // leave a hole.
    EXPECT_EQ(out.response.rect.width(), out.measured.width) << c.what << ": the measure is the drawn width";
    EXPECT_EQ(out.response.rect.height(), out.measured.height) << c.what;
    EXPECT_EQ(out.tooltip_text, c.tooltip) << c.what;
  }
}

TEST(CommandButton, ADisabledIconButtonIsPaintedLikeAnEnabledOne) {
  std::optional<uint32_t> glyph_colour[2];
  for (int disabled = 0; disabled < 2; ++disabled) {
    HeadlessUi h;
    Ctx ctx;
    FakeCommand cmd;
    cmd.glyph = Icon{"\uE5CD", true};
    cmd.availability = disabled ? Availability::Disabled : Availability::Enabled;
    auto draw = [&](UiContext& ui) { in_window([&] { command_button(ui, ctx, cmd); }); };
    // Two points in from the button's corner, to sample the hover fill and not the glyph.
    h.move(12, 12);
    h.settle(draw);
    h.frame(draw);
    glyph_colour[disabled] = h.filled_at(12, 12);
  }
  // Two empty optionals compare equal, so without this check the test would pass with nothing
  // painted at all.
  ASSERT_TRUE(glyph_colour[0].has_value());
  EXPECT_EQ(glyph_colour[0], glyph_colour[1]) << "the hover fill is the same";
}

// The 22-point icon button: its glyph at the size asked for (16 unless
// told); disabled, dimmed and without the pointing hand.
TEST(IconButton, GlyphSizeAndTheDisabledLook) {
  // The width is that of the glyph, not of the button. The values are rewritten on each frame, so
  // the last frame counts.
  struct Drawn {
    float width = 0;
    uint32_t alpha = 0;
    CursorShape cursor = CursorShape::Default;
  };
  auto draw_button = [](bool enabled, float glyph) {
    HeadlessUi h;
    Drawn out;
    auto draw = [&](UiContext& ui) {
      in_window([&] {
        ImDrawList* list = ImGui::GetWindowDrawList();
        // Vertices already in the list belong to the window itself; the scan starts after them to
        // see the button alone.
        const int first = list->VtxBuffer.Size;
        icon_button(ui, Icon{"\uE8FB", true}, widget_id("eject"), enabled, glyph);
        // The limits start inverted. If no glyph is drawn, the width comes out hugely negative and
        // the check for a width above 0 fails.
        float x0 = 1e9f, x1 = -1e9f;
        // ImGui draws solid fills with the texture coordinate of one white pixel, so a vertex with
        // another coordinate belongs to a glyph.
        const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
        for (int i = first; i < list->VtxBuffer.Size; ++i) {
          const ImDrawVert& v = list->VtxBuffer[i];
          if (v.uv.x == white.x && v.uv.y == white.y) continue;  // fills, not the glyph
          x0 = std::min(x0, v.pos.x);
          x1 = std::max(x1, v.pos.x);
          out.alpha = v.col >> IM_COL32_A_SHIFT;
        }
        out.width = x1 - x0;
      });
    };
    h.move(21, 21);  // the button's middle
    h.settle(draw);
    h.frame(draw);
    out.cursor = h.viewport().cursor;
    return out;
  };
  const Drawn small = draw_button(true, 16), large = draw_button(true, 20), disabled = draw_button(false, 20);
  ASSERT_GT(small.width, 0);
  // Glyphs of sizes between the font's bakes are drawn scaled from a bake:
  // a larger size, not an exact ratio.
  EXPECT_GT(large.width, small.width * 1.1f) << small.width << " " << large.width;
  EXPECT_EQ(large.cursor, CursorShape::PointingHand);
  EXPECT_NE(disabled.cursor, CursorShape::PointingHand);
  EXPECT_NEAR(disabled.width, large.width, 0.5f) << "same glyph";
  // Integer arithmetic: an enabled alpha of 255 gives 765 / 4 = 191, so the disabled one must be
  // 190 or less.
  EXPECT_LT(disabled.alpha, large.alpha * 3 / 4) << "dimmed";
}

TEST(FlatIconButton, FlatLook) {
  for (bool light : {false, true}) {
    const ThemeVisuals v = theme_visuals(light);
    const FlatButtonLook look = flat_button_look(v);
    const Color outline = v.text().multiplied(0.35f);
    EXPECT_EQ(look.idle.foreground, v.weak_text());
    EXPECT_EQ(look.hovered.foreground, v.text());
    EXPECT_EQ(look.pressed.foreground, v.text());
    // An assertion, since the lines below dereference both outlines and an empty optional must not
    // be dereferenced.
    ASSERT_TRUE(look.idle.outline && look.hovered.outline);
    EXPECT_EQ(*look.idle.outline, (Stroke{1, outline}));
    EXPECT_EQ(*look.hovered.outline, (Stroke{1, outline}));
    // Pressing drops the outline but keeps the hover fill, which is how the pressed look differs
    // from the hovered one.
    EXPECT_FALSE(look.pressed.outline.has_value());
    EXPECT_EQ(look.hovered.fill, v.hovered.fill);
    EXPECT_EQ(look.pressed.fill, v.hovered.fill);
  }
  HeadlessUi h;
  Response r;
  int clicks = 0;
  auto draw = [&](UiContext& ui) {
    in_window([&] {
      r = flat_icon_button(ui, FlatIconButton{Icon{"\uE5CD", true}, "Eject"}, widget_id("eject"));
      // Summed over all frames, so a click reported twice would show up as 2.
      clicks += r.clicked;
    });
  };
  // ImGui finds the window under the pointer among those of earlier frames, so the window must be
  // drawn once before the click.
  h.frame(draw);
  EXPECT_EQ(r.rect.width(), 22);
  h.click(12, 12);
  h.settle(draw);
  EXPECT_EQ(clicks, 1);
  // The argument asks for the light theme, hence the negated dark mode.
  const ThemeVisuals v = theme_visuals(!h.ui().dark_mode());
  h.move(12, 12);
  h.settle(draw);
  // The point (12, 20) is two points in from the left edge, past the one-point outline, and well
  // away from the rounded corners.
  EXPECT_EQ(h.filled_at(12, 12 + 8), faded(v.hovered.fill)) << "hover fill inside the outline";
}

}  // namespace
}  // namespace qv::ui
