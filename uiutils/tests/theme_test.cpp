/*
 * Pins the theme's colours and stroke widths, the premultiplied form in which colours are stored,
 * the mixing of two colours, and the chart palette built on them. Expected values are written as
 * straight-alpha hex and converted by Color::hex, or given directly as stored channels.
 */
#include "uiutils/theme.hpp"

#include <gtest/gtest.h>

namespace qv::ui {
namespace {

TEST(Theme, DarkAndLightVisualsHoldTheirColours) {
  // The argument asks for the light theme, so false gives the dark one.
  const ThemeVisuals dark = theme_visuals(false);
  const ThemeVisuals light = theme_visuals(true);
  EXPECT_TRUE(dark.dark_mode);
  EXPECT_FALSE(light.dark_mode);
  struct Case {
    const char* what;
    Color got;
    const char* want;
  };
  const Case cases[] = {
      {"dark text", dark.text(), "#FFFFFF"},
      {"light text", light.text(), "#1F2430"},
      {"dark label highlight", dark.colors.label_highlight, "#574D18"},
      {"light label highlight", light.colors.label_highlight, "#FFE9A8"},
      {"dark panel fill", dark.panel_fill, "#161825"},
      {"light panel fill", light.panel_fill, "#F1F3F6"},
      {"dark hovered fill", dark.hovered.fill, "#2B3341"},
      {"light active button fill", light.active.button_fill, "#A5A5A5"},
      {"dark selection fill", dark.selection_fill, "#3A425040"},
      {"dark ring outline", dark.colors.ring_outline, "#FFFFFF78"},
      {"light ring outline", light.colors.ring_outline, "#00000050"},
      {"dark extreme background", dark.extreme_background, "#101118"},
      {"light hyperlink", light.hyperlink, "#009BFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, Color::hex(c.want)) << c.what;
  EXPECT_EQ(dark.hovered.foreground.width, 1.5f);
  EXPECT_EQ(dark.active.foreground.width, 2.0f);
  EXPECT_EQ(dark.inactive.rounding, 3.0f);
  EXPECT_EQ(dark.weak_text(), Color::hex("#FFFFFF").multiplied(0.6f));
}

TEST(Theme, StoredColoursArePremultiplied) {
  // 0x78 is 120, so each white channel is stored as 255 × 120 / 255 = 120.
  const Color white120 = Color::hex("#FFFFFF78");
  EXPECT_EQ(white120, (Color{120, 120, 120, 120}));
  EXPECT_EQ(white120.to_imu32(), 0x78FFFFFFu) << "straight again at the draw boundary";
  EXPECT_EQ(Color::hex("#12"), Color{}) << "malformed";
}

// At 0.5 the first pair gives (0 + 100) / 2 = 50, (100 + 200) / 2 = 150 and (200 + 0) / 2 = 100.
// In the last case 200 mixes with 0 to 100 and alpha to 128; taken as straight, 100 is multiplied
// once more: 100 × 128 / 255 ≈ 50.
TEST(MixColor, MixesStoredChannelsAndTakesTheResultAsStraightAlpha) {
  const Color a = Color::rgb(0, 100, 200);
  const Color b = Color::rgb(100, 200, 0);
  EXPECT_EQ(mix_color(a, b, 0.5f), Color::rgb(50, 150, 100));
  EXPECT_EQ(mix_color(a, b, -1.0f), a) << "t clamped";
  EXPECT_EQ(mix_color(a, b, 7.0f), b);
  EXPECT_EQ(mix_color(Color{}, Color{}, 0.3f), Color{}) << "alpha 0: transparent black";
  // Half-transparent results are premultiplied again.
  EXPECT_EQ(mix_color(Color::rgb(200, 200, 200), Color{0, 0, 0, 0}, 0.5f), (Color{50, 50, 50, 128}));
}

TEST(Palette, ChartColoursByPositionKeyAndDepth) {
  // chart_palette's flag asks for dark and theme_visuals' for light, so the two are opposite in a
  // matching pair.
  const Palette light = chart_palette(false, theme_visuals(true).panel_fill);
  const Palette dark = chart_palette(true, theme_visuals(false).panel_fill);
  ASSERT_EQ(light.colors.size(), 12u);
  EXPECT_EQ(light.colors[0], Color::hex("#E5E5A8"));
  EXPECT_EQ(dark.colors[0], Color::hex("#959576"));
  EXPECT_EQ(light.colors[6], Color::hex("#A8A8E5"));
  EXPECT_EQ(dark.colors[6], Color::hex("#767695"));

  const PaletteEntry keyed{7, true, false};
  const PaletteEntry keyed19{19, true, false};
  // 19 mod 12 = 7, the other key; the positions 0 and 3 differ to show that they do not count when
  // colouring by key.
  EXPECT_EQ(light.ring_color(true, keyed, 0, 0), light.ring_color(true, keyed19, 3, 0)) << "keys modulo 12";
  EXPECT_EQ(light.ring_color(false, keyed, 0, 0), light.colors[0]) << "depth 0: the pure colour";
  // The share of the target grows by 0.08 a level: 5 levels give 0.4, the cap, and the treemap's 2
  // levels below give 0.16.
  const Color deep = mix_color(light.colors[0], light.target, 0.4f);
  EXPECT_EQ(light.ring_color(false, keyed, 0, 5), deep);
  EXPECT_EQ(light.ring_color(false, keyed, 0, 50), deep) << "at most 40 %";
  // The entry's last flag scales the stored channels by 0.75: 229 becomes 172, 168 becomes 126 and
  // alpha 255 becomes 191.
  EXPECT_EQ(light.ring_color(false, PaletteEntry{std::nullopt, true, true}, 0, 0), (Color{172, 172, 126, 191}));
  EXPECT_EQ(dark.treemap_color(false, PaletteEntry{std::nullopt, false, false}, 4, 2),
            mix_color(Color::rgb(0x80, 0x80, 0x80), Color::hex("#161825"), 0.16f))
      << "a file in the mode without keys is grey";
  // Colouring by key without a key gives the fallback; by position, 13 wraps round to colour 1.
  EXPECT_EQ(dark.treemap_color(true, PaletteEntry{std::nullopt, true, false}, 4, 0), dark.fallback);
  EXPECT_EQ(dark.treemap_color(false, PaletteEntry{std::nullopt, true, false}, 13, 0), dark.colors[1]);
}

}  // namespace
}  // namespace qv::ui
