#pragma once
// The Application: what the window shell drives for the life of the
// window. It owns the RenderContext and every registration of the UI
// modules. Per frame, the logic step applies finished background work and
// runs the logic hooks; the UI pass runs the UI hooks, draws the window
// frame with every registered panel, the named windows and the resize
// zones. Every 30 seconds and at close the save runs the save hook.
//
// Interface thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/builder.hpp"
#include "app/shell/window_shell.hpp"
#include "app/window_chrome/window_icon_cache.hpp"
#include "app_fs/render_context.hpp"

namespace qv {

// The previous frame's CPU time as the shell measured it (a StateMap
// resource written by every UI pass).
struct FrameCpuTime {
  std::optional<float> seconds;
};

class Application final : public ShellApp {
 public:
  Application(RenderContext context, AppBuilder registrations, std::optional<WindowIcon> icon);
  // Stops the running scan and waits for every job's worker thread.
  ~Application() override;

  void logic(ui::UiContext& ui, const FrameInfo& frame) override;
  void ui(ui::UiContext& ui, const FrameInfo& frame) override;
  void save(KvStore& storage) override;
  std::chrono::milliseconds auto_save_interval() const override { return std::chrono::seconds(30); }
  std::array<float, 4> clear_color() const override { return {0, 0, 0, 0}; }
  bool persist_widget_memory() const override { return true; }
  std::string probe_members() const override;

  RenderContext& context() { return context_; }
  const AppBuilder& registrations() const { return registrations_; }
  WindowIconCache& icon_cache() { return icon_cache_; }

 private:
  RenderContext context_;
  AppBuilder registrations_;
  WindowIconCache icon_cache_;
};

// What the launcher captured for the application creator.
struct LaunchCapture {
  std::optional<std::string> snapshot_arg;
  std::optional<std::string> portable_snapshots;
  std::optional<std::string> scan_mft_arg;
  std::optional<WindowIcon> icon;
  // Starts the start-up load of a snapshot file.
  std::function<void(RenderContext&, std::string)> start_snapshot_load;
};

// The application creator: styles, the RenderContext from defaults, the
// start-up load, the registration resources and every module's start hook.
std::unique_ptr<Application> create_application(CreationContext& creation, AppBuilder builder, LaunchCapture capture);

// The application's fixed presentation defaults.
struct TitlesAndColumns {
  std::string shell_title;   // "app-glfw-title"
  std::string window_title;  // "app-window-title"
  ColumnVisibility columns;  // Size: Name, Percent, Size; Files: Name, Percent, Files; Search: Name, Size, Modified, Folders, Files
  TreeColumnKind sort_column = TreeColumnKind::Size;
  bool sort_descending = true;
};
TitlesAndColumns app_titles_and_columns();

}  // namespace qv
