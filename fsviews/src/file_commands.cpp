/*
 * Implements the commands that act on a clicked node or the selection: reveal, copy path, open a
 * terminal, copy, move, trash, extract from an archive, and expand or collapse all. A command's
 * run either acts at once, queues a job that is polled once a frame, or queues a folder dialog
 * whose callback does the work later. Callbacks own copies of the paths and snapshot handles they
 * need, because the command context is gone by then, and the extraction callbacks first check that
 * the snapshots are unchanged. Failures met in this code are reported through the app's
 * status_error.
 */
#include "fsviews/file_commands.hpp"

#include <imgui.h>

#include <chrono>
#include <map>

#include "app/dialogs/file_dialog.hpp"
#include "app_command.hpp"
#include "app_fs/file_operations/extract_job.hpp"
#include "app_fs/file_operations/file_operation_tasks.hpp"
#include "app_fs/jobs/job_queue.hpp"
#include "app_fs/node_commands/copy_move_request.hpp"
#include "app_fs/node_commands/node_command_steps.hpp"
#include "app_fs/node_commands/node_command_targets.hpp"
#include "app_fs/session/shared_resources.hpp"
#include "app_fs/view_model/tree_rows.hpp"
#include "app_fs/view_model/tree_rows_worker.hpp"
#include "app_fs/view_model/view_frame.hpp"
#include "fsutils/captured_child.hpp"
#include "fsutils/launch.hpp"
#include "fsutils/unicode.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using ui::DisabledReason;

constexpr ui::Shortcut trash_keys[] = {ui::Shortcut{0, 0, 0, 0, 0, ui::Key::Delete}};

// No id means no objection, so the command stays enabled.
std::optional<DisabledReason> because_id(std::optional<std::string_view> id) {
  if (!id) return std::nullopt;
  return because(*id);
}

// The node's full path and whether it is a file; none for the empty key or
// a slot the view does not show (`failure` holds the status text's id).
// A node whose path is not its path on disk (a display name on the way) is
// refused with Snapshot::disk_path's error: what that path names may be
// another entry.
std::expected<RevealEntry, std::string> node_path_and_kind(const ViewFrame& view, NodeKey key,
                                                           std::string_view failure) {
  if (key.is_empty()) return std::unexpected(l10n::tr(failure));
  const Snapshot* s = view.snapshot(key.source);
  if (s == nullptr || key.node >= s->node_count()) return std::unexpected(l10n::tr(failure));
  auto path = s->disk_path(key.node);
  if (!path) return std::unexpected(path.error().display());
  return RevealEntry{std::move(*path), !(s->flags(key.node) & flag::FOLDER)};
}

// The cache lives in app.state, so the commands here share it and it lasts from one call to the
// next.
FileCommandSummary summary_of(const NodeCommandContext& c) {
  return file_command_summary(c.app.selection, c.app.data_revision, c.view.sources, c.node,
                              c.app.state.get_or_create<FileCommandSummaryCache>());
}

// For two spaces, "no reply" and a newline, begin is 2 and the last kept character is at 9, so 8
// characters are copied. Text that is all space returns early with an empty string.
std::string trimmed(std::string_view text) {
  constexpr std::string_view space = " \t\r\n\v\f";
  const size_t begin = text.find_first_not_of(space);
  if (begin == std::string_view::npos) return {};
  return std::string(text.substr(begin, text.find_last_not_of(space) - begin + 1));
}

// Waits, one poll a frame, for the file manager's D-Bus call; its exit
// status and error text decide the status line.
UiJob reveal_job(CapturedChild child) {
  return [child = std::move(child)](RenderContext& app, const JobFrame& frame) mutable {
    std::optional<CapturedChild::Exit> exit = child.poll();
    if (!exit) {
      // Asks for the next frame itself, since an idle window may not draw one and the exit would
      // then go unnoticed.
      frame.repaint->request_repaint_after(50ms);
      return true;
    }
    // Success also clears an error left by an earlier command.
    if (exit->success)
      app.status_error.reset();
    else
      app.status_error = "Failed to reveal paths: " + trimmed(unicode::to_lossy(exit->err));
    return false;
  };
}

