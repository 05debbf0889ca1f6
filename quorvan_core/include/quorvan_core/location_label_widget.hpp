#pragma once
// Drawing a location label: a 16 × 16 icon slot, then the text (cut at the
// label's maximum width when it has one) in the text colour. The icon is
// drawn in the live accent when live, in the hyperlink colour when
// accented, else in the weak text colour. At the layout cursor the label
// senses clicks and keyboard focus and carries the selected flag; clicks
// and menus are the caller's. In a table cell it senses hover only, so that
// the table row under it keeps its clicks and its context menu.
// Interface thread only; inside a frame.

#include <cstdint>

#include "fstree/location_label.hpp"
#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/imgui_ext/rich_text.hpp"
#include "uiutils/widgets/table_cell.hpp"

namespace qv::ui {

class UiContext;

// At the layout cursor.
Response location_label_widget(UiContext& ui, const LocationLabel& label, uint32_t id);
// In a table cell; `text` replaces the label's own text when given (the
// root row shows its name with the label's icon).
Response location_label_widget(UiContext& ui, CellArea& cell, const LocationLabel& label, uint32_t id,
                               const RichText* text = nullptr);

// The colour the label's icon is drawn in.
Color location_icon_color(UiContext& ui, const LocationLabel& label);

}  // namespace qv::ui
