/*
 * Defines the commands that scan, load, rescan, export and save snapshots, and the callbacks that
 * receive a path picked in a file dialog. A run() does no file work itself: scan, load and export
 * queue a dialog first, rescan goes through run_or_retry, and saving is handed to
 * queue_save_commands. Time can pass between run() and its callback, so scan and rescan test the
 * file operation marker again, and export carries its snapshot handle along.
 */
#include "fsviews/snapshot_commands.hpp"

#include "app_command.hpp"
#include "app_fs/jobs/interface_read.hpp"
#include "app_fs/jobs/retried_step.hpp"
#include "app_fs/jobs/snapshot_load.hpp"
#include "app_fs/jobs/snapshot_save.hpp"
#include "app_fs/jobs/snapshot_starters.hpp"
#include "fsutils/task_log.hpp"
#include "uiutils/icons.hpp"

namespace qv {
namespace {

using ui::DisabledReason;
using ui::Key;
using ui::Shortcut;

constexpr Shortcut rescan_keys[] = {Shortcut{0, 0, 1, 0, 1, Key::R}};
constexpr Shortcut export_keys[] = {Shortcut{0, 0, 1, 0, 1, Key::S}};
constexpr Shortcut save_all_keys[] = {Shortcut{1, 0, 0, 0, 1, Key::S}};
constexpr Shortcut save_keys[] = {Shortcut::cmd(Key::S)};

bool file_operation_running(const RenderContext& app) { return app.file_operation_marker != no_file_operation; }

std::optional<DisabledReason> no_snapshot_reason(const RenderContext& app) {
  if (app.has_snapshot()) return std::nullopt;
  return because("common-no-snapshot-loaded");
}

// With no focus in a tree the result is empty, and the choice is left to resolve_snapshot_source.
std::optional<uint16_t> focused_source(const RenderContext& app) {
  if (app.tree_focus) return app.tree_focus->source;
  return std::nullopt;
}

class ScanFolder final : public AppCommand {
 public:
  ScanFolder() : AppCommand("scan_folder", "cmd-scan-folder-label", "cmd-scan-folder-desc", ui::icons::add) {}
  std::optional<DisabledReason> disabled_reason(const RenderContext& app) const override {
    return busy_disabled_reason(app);
  }
  bool run(RenderContext& app, ui::UiContext&) override {
    queue_file_dialog(app, {FileDialogKind::folder, std::nullopt, {}}, scan_chosen_folder);
    return true;
  }
};

class LoadSnapshot final : public AppCommand {
 public:
  LoadSnapshot()
      : AppCommand("load_snapshot", "cmd-load-snapshot-label", "cmd-load-snapshot-desc", ui::icons::add) {}
  bool run(RenderContext& app, ui::UiContext&) override {
    queue_file_dialog(app, {FileDialogKind::open, std::nullopt, {fssz_filter()}}, load_chosen_snapshot);
    return true;
  }
};

// Scans the root folder of the current snapshot again. It needs a loaded snapshot and no running
// file operation; if both are wrong, the missing snapshot is the reason given.
class Rescan final : public AppCommand {
 public:
  Rescan() : AppCommand("rescan", "cmd-rescan-label", "cmd-rescan-desc", ui::icons::refresh, rescan_keys) {}
  std::optional<DisabledReason> disabled_reason(const RenderContext& app) const override {
    if (!app.has_snapshot()) return because("common-load-to-rescan");
    if (file_operation_running(app)) return because("common-command-in-progress");
    return std::nullopt;
  }
  bool run(RenderContext& app, ui::UiContext&) override {
    if (disabled_reason(app)) return false;
    // This handle is captured below, so that a later attempt can tell whether the same snapshot is
    // still the current one.
    std::optional<SnapshotHandle> current = app.session.current_snapshot();
    if (!current) {
      app.status_error = l10n::tr("common-no-snapshot-to-rescan");
      return false;
    }
    // The root is read from the snapshot; while a writer holds it the
    // rescan waits for a later frame rather than report no snapshot.
    run_or_retry(app, [current = *current](RenderContext& ctx, bool waited) {
      // Looked up afresh on each attempt. The callback returns true when the request is finished,
      // started or not, and false to be tried again.
      std::optional<SnapshotHandle> now = ctx.session.current_snapshot();
      if (!now || !now->same_as(current)) {
        // Logged only after a wait, when the user's click lies some frames back and the rescan
        // would otherwise vanish without a trace.
        if (waited)
          emit_task_log(task_log_level::info, std::nullopt,
                        "Rescan not started: the snapshot was closed or replaced while it waited");
        return true;
      }
      std::string root;
      {
        // The block ends the read access before the scan is started; the root path is copied out
        // because it must outlive that access.
        InterfaceRead read = attempt_interface_read(current);
        if (read.missed()) return false;
        // An access that was not missed and is still empty will not be helped by waiting, so it
        // ends with an error message.
        if (!read) {
          ctx.status_error = l10n::tr("common-no-snapshot-to-rescan");
          return true;
        }
        root = read->root_path();
      }
      // Another operation may have begun during the wait; the rescan is then dropped, not queued
      // behind it.
      if (file_operation_running(ctx)) return true;
      // An earlier error stays visible until this point, where nothing more can stop the call that
      // starts the scan.
      ctx.status_error.reset();
      start_folder_scan(ctx, std::move(root), false);
      return true;
    });
    return true;
  }
};

class ExportSnapshot final : public AppCommand {
 public:
  ExportSnapshot()
      : AppCommand("export_snapshot", "cmd-export-snapshot-label", "cmd-export-snapshot-desc", ui::icons::save,
                   export_keys) {}
  std::optional<DisabledReason> disabled_reason(const RenderContext& app) const override {
    return no_snapshot_reason(app);
  }
  bool run(RenderContext& app, ui::UiContext&) override {
    if (disabled_reason(app)) return false;
    // The snapshot of the focused tree is offered first, so with several loaded the export follows
    // the focus.
    std::optional<uint16_t> source = resolve_snapshot_source(focused_source(app), app.session);
    const SnapshotCollection::Entry* entry = source ? app.session.snapshots->find(*source) : nullptr;
    // Nothing to export counts as handled: no dialog opens and no error is set.
    if (entry == nullptr) return true;
    // The callback keeps the handle and not the entry pointer, because the collection can change
    // while the dialog is open.
    queue_file_dialog(app, {FileDialogKind::save, std::nullopt, {fssz_filter()}},
                      [snapshot = entry->handle](RenderContext& ctx, std::string chosen) {
                        start_export_save(ctx, snapshot, chosen);
                      });
    return true;
  }
};

class SaveSnapshots final : public AppCommand {
 public:
  // One class serves two commands: all picks the id, texts and shortcut here, and the stored flag
  // later tells queue_save_commands which of the two was run.
  SaveSnapshots(bool all)
      : AppCommand(all ? "save_all_snapshots" : "save_snapshot",
                   all ? "cmd-save-all-snapshots-label" : "cmd-save-snapshot-label",
                   all ? "cmd-save-all-snapshots-desc" : "cmd-save-snapshot-desc", ui::icons::save,
                   all ? std::span<const Shortcut>(save_all_keys) : std::span<const Shortcut>(save_keys)),
        all_(all) {}
  std::optional<DisabledReason> disabled_reason(const RenderContext& app) const override {
    return no_snapshot_reason(app);
  }
  bool run(RenderContext& app, ui::UiContext&) override {
    if (disabled_reason(app)) return false;
    queue_save_commands(app, all_);
    return true;
  }

