#pragma once
// The shell module ("shell", registered first): everything that belongs to
// the application as a whole rather than to one view: the application
// commands, the default item commands, the per-frame steps, the status
// bar, the central fallback, three named windows and the save hook.

#include "app/builder.hpp"

namespace qv::ui {
class UiContext;
}

namespace qv {

class KvStore;

class ShellModule final : public AppModule {
 public:
  std::string_view name() const override { return "shell"; }
  void register_module(AppBuilder& builder) override;
};

// True while a window close is held back for running file-writing jobs
// (saves, exports, deletions): the close request of this frame is
// cancelled and remembered; once none runs any more, the close is sent
// again.
bool defer_close_while_saving(RenderContext& app, ui::UiContext& ui);

// The per-frame auto-save step: nothing while content jobs run or a close
// waits for saves.
void autosave_step(RenderContext& app, ui::UiContext& ui);

// The status bar along the bottom edge, shown while something is loaded,
// loading or running and nothing is selected.
void status_bar_panel(RenderContext& app, ui::UiContext& ui);

// The memory window while its flag is set; closing it clears the flag.
void memory_window_host(RenderContext& app, ui::UiContext& ui);

// The save hook: the current preferences under "app_prefs" (a record that
// cannot be written is logged at error level and nothing is stored).
void persist_app_prefs(RenderContext& app, KvStore& storage);

}  // namespace qv
