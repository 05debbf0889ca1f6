#pragma once
// A segmented selector: one framed control with a segment per choice, the
// current one filled with the selection colour. In the compact form a
// choice with an icon shows only its icon; a choice without one shows its
// label in both forms.
//
// Interface thread only; inside a frame.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "uiutils/icons.hpp"
#include "uiutils/widgets/compacting.hpp"

namespace qv::ui {

class UiContext;

struct SelectorChoice {
  std::string label;
  uint8_t mode = 0;  // the value it selects
  std::optional<std::string> tooltip;
  std::optional<Icon> icon;
};

// The control's size without drawing: the segments side by side, each its
// icon (16 points) and label with a 6-point gap plus the horizontal button
// padding on both sides; one text row (at least 16 points) plus the
// vertical padding high.
ItemSize segmented_selector_size(UiContext& ui, std::span<const SelectorChoice> choices, bool expanded);

// Draws the control; answers the mode of a segment other than `current`
// clicked (or activated from the keyboard) this frame.
std::optional<uint8_t> segmented_selector(UiContext& ui, std::span<const SelectorChoice> choices, uint8_t current,
                                          bool expanded, uint32_t id);

}  // namespace qv::ui
