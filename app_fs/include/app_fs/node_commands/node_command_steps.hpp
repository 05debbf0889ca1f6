#pragma once
// The window-independent parts of the item commands: their availability
// answers (as message ids), the texts copy_path puts on the clipboard, the
// external program a reveal or a terminal start runs (always a program
// with a plain argument list, never a shell), and the trash run that
// queues the file operation. The command objects and menus call these.
//
// Interface thread only.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_fs/node_commands/node_command_targets.hpp"
#include "app_fs/render_context.hpp"

namespace qv {

// Whether a copy, move or trash runs (the marker holds one of them; an
// extraction alone blocks nothing).
bool file_operation_running(const RenderContext& context);
// A scan runs or a snapshot load is the current task.
bool scan_or_task_running(const RenderContext& context);

// The trash command's reason (a message id), in the order the tests apply:
// the root, a running operation, a scan or task, no targets, inside an
// archive; none when available.
std::optional<std::string_view> trash_disabled_reason(const RenderContext& context,
                                                      const FileCommandSummary& summary);
// copy_to (`move` false) and move_to: busy states first, then no targets;
// copy refuses archive members mixed with other entries; move refuses the
// root and archive members.
std::optional<std::string_view> copy_move_disabled_reason(const RenderContext& context,
                                                          const FileCommandSummary& summary, bool move);

// A path as a shell reads it: unchanged when made only of ASCII letters,
// digits and + , - . / = _ (and not empty), else in single quotes with ' and
// ! written outside them ('\'' and '\!'). Invalid UTF-8 becomes U+FFFD.
std::string shell_escaped_path(std::string_view path);

// "file://" and the path's bytes, every byte but ASCII letters, digits and
// - . / _ ~ written as %XX (upper-case hexadecimal).
std::string file_uri(std::string_view path);

// A program to start and its arguments.
struct ProgramRun {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const ProgramRun&) const = default;
};

struct RevealEntry {
  std::string path;
  bool is_file = false;
};

// What a reveal runs for the clicked entry and the entries of the
// selection: the entries in the clicked one's parent folder, sorted by path
// (files after folders of the same path, repeats dropped); one left opens
// its folder (a file's parent) with xdg-open; more show them with the file
// manager's ShowItems over D-Bus. Errors: "No parent folder to reveal",
// "Items to reveal must share a parent folder".
std::expected<ProgramRun, std::string> reveal_program(const RevealEntry& clicked,
                                                      const std::vector<RevealEntry>& selected);

// The terminal started in `folder`: x-terminal-emulator with
// "--working-directory" and the folder (the program also starts in it).
ProgramRun terminal_program(std::string_view folder);

// Queues moving the paths of `targets` (resolved in the view's read-locked
// snapshots `shown`; keys without a path are left out) to the desktop trash as a file
// operation with its task card, when the trash command is available now;
// false (nothing queued) otherwise. A key whose path is not its path on
// disk (a display name on the way) is queued refused (TrashItem::refused).
bool trash_command_run(RenderContext& context, const FileCommandSummary& summary,
                       const std::vector<NodeKey>& targets, const SourceNodeLookup& shown);

}  // namespace qv