 private:
  bool all_;
};

}  // namespace

std::optional<DisabledReason> busy_disabled_reason(const RenderContext& app) {
  if (file_operation_running(app)) return because("common-busy");
  return std::nullopt;
}

FileDialogFilter fssz_filter() { return {l10n::tr("dialog-filter-fssz"), {"*.fssz"}}; }

void scan_chosen_folder(RenderContext& app, std::string folder) {
  // Tested again because an operation may have started while the dialog was open; the chosen
  // folder is then dropped.
  if (busy_disabled_reason(app)) return;
  start_folder_scan(app, std::move(folder), false);
}

void load_chosen_snapshot(RenderContext& app, std::string file) {
  // Cleared before the load starts, so that a notice raised by the load itself is not wiped.
  clear_sidebar_notices(app);
  start_snapshot_load(app, std::move(file), false);
}

std::vector<std::unique_ptr<ui::Command>> snapshot_commands() {
  std::vector<std::unique_ptr<ui::Command>> out;
  out.push_back(std::make_unique<ScanFolder>());
  out.push_back(std::make_unique<LoadSnapshot>());
  out.push_back(std::make_unique<Rescan>());
  out.push_back(std::make_unique<ExportSnapshot>());
  out.push_back(std::make_unique<SaveSnapshots>(true));
  out.push_back(std::make_unique<SaveSnapshots>(false));
  return out;
}

}  // namespace qv