class RevealInFileManager final : public FixedNodeCommand {
 public:
  RevealInFileManager()
      : FixedNodeCommand("reveal_in_file_manager", "cmd-reveal-in-fm-label", "cmd-reveal-in-fm-desc", std::nullopt) {}
  // The message takes a name argument, which the fixed label id alone cannot supply.
  std::string label() const override { return l10n::tr("cmd-reveal-in-fm-label", {{"name", "File Manager"}}); }
  // Resolves the clicked node and then every selected one before starting anything, so a single
  // path that cannot be resolved sets the status and nothing is revealed.
  bool run(NodeCommandContext& c, ui::UiContext&) override {
    const auto clicked = node_path_and_kind(c.view, c.node, "common-failed-resolve-path");
    if (!clicked) {
      c.app.status_error = clicked.error();
      return true;
    }
    std::vector<RevealEntry> selected;
    for (NodeKey key : collect_selected_nodes(c.app.selection, c.view.lookup(), c.node)) {
      auto entry = node_path_and_kind(c.view, key, "common-failed-resolve-path");
      if (!entry) {
        c.app.status_error = entry.error();
        return true;
      }
      selected.push_back(std::move(*entry));
    }
    std::expected<ProgramRun, std::string> program = reveal_program(*clicked, selected);
    if (!program) {
      c.app.status_error = program.error();
      return true;
    }
    // Any program other than dbus-send is started detached, and only a failure to start is
    // reported. The D-Bus call can fail after it has started, so it is run as a captured child
    // whose exit and error text a job collects.
    if (program->program != "dbus-send") {
      Status started = launch_detached(program->program, program->args);
      if (started)
        c.app.status_error.reset();
      else
        c.app.status_error = "Failed to reveal path: " + started.error().display();
      return true;
    }
    Result<CapturedChild> child = CapturedChild::start(program->program, program->args);
    if (!child) {
      c.app.status_error = "Failed to reveal paths: " + child.error().display();
      return true;
    }
    c.app.state.get_or_create<JobQueue>().queue_ui_job(reveal_job(std::move(*child)));
    // Brings on the frame in which the queued job is first polled.
    c.app.repaint->request_repaint();
    return true;
  }
};

// Joins the targets' paths with newlines and puts them on the clipboard. If no target can be
// resolved, the clipboard is set to an empty text.
class CopyPath final : public FixedNodeCommand {
 public:
  CopyPath() : FixedNodeCommand("copy_path", "cmd-copy-path-label", "cmd-copy-path-desc", std::nullopt) {}
  bool run(NodeCommandContext& c, ui::UiContext&) override {
    std::string text;
    for (NodeKey key : node_command_targets(c.app.selection, c.view.lookup(), c.node)) {
      const Snapshot* s = c.view.snapshot(key.source);
      // Unresolvable nodes are skipped before the separator is added, so they leave no blank line:
      // of three targets with the middle one missing, two lines remain.
      if (key.is_empty() || s == nullptr || key.node >= s->node_count()) continue;
      if (!text.empty()) text += '\n';
      // Uses full_path and not disk_path, so a node whose shown path differs from its path on disk
      // is copied here, whereas node_path_and_kind would refuse it.
      text += shell_escaped_path(s->full_path(key.node));
    }
    ImGui::SetClipboardText(text.c_str());
    return true;
  }
};

class OpenInTerminal final : public FixedNodeCommand {
 public:
  OpenInTerminal()
      : FixedNodeCommand("open_in_terminal", "cmd-open-terminal-label", "cmd-open-terminal-desc", std::nullopt) {}
  // Checks only that the slot has a snapshot. The node index and the disk path are checked in run.
  std::optional<DisabledReason> disabled_reason(const NodeCommandContext& c) const override {
    if (c.node.is_empty() || c.view.snapshot(c.node.source) == nullptr) return because("common-path-not-found");
    return std::nullopt;
  }
  bool run(NodeCommandContext& c, ui::UiContext&) override {
    const auto node = node_path_and_kind(c.view, c.node, "common-failed-resolve-terminal-path");
    if (!node) {
      c.app.status_error = node.error();
      return true;
    }
    std::string folder = node->path;
    // A file opens the terminal in its parent folder: "/home/a/x.txt" gives "/home/a". For
    // "/x.txt" the slash is at 0 and cutting there would leave an empty string, so "/" is used. A
    // path without a slash is kept whole.
    if (node->is_file) {
      const size_t slash = folder.find_last_of('/');
      if (slash != std::string::npos) folder = slash == 0 ? "/" : folder.substr(0, slash);
    }
    const ProgramRun program = terminal_program(folder);
    Status started = launch_detached(program.program, program.args, folder);
    if (started)
      c.app.status_error.reset();
    else
      c.app.status_error = "Failed to open terminal: " + started.error().display();
    return true;
  }
};

