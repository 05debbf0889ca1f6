/*
 * Copies the theme's visuals into the toolkit's global style, so that stock widgets look like the
 * custom painted ones. Sizes come partly from the theme and partly from constants, and theme
 * colours pass through one conversion to the toolkit's float format. Style fields not assigned
 * here keep the value they had.
 */
#include "uiutils/theme.hpp"

#include <imgui.h>

namespace qv::ui {
namespace {

// Color::to_imu32 packs bytes as the toolkit's default build does.
static_assert(IM_COL32(1, 2, 3, 4) == 0x04030201u);

// Undoes the premultiplied alpha first, because the toolkit's blending applies alpha itself; a
// byte of 51 becomes 0.2.
ImVec4 v4(Color c) {
  uint8_t s[4];
  c.to_unmultiplied(s);
  return ImVec4(s[0] / 255.0f, s[1] / 255.0f, s[2] / 255.0f, s[3] / 255.0f);
}

}  // namespace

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
  // Frames get no border from the toolkit, so widgets that want one have to stroke it themselves.
  style.FrameBorderSize = 0;
  style.WindowPadding = ImVec2(9, 9);
  style.FramePadding = ImVec2(6, 2);
  style.ItemSpacing = ImVec2(8, 3);
  style.ItemInnerSpacing = ImVec2(4, 4);
  style.IndentSpacing = 16;
  style.DisabledAlpha = v.disabled_alpha;
  // Removes the collapse arrow from window title bars.
  style.WindowMenuButtonPosition = ImGuiDir_None;

  ImVec4* c = style.Colors;
  const Color text = v.text();
  c[ImGuiCol_Text] = v4(text);
  c[ImGuiCol_TextDisabled] = v4(v.weak_text());
  c[ImGuiCol_WindowBg] = v4(v.window_fill);
  // Transparent, so a child area shows the fill of the window behind it.
  c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_PopupBg] = v4(v.window_fill);
  c[ImGuiCol_Border] = v4(v.window_border.color);
  c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_FrameBg] = v4(v.text_field_background());
  c[ImGuiCol_FrameBgHovered] = v4(v.hovered.fill);
  c[ImGuiCol_FrameBgActive] = v4(v.active.fill);
  // The three title states share one fill, so focusing or collapsing a window does not change its
  // bar.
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
  // The resize grip stays invisible until it is hovered or dragged.
  c[ImGuiCol_ResizeGrip] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_ResizeGripHovered] = v4(v.hovered.fill);
  c[ImGuiCol_ResizeGripActive] = v4(v.active.fill);
  c[ImGuiCol_TableHeaderBg] = v4(v.panel_fill);
  c[ImGuiCol_TableBorderStrong] = v4(v.noninteractive.border.color);
  c[ImGuiCol_TableBorderLight] = v4(v.noninteractive.border.color);
  c[ImGuiCol_TableRowBg] = ImVec4(0, 0, 0, 0);
  // A faint white wash over every other table row, at 2% opacity in dark mode and 3% in light.
  c[ImGuiCol_TableRowBgAlt] = ImVec4(1, 1, 1, v.dark_mode ? 0.02f : 0.03f);
  c[ImGuiCol_TextSelectedBg] = v4(v.selection_fill);
  c[ImGuiCol_NavHighlight] = v4(v.colors.focus_outline);
  c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 0.35f);
}

}  // namespace qv::ui
