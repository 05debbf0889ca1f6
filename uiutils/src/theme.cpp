#include "uiutils/theme.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace qv::ui {
namespace {

Color hex(const char* text) { return Color::hex(text); }

WidgetVisuals widget(float border_w, const char* border, float fg_w, const char* fg, const char* fill,
                     const char* button) {
  return WidgetVisuals{Stroke{border_w, hex(border)}, Stroke{fg_w, hex(fg)}, hex(fill), hex(button), 3, 0};
}

uint8_t to_srgb_byte(float linear) {
  const float c = std::clamp(linear, 0.0f, 1.0f);
  const float s = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
  return static_cast<uint8_t>(std::lround(s * 255.0f));
}

Color hsv(float h, float s, float v) {
  h = h - std::floor(h);
  const float i = std::floor(h * 6.0f), f = h * 6.0f - i;
  const float p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
  float r, g, b;
  switch (static_cast<int>(i) % 6) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
  }
  return Color::rgb(to_srgb_byte(r), to_srgb_byte(g), to_srgb_byte(b));
}

Color hidden_fade(Color c) {
  auto f = [](uint8_t v) { return static_cast<uint8_t>(std::min(255.0f, v * 0.75f + 0.5f)); };
  return Color{f(c.r), f(c.g), f(c.b), f(c.a)};
}

ImVec4 v4(Color c) {
  uint8_t s[4];
  c.to_unmultiplied(s);
  return ImVec4(s[0] / 255.0f, s[1] / 255.0f, s[2] / 255.0f, s[3] / 255.0f);
}

}  // namespace

ThemeVisuals theme_visuals(bool light) {
  ThemeVisuals v;
  v.dark_mode = !light;
  if (!light) {
    v.noninteractive = widget(1, "#3C3C3C", 1, "#8C8C8C", "#1B1B1B", "#1B1B1B");
    v.inactive = widget(1, "#3A4250", 1, "#999DA5", "#232A36", "#101118");
    v.hovered = widget(1, "#FFFFFF", 1.5f, "#FFFFFF", "#2B3341", "#101118");
    v.active = widget(1, "#FFFFFF", 2, "#F1F3F6", "#2F7BDC", "#373737");
    v.open = widget(1, "#3C3C3C", 1, "#D2D2D2", "#1B1B1B", "#101118");
    v.override_text = hex("#FFFFFF");
    v.selection_fill = hex("#3A425040");
    v.selection_stroke = Stroke{1, hex("#3A4250FF")};
    v.hyperlink = hex("#5AAAFF");
    v.extreme_background = hex("#101118");
    v.code_background = hex("#101118");
    v.warning_text = hex("#FF8F00");
    v.window_fill = hex("#141621");
    v.window_border = Stroke{1, hex("#3C3C3C")};
    v.panel_fill = hex("#161825");
    v.text_cursor = Stroke{2, hex("#C0DEFF")};
    v.colors = ThemeColors{hex("#574D18"), hex("#FFFFFF"), hex("#FF0000"), hex("#FFFFFF"),
                           Color::rgba_unmultiplied(255, 255, 255, 120), Color::rgba_unmultiplied(255, 255, 255, 51),
                           hex("#3FB950")};
  } else {
    v.noninteractive = widget(1, "#BEBEBE", 1, "#505050", "#F8F8F8", "#F8F8F8");
    v.inactive = widget(1, "#C7D1E3", 1, "#394150", "#E6EBF1", "#FFFFFF");
    v.hovered = widget(1, "#000000", 1.5f, "#000000", "#DDE3EA", "#FFFFFF");
    v.active = widget(1, "#000000", 2, "#1F2430", "#2F7BDC", "#A5A5A5");
    v.open = widget(1, "#A0A0A0", 1, "#000000", "#DCDCDC", "#FFFFFF");
    v.override_text = hex("#1F2430");
    v.selection_fill = hex("#C7D1E3");
    v.selection_stroke = Stroke{1, hex("#2F2F2F")};
    v.hyperlink = hex("#009BFF");
    v.extreme_background = hex("#FFFFFF");
    v.code_background = hex("#FFFFFF");
    v.warning_text = hex("#FF6400");
    v.window_fill = hex("#F6F7F9");
    v.window_border = Stroke{1, hex("#BEBEBE")};
    v.panel_fill = hex("#F1F3F6");
    v.text_cursor = Stroke{2, hex("#00537D")};
    v.colors = ThemeColors{hex("#FFE9A8"), hex("#2F7BDC"), hex("#CC2B2B"), hex("#1F2430"),
                           Color::rgba_unmultiplied(0, 0, 0, 80), Color::rgba_unmultiplied(0, 0, 0, 51),
                           hex("#1A7F37")};
  }
  v.faint_background = Color::additive_luminance(5);
  v.error_text = hex("#FF0000");
  const Shadow black25{0, 0, 0, 0, Color::rgba_unmultiplied(0, 0, 0, 25)};
  v.window_shadow = black25;
  v.window_shadow.offset_x = 10, v.window_shadow.offset_y = 20, v.window_shadow.blur = 15;
  v.popup_shadow = black25;
  v.popup_shadow.offset_x = 6, v.popup_shadow.offset_y = 10, v.popup_shadow.blur = 8;
  return v;
}

Color mix_color(Color from, Color to, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  auto ch = [t](uint8_t a, uint8_t b) {
    const float c = a + (static_cast<float>(b) - a) * t;
    return static_cast<uint8_t>(std::clamp(std::lround(c), 0L, 255L));
  };
  return Color::rgba_unmultiplied(ch(from.r, to.r), ch(from.g, to.g), ch(from.b, to.b), ch(from.a, to.a));
}