// One class serves both commands. move_ selects the ids and texts and is handed on to the shared
// check and job.
class CopyOrMoveTo final : public FixedNodeCommand {
 public:
  explicit CopyOrMoveTo(bool move)
      : FixedNodeCommand(move ? "move_to" : "copy_to", move ? "cmd-move-to-label" : "cmd-copy-to-label",
                         move ? "cmd-move-to-desc" : "cmd-copy-to-desc", std::nullopt),
        move_(move) {}
  std::optional<DisabledReason> disabled_reason(const NodeCommandContext& c) const override {
    return because_id(copy_move_disabled_reason(c.app, summary_of(c), move_));
  }
  bool run(NodeCommandContext& c, ui::UiContext&) override { return start_copy_move_job(c, move_); }

 private:
  bool move_;
};

class Trash final : public FixedNodeCommand {
 public:
  Trash() : FixedNodeCommand("trash", "cmd-trash-label-macos", "cmd-trash-desc-macos", std::nullopt, trash_keys) {}
  std::optional<DisabledReason> disabled_reason(const NodeCommandContext& c) const override {
    return because_id(trash_disabled_reason(c.app, summary_of(c)));
  }
  // The summary is taken again here and not kept from disabled_reason, so it reflects the
  // selection at the moment of running.
  bool run(NodeCommandContext& c, ui::UiContext&) override {
    const SourceNodeLookup lookup = c.view.lookup();
    return trash_command_run(c.app, summary_of(c), node_command_targets(c.app.selection, lookup, c.node), lookup);
  }
};

class ExpandOrCollapseAll final : public FixedNodeCommand {
 public:
  explicit ExpandOrCollapseAll(bool expand)
      : FixedNodeCommand(expand ? "expand_all" : "collapse_all",
                         expand ? "cmd-expand-all-label" : "cmd-collapse-all-label",
                         expand ? "cmd-expand-all-desc" : "cmd-collapse-all-desc", std::nullopt),
        expand_(expand) {}
  // Offered only in the tree view outside search columns, and only if at least one selected node
  // is a folder. Keys the lookup no longer finds are passed over.
  std::optional<DisabledReason> disabled_reason(const NodeCommandContext& c) const override {
    if (c.view.inputs.view_mode != ViewMode::Tree || c.view.inputs.column_mode == ColumnMode::Search)
      return because("common-not-available-context");
    const SourceNodeLookup lookup = c.view.lookup();
    for (NodeKey key : collect_selected_nodes(c.app.selection, lookup, c.node)) {
      std::optional<NodeLink> link = lookup.find(key);
      if (link && (link->flags & flag::FOLDER)) return std::nullopt;
    }
    return because("common-not-available-context");
  }
  bool run(NodeCommandContext& c, ui::UiContext&) override {
    // The whole collected selection is passed on, files included. 1 opens and 0 closes, as in the
    // row state.
    request_subtree_expansion(c.app, c.view, collect_selected_nodes(c.app.selection, c.view.lookup(), c.node),
                              expand_ ? 1 : 0);
    // The visible rows depend on what is expanded, so they have to be rebuilt.
    c.app.rows_dirty = true;
    return true;
  }

 private:
  bool expand_;
};

// Whether the slot still holds the snapshot recorded when the dialog opened.
bool same_snapshots(const RenderContext& app, const OpenSnapshots& recorded, const std::vector<uint16_t>& slots) {
  const OpenSnapshots now = loaded_snapshot_handles(app);
  // With nothing loaded the answer is false even for an empty slot list, which would otherwise
  // pass the loop.
  if (now.empty()) return false;
  for (uint16_t slot : slots) {
    auto was = recorded.find(slot);
    auto is = now.find(slot);
    if (was == recorded.end() || is == now.end() || !was->second.same_as(is->second)) return false;
  }
  return true;
}

// Joins with exactly one slash: "/tmp//" and "a" give "/tmp/a". The loop stops at one character,
// so the root folder "/" survives and gives "/a".
std::string joined_path(std::string_view folder, std::string_view rest) {
  std::string out(folder);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (out.empty() || out.back() != '/') out += '/';
  out += rest;
  return out;
}

