#pragma once
// Clickable rows of the sidebar and the group lists: a full-width strip
// that senses clicks and keyboard focus (list_row), its hover and selection
// tint (paint_row_highlight), a three-state check box inside a row
// (row_interact), and the bracket around the rows of one list that lets
// ArrowUp and ArrowDown walk them (RowListScope): the row moved to becomes
// the focused widget and reports `activated` once in the next frame.
//
// Calling order within a frame: open the scope; per row allocate its
// rectangle, call list_row, then paint_row_highlight, then paint the row's
// content (so the tint lies under it); close the scope after the last row.
// Interface thread only; inside a frame.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "uiutils/imgui_ext/color.hpp"
#include "uiutils/imgui_ext/interact.hpp"

namespace qv::ui {

class UiContext;

struct RowResponse {
  Response response;
  bool toggle = false;     // the click asks for a toggle (Command held, or Space on the focused row)
  bool activated = false;  // the keyboard moved the list to this row in the previous frame
};

// Makes `rect` an interactive, focusable row; `label` is only its
// accessible name, `selected` its accessible selected state.
RowResponse list_row(UiContext& ui, Rect rect, uint32_t id, std::string_view label, bool selected = false);

// Tints `rect` (normally the row's rectangle) as selected, outlined
// (selected with an outline) or hovered; nothing when none holds or the
// rectangle is empty.
void paint_row_highlight(UiContext& ui, const RowResponse& row, Rect rect, bool selected, bool outlined);

// The tint's fill: the extreme background, 15 % toward the hyperlink
// colour when selected, then 6 % toward the text colour when hovered
// (each channel rounded and clamped).
Color row_tint(Color extreme_background, Color hyperlink, Color text, bool selected, bool hovered);

// A check box in a row: state 0 clear, 1 ticked, 2 mixed (a dash); the
// tooltip is its accessible name.
Response row_interact(UiContext& ui, Rect rect, uint32_t id, uint8_t state, bool enabled, std::string_view tooltip);

// The rows of one keyboard list, in drawing order.
struct RowList {
  struct Row {
    uint32_t id = 0;
    Rect rect;
  };
  std::vector<Row> rows;
  uint32_t target = 0;  // the row the keyboard moved to in the previous frame; 0 none
};

// Installs a fresh RowList for the rows drawn until it ends (restoring an
// enclosing list then), and moves the keyboard focus for ArrowUp and
// ArrowDown among them. The list's identity comes from the current id
// scope, so lists in different areas never share a target.
class RowListScope {
 public:
  explicit RowListScope(UiContext& ui);
  ~RowListScope();
  RowListScope(const RowListScope&) = delete;
  RowListScope& operator=(const RowListScope&) = delete;

 private:
  UiContext& ui_;
  uint32_t list_id_;
  std::shared_ptr<RowList> list_;
  std::shared_ptr<RowList> enclosing_;
};

}  // namespace qv::ui
