#pragma once
// The treemap view's painting of one laid-out cell: fill, outline, the
// outline of a marked node, the highlight of the hovered or selected node
// and the header label, each faded by the pass's layer opacity (the zoom
// transition draws two passes). Labels are cut at the header's right edge.
//
// Interface thread only; inside a toolkit window.

#include <string_view>

#include "app_fs/theme/theme_visuals.hpp"
#include "fscharts/treemap_layout.hpp"
#include "uiutils/imgui_ext/viewport.hpp"

struct ImDrawList;

namespace qv {

namespace ui {
class UiContext;
}

// The height of a label as the treemap draws it: one line of the
// proportional font at 14 points.
float measure_treemap_label(ui::UiContext& ui, std::string_view text);

struct TreemapCellLook {
  float alpha = 1;           // the pass's layer opacity
  bool marked = false;       // the node's own selection mark
  bool highlighted = false;  // hovered (interactive passes) or selected
};

// Paints `cell` into `list`, its label clipped to the header ∩ `clip`.
void paint_treemap_cell(ImDrawList* list, ui::UiContext& ui, const ui::ThemeVisuals& visuals,
                        const TreemapCell& cell, const TreemapCellLook& look, ui::Rect clip);

}  // namespace qv
