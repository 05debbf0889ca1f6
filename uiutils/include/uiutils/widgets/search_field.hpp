#pragma once
// The toolbar's search box: a single-line text field in a frame of its
// own, with a hint, a tooltip, an outline while it is hovered or focused
// and a small clear button at its right end while it holds text. It edits
// the caller's text in place; what the text means is the caller's.
//
// The field keeps no state: cursor, selection and focus are the toolkit's,
// under the text area's id.
//
// Interface thread only; inside a frame.

#include <cstdint>
#include <optional>
#include <string>

#include "uiutils/imgui_ext/viewport.hpp"
#include "uiutils/widgets/compacting.hpp"

namespace qv::ui {

class UiContext;

struct SearchFieldConfig {
  std::string hint;                          // shown greyed while the text is empty
  std::optional<std::string> hover_text;     // tooltip of the text area
  std::optional<std::string> clear_tooltip;  // "Clear" when absent
  std::optional<uint64_t> identity_salt;     // a fixed default when absent
  float width = 200;                         // of the text part
  bool clear_button = true;                  // room for it, shown while the text is not empty
};

struct SearchFieldResponse {
  uint32_t id = 0;  // the text area's: request keyboard focus with it
  Rect rect;        // the text area and the clear button
  bool hovered = false;
  bool has_focus = false;
  bool changed = false;  // typed, deleted, pasted or cleared this frame
};

// The width of the clear button's room: 14 + the horizontal button padding, or 0.
float search_field_clear_width(const SearchFieldConfig& config);

// The field's size in the current style, without drawing.
ItemSize search_field_size(const SearchFieldConfig& config);

// The text area's id in the current id scope (known before drawing, so a
// caller can take keys from the focused field first).
uint32_t search_field_text_id(const SearchFieldConfig& config);

// Draws the field for one frame, editing `text`.
SearchFieldResponse toolbar_search_field(UiContext& ui, const SearchFieldConfig& config, std::string& text);

}  // namespace qv::ui
