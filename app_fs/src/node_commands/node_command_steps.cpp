/*
 * Supplies the steps behind the node commands: whether trash, copy and move are available, how
 * paths are written for a shell or as a URI, and which program shows an item. The reason functions
 * return a message key, or nothing when the command may run, and trash_command_run asks its own
 * once more before queueing. The reveal and terminal functions only describe a program run and
 * start nothing.
 */
#include "app_fs/node_commands/node_command_steps.hpp"

#include <algorithm>

#include "app_fs/file_operations/file_operation_tasks.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/path_key.hpp"
#include "fsutils/unicode.hpp"

namespace qv {

namespace {

bool shell_safe(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == ',' ||
         c == '-' || c == '.' || c == '/' || c == '=' || c == '_';
}

bool uri_safe(unsigned char c) {
  // The comma must stay out of this set: reveal_program joins URIs with commas, and a bare one in
  // a file name would split its URI in two.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == '_' || c == '~';
}

// The parent folder's components; none for a path without a parent.
std::optional<std::vector<std::string_view>> parent_of(std::string_view path) {
  auto parts = path_components(path);
  if (parts.size() < 2) return std::nullopt;
  parts.pop_back();
  return parts;
}

}  // namespace

bool file_operation_running(const RenderContext& context) {
  // An extraction doesn't count, so these commands stay available while one runs.
  return context.file_operation_marker != no_file_operation &&
         context.file_operation_marker != extract_file_operation;
}

bool scan_or_task_running(const RenderContext& context) {
  return context.session.scan_running() || context.current_task.has_value();
}

std::optional<std::string_view> trash_disabled_reason(const RenderContext& context,
                                                      const FileCommandSummary& summary) {
  // The order decides which reason is shown: a selected root is named even while an operation or
  // scan is running.
  if (summary.has_root) return "common-cannot-trash-root";
  if (file_operation_running(context)) return "common-command-in-progress";
  if (scan_or_task_running(context)) return "common-scan-in-progress";
  if (summary.no_targets) return "common-not-available-context";
  if (summary.any_inside_archive) return "common-inside-archive";
  return std::nullopt;
}

std::optional<std::string_view> copy_move_disabled_reason(const RenderContext& context,
                                                          const FileCommandSummary& summary, bool move) {
  if (file_operation_running(context)) return "common-command-in-progress";
  if (scan_or_task_running(context)) return "common-scan-in-progress";
  if (summary.no_targets) return "common-not-available-context";
  if (!move) {
    // A copy may come from inside an archive or from outside, but not from both at once. Unlike a
    // move, it also accepts the root.
    if (summary.any_inside_archive && summary.any_outside_archive) return "common-mixed-archive";
    return std::nullopt;
  }
  if (summary.has_root) return "common-not-available-context";
  if (summary.any_inside_archive) return "common-inside-archive";
  return std::nullopt;
}

std::string shell_escaped_path(std::string_view path) {
  const std::string text = unicode::to_lossy(path);
  // Empty text fails this test on purpose of the first condition and comes out as '' so that it
  // remains an argument.
  if (!text.empty() && std::all_of(text.begin(), text.end(), shell_safe)) return text;
  std::string out = "'";
  for (char c : text) {
    // A quote can't stand inside single quotes, so the string is closed, an escaped quote added
    // and the string reopened: it's becomes 'it'\''s'. An exclamation mark is handled likewise:
    // a!b becomes 'a'\!'b'.
    if (c == '\'') out += "'\\''";
    else if (c == '!') out += "'\\!'";
    else out += c;
  }
  out += "'";
  return out;
}

std::string file_uri(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  // Works on raw bytes, not on lossy text, so any path can be written. The bytes must be unsigned
  // for the table index: C3 gives c >> 4 = 12 and c & 15 = 3, hence "%C3".
  for (unsigned char c : path) {
    if (uri_safe(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::expected<ProgramRun, std::string> reveal_program(const RevealEntry& clicked,
                                                      const std::vector<RevealEntry>& selected) {
  // Selected items from other folders are dropped, because the items shown together must share the
  // clicked item's parent.
  const auto clicked_parent = parent_of(clicked.path);
  std::vector<RevealEntry> kept;
  for (const RevealEntry& e : selected)
    if (parent_of(e.path) == clicked_parent) kept.push_back(e);
  // std::unique drops only neighbours, so equal paths have to be sorted together first; a folder
  // goes before a file of the same path.
  std::sort(kept.begin(), kept.end(), [](const RevealEntry& a, const RevealEntry& b) {
    int c = compare_paths(a.path, b.path);
    return c != 0 ? c < 0 : (!a.is_file && b.is_file);
  });
  kept.erase(std::unique(kept.begin(), kept.end(),
                         [](const RevealEntry& a, const RevealEntry& b) {
                           return same_path(a.path, b.path) && a.is_file == b.is_file;
                         }),
             kept.end());
  // With one item or none left the clicked entry decides. A file opens its folder, "/home/a.txt"
  // giving "/home" and "/a.txt" giving "/", while a folder is opened itself.
  if (kept.size() <= 1) {
    std::string target = clicked.path;
    if (clicked.is_file) {
      size_t slash = clicked.path.find_last_of('/');
      if (slash != std::string::npos) target = slash == 0 ? "/" : clicked.path.substr(0, slash);
    }
    return ProgramRun{"xdg-open", {target}};
  }
  const auto first_parent = parent_of(kept.front().path);
  // Entries without a parent match a clicked entry that has none either, so they can get this far.
  if (!first_parent) return std::unexpected("No parent folder to reveal");
  std::string uris;
  for (const RevealEntry& e : kept) {
    if (parent_of(e.path) != first_parent) return std::unexpected("Items to reveal must share a parent folder");
    if (!uris.empty()) uris += ',';
    uris += file_uri(e.path);
  }
  return ProgramRun{"dbus-send",
                    {"--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
                     "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                     "array:string:" + uris, "string:"}};
}

ProgramRun terminal_program(std::string_view folder) {
  return ProgramRun{"x-terminal-emulator", {"--working-directory", unicode::to_lossy(folder)}};
}

bool trash_command_run(RenderContext& context, const FileCommandSummary& summary,
                       const std::vector<NodeKey>& targets, const SourceNodeLookup& shown) {
  if (trash_disabled_reason(context, summary)) return false;
  TrashInput input;
  for (const NodeKey& key : targets) {
    const Snapshot* s = key.is_empty() ? nullptr : shown.snapshot_of(key.source);
    // Keys that no longer lead to a node are left out without a message.
    if (s == nullptr || key.node >= s->node_count()) continue;
    TrashItem item{key, s->full_path(key.node)};
    // Shown under a display name: its path leads elsewhere on disk, if anywhere.
    if (auto on_disk = s->disk_path(key.node); !on_disk) item.refused = on_disk.error().display();
    // A refused item is queued with its reason instead of being dropped, so the operation still
    // knows of it.
    input.items.push_back(std::move(item));
  }
  queue_file_operation(context, std::move(input));
  return true;
}

}  // namespace qv
