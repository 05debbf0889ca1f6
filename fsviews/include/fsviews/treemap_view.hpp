#pragma once
// The treemap view (the Map view mode): the view header over a treemap of
// the chart root, every cell a widget of its own. A click on a folder, the
// wheel or Space zooms in with a 0.45 s transition in which the folder's
// cell grows to fill the chart; Escape and the wheel zoom out; the arrow
// keys move the selection; Command and Shift clicks mark; a click on a file
// reveals it in the tree view; Command+A marks every drawn cell. The
// hovered node (the deepest cell under the pointer) goes to the status bar.
//
// The cells are laid out again only when the chart data, root, area,
// palette mode, theme or root colour change, or while sizes animate or a
// transition runs; otherwise a frame paints the cached cells.
//
// Interface thread only; inside the central panel, with the shown
// snapshot read-locked by the frame.

#include <string_view>

#include "app_fs/app_host.hpp"
#include "app_fs/view_model/view_frame.hpp"

#include "app_fs/theme/theme_visuals.hpp"
#include "fscharts/treemap_layout.hpp"
#include "uiutils/imgui_ext/viewport.hpp"

struct ImDrawList;

namespace qv {

namespace ui {
class UiContext;
}

// The show function of the Map view mode.
void show_treemap_view(AppHost& host, ui::UiContext& ui, const ViewFrame& frame);

// The height of a label as the treemap draws it: one line of the
// proportional font at 14 points.
float measure_treemap_label(ui::UiContext& ui, std::string_view text);

struct TreemapCellLook {
  float alpha = 1;           // the pass's layer opacity
  bool marked = false;       // the node's own selection mark
  bool highlighted = false;  // hovered (interactive passes) or selected
};

// One cell's painting: fill, outline, the outline of a marked node, the
// highlight of the hovered or selected node and the header label, each
// faded by the pass's layer opacity (a zoom transition draws two passes).
// The label is clipped to the header ∩ `clip`, cut at its right edge.
void paint_treemap_cell(ImDrawList* list, ui::UiContext& ui, const ui::ThemeVisuals& visuals,
                        const TreemapCell& cell, const TreemapCellLook& look, ui::Rect clip);

}  // namespace qv