// Extracts the clicked node alone. Unlike the other commands that write files, it does not look at
// the selection.
class ExtractTo final : public FixedNodeCommand {
 public:
  ExtractTo() : FixedNodeCommand("extract_to", "cmd-extract-to-label", "cmd-extract-to-desc", std::nullopt) {}
  std::optional<DisabledReason> disabled_reason(const NodeCommandContext& c) const override {
    const Snapshot* s = c.node.is_empty() ? nullptr : c.view.snapshot(c.node.source);
    // Must come first, since the checks below read the snapshot and index its nodes.
    if (s == nullptr || c.node.node >= s->node_count()) return because("common-no-node");
    // The root's flag tells whether the whole snapshot is an expanded archive. For any other
    // snapshot the command is hidden, not merely disabled.
    if (!(s->flags(kRootId) & flag::EXPANDED_ARCHIVE)) return hidden();
    if ((s->flags(c.node.node) & flag::FOLDER) && s->node(c.node.node).count == 0)
      return because("cmd-extract-empty-folder");
    return std::nullopt;
  }
  bool run(NodeCommandContext& c, ui::UiContext&) override {
    // Repeats the node check of disabled_reason before the snapshot is used.
    const Snapshot* s = c.node.is_empty() ? nullptr : c.view.snapshot(c.node.source);
    if (s == nullptr || c.node.node >= s->node_count()) {
      c.app.status_error = l10n::tr("common-no-node");
      return true;
    }
    // Names are read now and moved into the callback, which therefore needs neither the snapshot
    // pointer nor the node index.
    ArchiveEntryNames names = archive_entry_names(*s, c.node.node);
    OpenSnapshots recorded = loaded_snapshot_handles(c.app);
    // Without a recorded handle for this slot the later comparison could never succeed, so no
    // dialog is opened.
    if (!recorded.contains(c.node.source)) return true;
    FileDialogRequest dialog{FileDialogKind::folder, l10n::tr("cmd-extract-to-dialog-title"), {}};
    queue_file_dialog(c.app, std::move(dialog),
                      [names = std::move(names), recorded = std::move(recorded), slot = c.node.source](
                          RenderContext& app, std::string folder) mutable {
                        // The slot may have been reloaded while the dialog was open, and the names
                        // taken earlier would then describe an older archive listing.
                        if (!same_snapshots(app, recorded, {slot})) {
                          app.status_error = l10n::tr("file-command-source-changed");
                          return;
                        }
                        ExtractionRequest request;
                        request.detail = names.archive_path + " / " + names.entry_path + " → " + folder;
                        // One group for the archive, holding a single item: entry path,
                        // destination and the replaced value from the names.
                        request.groups = {{names.archive_path,
                                           {{names.entry_path, joined_path(folder, names.entry_name),
                                             names.replaced}}}};
                        // Moved only now, because the detail text and the destination above still
                        // read folder.
                        request.folder = std::move(folder);
                        start_extract_job(app, std::move(request));
                      });
    c.app.repaint->request_repaint();
    return true;
  }
};

// Copying archive members: the extraction of each member to the chosen
// folder joined with its path below its selection root's parent, one
// group per archive in path order, on a "task-copy" card.
void queue_archive_copy(NodeCommandContext& c, const std::vector<RequestedSource>& sources) {
  // The map gathers entries of the same archive into one group and keeps the groups in path order.
  std::map<std::string, std::vector<ExtractionItem>, PathOrder> groups;
  std::vector<std::string> paths;
  std::vector<uint16_t> slots;
  std::vector<std::string> refused;
  for (const RequestedSource& source : sources) {
    const Snapshot* s = c.view.snapshot(source.key.source);
    // Sources without a snapshot or an archive entry are dropped and appear neither in the detail
    // text nor among the refused.
    if (s == nullptr) continue;
    std::optional<ArchiveEntryPath> entry = archive_entry_path(*s, source.key.node);
    if (!entry) continue;
    // Recorded before the unreachable test, so a refused entry is still listed in the detail text
    // and its slot is still compared later.
    paths.push_back(source.source);
    slots.push_back(source.key.source);
    if (entry->unreachable) {
      refused.push_back(*entry->unreachable);
      continue;
    }
    std::string_view root = source.selection_root;
    const size_t slash = root.find_last_of('/');
    // The parent keeps its trailing slash. With root "/a.zip/docs" and source
    // "/a.zip/docs/x/y.txt" it is "/a.zip/", and the item's destination becomes "docs/x/y.txt". A
    // root without a slash has an empty parent, so the source path stays whole.
    const std::string_view parent = slash == std::string_view::npos ? std::string_view() : root.substr(0, slash + 1);
    // The cut below drops parent.size() characters blindly and is right only if the source really
    // begins with the parent.
    if (!std::string_view(source.source).starts_with(parent)) fatal("target lies under selected root");
    groups[entry->archive_path].push_back(
        {entry->entry_path, source.source.substr(parent.size()), std::move(entry->replaced)});
  }
  FileDialogRequest dialog{FileDialogKind::folder, l10n::tr("cmd-copy-to-label"), {}};
  // The handles are recorded as the dialog is queued, so the check in the callback covers all the
  // time the dialog is open.
  queue_file_dialog(
      c.app, std::move(dialog),
      [groups = std::move(groups), paths = std::move(paths), slots = std::move(slots), refused = std::move(refused),
       recorded = loaded_snapshot_handles(c.app)](RenderContext& app, std::string folder) mutable {
        if (!same_snapshots(app, recorded, slots)) {
          app.status_error = l10n::tr("file-command-source-changed");
          return;
        }
        ExtractionRequest request;
        request.label = "task-copy";
        // These are views into paths, which the callback owns and must leave untouched until the
        // detail text is built.
        const std::vector<std::string_view> listed(paths.begin(), paths.end());
        request.detail = context_path_lines(listed, request.omitted) + " → " + folder;
        for (auto& [archive, items] : groups) {
          // Until here the destination was relative. With folder "/tmp", "docs/x/y.txt" becomes
          // "/tmp/docs/x/y.txt".
          for (ExtractionItem& item : items) item.destination = joined_path(folder, item.destination);
          request.groups.push_back({archive, std::move(items)});
        }
        request.folder = std::move(folder);
        request.refused = std::move(refused);
        start_extract_job(app, std::move(request));
      });
}

}  // namespace

