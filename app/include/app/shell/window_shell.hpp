#pragma once
// The window shell: one native window without system decorations, the
// toolkit running in it, and the application driven frame by frame.
//
// run_window_shell initialises the window system, opens the window, sets
// up the toolkit, fonts and settings store, calls the creator once the
// window and GL exist, then loops: each frame runs the application's logic
// step and UI pass and renders. Between frames it sleeps until input, the
// earliest repaint deadline, a moving animation or the periodic save; an
// idle window draws nothing. The application is saved every
// auto_save_interval() and once more at close.
//
// A close request (the window system's, or close() sent by code, which
// arrives the next frame) closes the window at the end of the frame unless
// a handler cancelled it in that frame.
//
// Main thread only.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fsutils/error.hpp"

namespace qv::ui {
class UiContext;
}

namespace qv {

class KvStore;

struct FrameInfo {
  uint64_t frame = 0;
  // The CPU time the previous frame took (logic, UI and render), if known.
  std::optional<float> previous_cpu_seconds;
};

// What the shell drives.
class ShellApp {
 public:
  virtual ~ShellApp() = default;
  virtual void logic(ui::UiContext& ui, const FrameInfo& frame) = 0;
  virtual void ui(ui::UiContext& ui, const FrameInfo& frame) = 0;
  virtual void save(KvStore& storage) = 0;
  virtual void on_exit() {}
  virtual std::chrono::milliseconds auto_save_interval() const { return std::chrono::seconds(30); }
  // Red, green, blue, alpha in 0..1.
  virtual std::array<float, 4> clear_color() const { return {0, 0, 0, 0}; }
  // Whether the shell keeps the widget memory in the settings.
  virtual bool persist_widget_memory() const { return true; }
  // The UI probe's application part: JSON members (without braces), such
  // as "\"snapshots\":[...]"; empty for none.
  virtual std::string probe_members() const { return {}; }
};

struct WindowIcon {
  std::vector<unsigned char> rgba;
  int width = 0, height = 0;
};

struct WindowOptions {
  std::string title = "Quorvan";
  std::string app_id = "quorvan";  // the X11 class and the settings folder's name
  int width = 1000, height = 700;  // inner size in points
  // The smallest inner size the window may be given (0: none). Asked of
  // the window manager, and kept by the shell's own resizing.
  int min_width = 0, min_height = 0;
  // The window icon, decoded while the window is made; waited for once it
  // exists. Not valid, or none: no icon.
  std::shared_future<std::optional<WindowIcon>> icon;
  bool decorated = false;
  bool transparent = true;
  // The settings file (none: the store's default place for the app id).
  std::optional<std::string> settings_path;
};

struct CreationContext {
  ui::UiContext& ui;
  KvStore* storage = nullptr;  // null when no settings place exists
};

using AppCreator = std::function<std::unique_ptr<ShellApp>(CreationContext&)>;

// Runs until the window closes. Errors: "Failed to open the window" with the
// window system's reason (no display, no GL).
Status run_window_shell(const WindowOptions& options, const AppCreator& creator);

}  // namespace qv
