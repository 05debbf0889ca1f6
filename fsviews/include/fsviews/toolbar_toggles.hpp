#pragma once
// The ten display settings of the toolbar and the View menu, as commands of
// one type holding a state byte: four exclusive size formats and six
// switches of the views.
//
//   state  id                        setting
//   0-3    size_format_auto/gb/mb/kb size_format := Auto, GB, MB, KB
//   4      toggle_files              show_files
//   5      toggle_package_contents   show_package_contents
//   6      toggle_match_path         match_path
//   7      toggle_full_paths         show_full_paths
//   8      toggle_decimal_sizes      size_base_1000
//   9      toggle_allocated_size     show_allocated_size
//
// Interface thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app_fs/render_context.hpp"
#include "uiutils/command.hpp"

namespace qv {

inline constexpr uint8_t toggle_match_path_state = 6;

// Changes the setting of a state: a size format is chosen; a switch is
// inverted. Package contents drop the shown search results; files and
// package contents clear the flat list and the charts' node map.
void apply_toolbar_toggle(RenderContext& app, uint8_t state);

std::unique_ptr<ui::Command> toolbar_toggle_command(uint8_t state);

// In registration order: the six switches, then the four size formats.
std::vector<std::unique_ptr<ui::Command>> toolbar_toggle_commands();

// The localised label of a state ("Search full paths" for 6).
std::string toolbar_toggle_label(uint8_t state);

}  // namespace qv