// Returns false only if the command is disabled. True means that a folder dialog has been queued,
// not that anything was copied, and a cancelled dialog is not reported here.
bool start_copy_move_job(NodeCommandContext& c, bool move) {
  const FileCommandSummary summary = summary_of(c);
  // Checked again at the start, so a call that did not go through the command's disabled_reason is
  // held to the same conditions.
  if (copy_move_disabled_reason(c.app, summary, move)) return false;
  const SourceNodeLookup lookup = c.view.lookup();
  // The roots are needed beside the targets because each source carries its selection root, from
  // which the path below the chosen folder is derived.
  const std::vector<NodeKey> roots = collect_selected_nodes(c.app.selection, lookup, c.node);
  const std::vector<NodeKey> targets = node_command_targets(c.app.selection, lookup, c.node);
  std::vector<RequestedSource> sources = copy_move_sources(targets, roots, lookup);
  // Archive members are extracted, not copied as files, so one such member sends the whole request
  // down the extraction path.
  if (summary.any_inside_archive) {
    queue_archive_copy(c, sources);
    c.app.repaint->request_repaint();
    return true;
  }
  OpenSnapshots recorded = loaded_snapshot_handles(c.app);
  FileDialogRequest dialog{FileDialogKind::folder, l10n::tr(move ? "cmd-move-to-label" : "cmd-copy-to-label"), {}};
  // The recorded handles travel with the sources, so the destination step can compare them with
  // what is loaded once a folder is chosen.
  queue_file_dialog(c.app, std::move(dialog),
                    [sources = std::move(sources), recorded = std::move(recorded), move](
                        RenderContext& app, std::string folder) mutable {
                      copy_move_destination_chosen(app, std::move(sources), recorded, folder, move);
                    });
  c.app.repaint->request_repaint();
  return true;
}

// Makes new command objects on each call and hands them to the caller. The flag is false for copy
// and true for move, and true for expand and false for collapse.
std::vector<std::unique_ptr<ui::NodeCommand>> file_node_commands() {
  std::vector<std::unique_ptr<ui::NodeCommand>> out;
  out.push_back(std::make_unique<RevealInFileManager>());
  out.push_back(std::make_unique<CopyPath>());
  out.push_back(std::make_unique<OpenInTerminal>());
  out.push_back(std::make_unique<CopyOrMoveTo>(false));
  out.push_back(std::make_unique<CopyOrMoveTo>(true));
  out.push_back(std::make_unique<Trash>());
  out.push_back(std::make_unique<ExpandOrCollapseAll>(true));
  out.push_back(std::make_unique<ExpandOrCollapseAll>(false));
  return out;
}

// Not part of file_node_commands, so a caller that wants this command has to add it separately.
std::unique_ptr<ui::NodeCommand> extract_to_command() { return std::make_unique<ExtractTo>(); }

}  // namespace qv
