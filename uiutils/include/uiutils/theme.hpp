#pragma once
// The themes and the chart palette (app_fs/theme, plain data), and their
// installation into the toolkit's style. Interface thread only.

#include "app_fs/theme/theme_visuals.hpp"

struct ImGuiStyle;

namespace qv::ui {

// Installs the visuals in the toolkit's style, with the application's
// spacing (button padding 6 × 2, window margin 9, item spacing, radii).
void apply_theme(ImGuiStyle& style, const ThemeVisuals& visuals);

}  // namespace qv::ui
