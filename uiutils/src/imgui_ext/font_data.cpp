/*
 * Hands out the embedded font files as spans between their start and end symbols, which have C
 * linkage; the arrays live as long as the program, so no caller owns or frees them.
 */
#include "uiutils/imgui_ext/font_data.hpp"

extern "C" {
extern const unsigned char qv_embed_dejavu_sans[], qv_embed_dejavu_sans_end[];
extern const unsigned char qv_embed_dejavu_sans_mono[], qv_embed_dejavu_sans_mono_end[];
extern const unsigned char qv_embed_material_icons[], qv_embed_material_icons_end[];
}

namespace qv::ui {

std::span<const unsigned char> dejavu_sans_ttf() { return {qv_embed_dejavu_sans, qv_embed_dejavu_sans_end}; }
std::span<const unsigned char> dejavu_sans_mono_ttf() {
  return {qv_embed_dejavu_sans_mono, qv_embed_dejavu_sans_mono_end};
}
std::span<const unsigned char> material_icons_ttf() {
  return {qv_embed_material_icons, qv_embed_material_icons_end};
}

}  // namespace qv::ui
