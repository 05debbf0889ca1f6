#pragma once
// The fonts built into the program, so every machine renders alike:
// DejaVu Sans, DejaVu Sans Mono and the Material Icons font. Static data.

#include <span>

namespace qv::ui {

std::span<const unsigned char> dejavu_sans_ttf();
std::span<const unsigned char> dejavu_sans_mono_ttf();
std::span<const unsigned char> material_icons_ttf();

}  // namespace qv::ui