void apply_theme(ImGuiStyle& style, const ThemeVisuals& v) {
  style.WindowRounding = v.window_rounding;
  style.ChildRounding = 0;
  style.FrameRounding = v.inactive.rounding;
  style.PopupRounding = v.menu_rounding;
  style.GrabRounding = v.inactive.rounding;
  style.TabRounding = v.inactive.rounding;
  style.ScrollbarRounding = 6;
  style.WindowBorderSize = v.window_border.width;
  style.PopupBorderSize = v.window_border.width;
  style.FrameBorderSize = 0;
  style.WindowPadding = ImVec2(9, 9);
  style.FramePadding = ImVec2(6, 2);
  style.ItemSpacing = ImVec2(8, 3);
  style.ItemInnerSpacing = ImVec2(4, 4);
  style.IndentSpacing = 16;
  style.DisabledAlpha = v.disabled_alpha;
  style.WindowMenuButtonPosition = ImGuiDir_None;

  ImVec4* c = style.Colors;
  const Color text = v.text();
  c[ImGuiCol_Text] = v4(text);
  c[ImGuiCol_TextDisabled] = v4(v.weak_text());
  c[ImGuiCol_WindowBg] = v4(v.window_fill);
  c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_PopupBg] = v4(v.window_fill);
  c[ImGuiCol_Border] = v4(v.window_border.color);
  c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_FrameBg] = v4(v.text_field_background());
  c[ImGuiCol_FrameBgHovered] = v4(v.hovered.fill);
  c[ImGuiCol_FrameBgActive] = v4(v.active.fill);
  c[ImGuiCol_TitleBg] = v4(v.panel_fill);
  c[ImGuiCol_TitleBgActive] = v4(v.panel_fill);
  c[ImGuiCol_TitleBgCollapsed] = v4(v.panel_fill);
  c[ImGuiCol_MenuBarBg] = v4(v.panel_fill);
  c[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_ScrollbarGrab] = v4(v.inactive.fill);
  c[ImGuiCol_ScrollbarGrabHovered] = v4(v.hovered.fill);
  c[ImGuiCol_ScrollbarGrabActive] = v4(v.active.fill);
  c[ImGuiCol_CheckMark] = v4(v.inactive.foreground.color);
  c[ImGuiCol_SliderGrab] = v4(v.inactive.foreground.color);
  c[ImGuiCol_SliderGrabActive] = v4(v.active.foreground.color);
  c[ImGuiCol_Button] = v4(v.inactive.button_fill);
  c[ImGuiCol_ButtonHovered] = v4(v.hovered.fill);
  c[ImGuiCol_ButtonActive] = v4(v.active.button_fill);
  c[ImGuiCol_Header] = v4(v.selection_fill);
  c[ImGuiCol_HeaderHovered] = v4(v.hovered.fill);
  c[ImGuiCol_HeaderActive] = v4(v.open.fill);
  c[ImGuiCol_Separator] = v4(v.noninteractive.border.color);
  c[ImGuiCol_SeparatorHovered] = v4(v.hovered.border.color);
  c[ImGuiCol_SeparatorActive] = v4(v.active.fill);
  c[ImGuiCol_ResizeGrip] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_ResizeGripHovered] = v4(v.hovered.fill);
  c[ImGuiCol_ResizeGripActive] = v4(v.active.fill);
  c[ImGuiCol_TableHeaderBg] = v4(v.panel_fill);
  c[ImGuiCol_TableBorderStrong] = v4(v.noninteractive.border.color);
  c[ImGuiCol_TableBorderLight] = v4(v.noninteractive.border.color);
  c[ImGuiCol_TableRowBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_TableRowBgAlt] = ImVec4(1, 1, 1, v.dark_mode ? 0.02f : 0.03f);
  c[ImGuiCol_TextSelectedBg] = v4(v.selection_fill);
  c[ImGuiCol_NavHighlight] = v4(v.colors.focus_outline);
  c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 0.35f);
}

Color Palette::ring_color(bool by_key, const PaletteEntry& e, uint64_t index, uint64_t depth) const {
  const uint64_t n = colors.size();
  Color base;
  if (by_key) {
    base = e.color_key ? colors[*e.color_key % n] : fallback;
  } else {
    base = colors[index % n];
  }
  Color c = mix_color(base, target, std::min(static_cast<float>(depth) * 0.08f, 0.4f));
  return e.hidden ? hidden_fade(c) : c;
}

Color Palette::treemap_color(bool by_key, const PaletteEntry& e, uint64_t index, uint64_t depth) const {
  const uint64_t n = colors.size();
  Color base;
  if (by_key) {
    base = e.color_key ? colors[*e.color_key % n] : fallback;
  } else {
    base = e.folder ? colors[index % n] : fallback;
  }
  Color c = mix_color(base, target, std::min(static_cast<float>(depth) * 0.08f, 0.4f));
  return e.hidden ? hidden_fade(c) : c;
}

Palette chart_palette(bool dark, Color panel_fill) {
  Palette p;
  const float s = dark ? 0.4f : 0.5f, v = dark ? 0.3f : 0.78f;
  for (int i = 0; i < 12; ++i) p.colors.push_back(hsv((i + 2) / 12.0f, s, v));
  p.target = panel_fill;
  p.fallback = Color::rgb(0x80, 0x80, 0x80);
  return p;
}

}  // namespace qv::ui
