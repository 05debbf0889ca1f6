#pragma once
// The application commands: actions on the application, the current view
// or the running scan rather than on chosen items. The shell module
// registers quit … open_licenses and show_memory_window, the toolbar
// module stop_scan and the Size and Files column modes; toggle_search,
// options_menu and the Search column mode are drawn by the toolbar
// directly and never registered.
//
// Interface thread only. Command objects hold no state but the column mode
// of ColumnModeCommand.

#include <memory>
#include <optional>
#include <string_view>

#include "app_fs/render_context.hpp"
#include "uiutils/command.hpp"

namespace qv {

// The product website's pages (a placeholder under the reserved domain).
inline constexpr std::string_view website_home = "https://quorvan.example/";
inline constexpr std::string_view website_licenses = "https://quorvan.example/licenses.html";

// The ten commands the shell registers first, in their order: quit,
// open_command_palette, focus_search, toggle_hidden_files, close_snapshot,
// cancel_search, zoom_out_one_level, export_svg, open_website,
// open_licenses.
std::vector<std::unique_ptr<ui::Command>> shell_commands();

std::unique_ptr<ui::Command> show_memory_window_command();
std::unique_ptr<ui::Command> stop_scan_command();
std::unique_ptr<ui::Command> toggle_search_command();
std::unique_ptr<ui::Command> options_menu_command();
// mode_size, mode_files or mode_search.
std::unique_ptr<ui::Command> column_mode_command(ColumnMode mode);

// The column set the views show: Search in search mode; else Size in the
// duplicates view; else the column mode.
ColumnMode effective_column_mode(const RenderContext& app);

// The open_command_palette step: the palette opens with its first row
// highlighted and its field taking the focus; the query stays.
void open_command_palette(RenderContext& app);

// The text of "cmd-zoom-out-label" (the toolbar's zoom-out button).
std::string zoom_out_button_label();

// Whether a snapshot is open under this source.
bool is_source_loaded(const RenderContext& app, uint16_t source);

}  // namespace qv
