#include "app/application.hpp"

#include <imgui.h>

#include <nlohmann/json.hpp>

#include "app/prefs/stored_preferences.hpp"
#include "app/shell/kv_store.hpp"
#include "app/window_chrome/window_chrome.hpp"
#include "app_fs/jobs/job_steps.hpp"
#include "app_fs/tasks/task_manager.hpp"
#include "l10n/messages.hpp"
#include "l10n/ui_language.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/theme.hpp"

namespace qv {

Application::Application(RenderContext context, AppBuilder registrations, std::optional<WindowIcon> icon)
    : context_(std::move(context)), registrations_(std::move(registrations)), icon_cache_(std::move(icon)) {}

Application::~Application() { stop_jobs_for_close(context_); }

void Application::logic(ui::UiContext& ui, const FrameInfo&) {
  // Finished background work first, with one repaint for all of it.
  run_job_steps(context_, ui.now());
  for (const auto& hook : registrations_.logic_hooks) hook(context_, ui);
}

void Application::ui(ui::UiContext& ui, const FrameInfo& frame) {
  context_.state.get_or_create<FrameCpuTime>().seconds = frame.previous_cpu_seconds;
  for (const auto& hook : registrations_.ui_hooks) hook(context_, ui, registrations_.commands);
  draw_window_frame(*this, ui);
  for (const auto& window : registrations_.named_windows) {
    ImGui::PushID(window.name.c_str());
    window.draw(context_, ui, registrations_.commands);
    ImGui::PopID();
  }
  draw_resize_zones(ui);
}

void Application::save(KvStore& storage) {
  store_shortcut_overrides(context_, storage);
  if (registrations_.save_hook) (*registrations_.save_hook)(context_, storage);
}

std::string Application::probe_members() const {
  auto snapshots = nlohmann::ordered_json::array();
  if (context_.session.snapshots) {
    for (const auto& entry : context_.session.snapshots->entries) {
      auto guard = entry.handle.try_read_for(std::chrono::nanoseconds(0));
      if (!guard || !*guard) continue;
      const Snapshot& snapshot = ***guard;
      snapshots.push_back({{"slot", entry.source}, {"root", snapshot.root_path()}, {"nodes", snapshot.node_count()}});
    }
  }
  // The task cards: title id, label and outcome ("running" while running).
  auto tasks = nlohmann::ordered_json::array();
  if (const TaskManager* manager = context_.state.get<TaskManager>()) {
    auto lock = manager->lock();
    for (const TaskRecord& task : lock.tasks()) {
      const std::string_view outcome = task.running() ? "running" : task_outcome_key(task.outcome);
      tasks.push_back({{"name", task.name}, {"label", task.label}, {"outcome", outcome}});
    }
  }
  const auto dump = [](const nlohmann::ordered_json& j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  return "\"snapshots\":" + dump(snapshots) + ",\"tasks\":" + dump(tasks);
}

TitlesAndColumns app_titles_and_columns() {
  TitlesAndColumns t;
  t.shell_title = l10n::tr("app-glfw-title");
  t.window_title = l10n::tr("app-window-title");
  t.columns.size = {0, 1, 2};
  t.columns.files = {0, 1, 4};
  t.columns.advanced = {0, 2, 5, 3, 4};
  return t;
}

std::unique_ptr<Application> create_application(CreationContext& creation, AppBuilder builder, LaunchCapture capture) {
  ui::UiContext& ui = creation.ui;
  // Styles: no preference picks a theme; dark.
  ui.set_dark_mode(true);
  ui::apply_theme(ImGui::GetStyle(), ui::theme_visuals(false));

  // Presentation defaults.
  TitlesAndColumns defaults = app_titles_and_columns();
  for (uint8_t which = 0; which < 3; ++which) normalize_column_kinds(defaults.columns, which);

  RenderContext context;
  context.column_lists = defaults.columns;
  context.sort_column = defaults.sort_column;
  context.sort_descending = defaults.sort_descending;
  context.portable_snapshot_folder = capture.portable_snapshots;

  // The stored preferences, then the interface language they name; a stored
  // Search column mode asks for the search field's focus as entering search does.
  PersistedAppPrefs prefs = read_stored_app_prefs(creation.storage);
  apply_app_prefs(prefs, context);
  l10n::set_ui_language(context.ui_language);
  if (context.column_mode == ColumnMode::Search) context.search_field_focus_request = true;

  // The toolkit context; the start-up load: the --snapshot file, else the
  // snapshot loaded last.
  // The toolkit context is owned by the shell for the life of the window;
  // the RenderContext shares it without owning it.
  context.gui = std::shared_ptr<ui::UiContext>(std::shared_ptr<void>(), &ui);
  context.repaint = ui.repaint_handle();
  std::optional<std::string> startup_snapshot = capture.snapshot_arg ? capture.snapshot_arg : prefs.last_snapshot_path;
  if (!capture.scan_mft_arg && startup_snapshot && capture.start_snapshot_load)
    capture.start_snapshot_load(context, *startup_snapshot);
  // Said after the load's start, which clears the status line.
  if (auto unreadable = unreadable_settings_status(creation.storage)) context.status_error = std::move(unreadable);

  // The stored shortcut overrides.
  if (auto overrides = read_stored_shortcut_overrides(creation.storage)) context.state.insert(std::move(*overrides));

  // Registration resources.
  context.state.absorb(builder.resources);

  // The override map for effective_shortcuts, then the conflict report.
  ui::publish_shortcut_overrides(
      ui, std::make_shared<const ui::ShortcutOverrideMap>(shortcut_overrides_map(context.state.get<ShortcutOverrides>())));
  check_shortcut_conflicts(ui, builder.commands);

  // The start hooks in registration order.
  auto modules = std::move(builder.modules);
  for (auto& module : modules) module->on_start(context, builder);
  modules.clear();
  return std::make_unique<Application>(std::move(context), std::move(builder), std::move(capture.icon));
}

}  // namespace qv
