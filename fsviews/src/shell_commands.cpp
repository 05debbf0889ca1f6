/*
 * Defines the application-wide commands and the functions that create them. A command tells
 * through disabled_reason() whether it can be used, and run() then changes the render context,
 * calls a hook found in the app state or starts a program. Several run() methods repeat the
 * availability test and return false when nothing was done, so they do not depend on the caller
 * having asked first. shell_commands() returns the general list; the remaining factories each
 * create one command that is not in it.
 */
#include "fsviews/shell_commands.hpp"

#include "app_command.hpp"

#include "app_fs/app/command_hooks.hpp"
#include "app_fs/app/transitions.hpp"
#include "app_fs/view/zoom.hpp"
#include "fsutils/launch.hpp"
#include "fsutils/log.hpp"
#include "l10n/messages.hpp"
#include "uiutils/icons.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"

namespace qv {
namespace {

using ui::DisabledReason;
using ui::Icon;
using ui::Key;
using ui::Shortcut;

bool in_search(const RenderContext& app) { return app.column_mode == ColumnMode::Search; }
// A running scan counts too, so search and the hidden files switch can be used before the first
// snapshot exists.
bool snapshot_or_scan(const RenderContext& app) { return app.has_snapshot() || app.session.scan_running(); }

constexpr Shortcut quit_keys[] = {Shortcut::cmd(Key::Q), Shortcut{1, 0, 0, 0, 0, Key::F4}};
constexpr Shortcut palette_keys[] = {Shortcut{0, 0, 1, 0, 1, Key::P}};
constexpr Shortcut find_keys[] = {Shortcut::cmd(Key::F)};
constexpr Shortcut hidden_keys[] = {Shortcut::cmd(Key::Period)};
constexpr Shortcut close_keys[] = {Shortcut::cmd(Key::W), Shortcut{0, 1, 0, 0, 0, Key::F4}};
constexpr Shortcut cancel_search_keys[] = {Shortcut{0, 0, 0, 0, 0, Key::Escape}};
constexpr Shortcut zoom_out_keys[] = {Shortcut{1, 0, 0, 0, 0, Key::ArrowUp}};
constexpr Shortcut export_svg_keys[] = {Shortcut{0, 0, 1, 0, 1, Key::E}};

class Quit final : public AppCommand {
 public:
  Quit() : AppCommand("quit", "cmd-quit-label", "cmd-quit-desc", ui::icons::logout, quit_keys) {}
  bool run(RenderContext&, ui::UiContext& ui) override {
    ui.viewport().close();
    return true;
  }
};

class OpenCommandPalette final : public AppCommand {
 public:
  OpenCommandPalette()
      : AppCommand("open_command_palette", "cmd-open-command-palette-label", "cmd-open-command-palette-desc",
                   ui::icons::terminal, palette_keys) {}
  bool run(RenderContext& app, ui::UiContext&) override {
    open_command_palette(app);
    return true;
  }
};

// An active search keeps the search commands enabled even without a snapshot or scan; otherwise
// the toggle could not be used to leave it.
std::optional<DisabledReason> search_reason(const RenderContext& app) {
  if (in_search(app) || snapshot_or_scan(app)) return std::nullopt;
  return because("common-no-snapshot-loaded");
}

class FocusSearch final : public AppCommand {
 public:
  FocusSearch()
      : AppCommand("focus_search", "cmd-focus-search-label", "cmd-focus-search-desc", ui::icons::search, find_keys) {}
  std::optional<DisabledReason> disabled_reason(const RenderContext& app) const override { return search_reason(app); }
  bool run(RenderContext& app, ui::UiContext&) override {
    enter_search_mode(app);
    return true;
  }
};

// Shares its availability test with FocusSearch, but a second run leaves the search, while
// FocusSearch enters search mode each time.
class ToggleSearch final : public AppCommand {
 public:
  ToggleSearch() : AppCommand("toggle_search", "cmd-toggle-search-label", "cmd-toggle-search-desc", ui::icons::search) {}
  std::optional<DisabledReason> disabled_reason(const RenderContext& app) const override { return search_reason(app); }
  bool run(RenderContext& app, ui::UiContext&) override {
    if (in_search(app))
      reset_search(app);
    else
      enter_search_mode(app);
    return true;
  }
};

class ToggleHiddenFiles final : public AppCommand {
 public:
  ToggleHiddenFiles()
      : AppCommand("toggle_hidden_files", "cmd-toggle-hidden-label", "cmd-toggle-hidden-desc", std::nullopt,
                   hidden_keys) {}
  std::optional<DisabledReason> disabled_reason(const RenderContext& app) const override {
    if (snapshot_or_scan(app)) return std::nullopt;
    return because("common-no-snapshot-loaded");
  }
  std::optional<bool> checked(const RenderContext& app) const override { return app.show_hidden_files; }
  bool run(RenderContext& app, ui::UiContext&) override {
    // Lists and views built so far follow the old setting, so changing the flag has to go together
    // with dropping them and asking for a repaint.
    app.show_hidden_files = !app.show_hidden_files;
    app.node_list_cache->clear();
    reset_view_caches(app);
    app.node_list_cache->clear();
    app.repaint->request_repaint();
    return true;
  }
};

class CloseSnapshot final : public AppCommand {
 public:
  CloseSnapshot()
      : AppCommand("close_snapshot", "cmd-close-snapshot-label", "cmd-close-snapshot-desc", ui::icons::tab_close,
                   close_keys) {}
  std::optional<DisabledReason> disabled_reason(const RenderContext& app) const override {
    // A current task or a running scan is enough, so closing is possible before any snapshot has
    // been loaded.
    if (app.has_snapshot() || app.current_task || app.session.scan_running()) return std::nullopt;
    return because("common-no-snapshot-loaded");
  }
  bool run(RenderContext& app, ui::UiContext&) override {
    if (disabled_reason(app)) return false;
    // The closing itself is done by a hook stored in the app state. If the hooks or this one
    // function are not set, nothing is closed and the result is false.
    const CommandHooks* hooks = app.state.get<CommandHooks>();
    if (hooks == nullptr || !hooks->close_all_snapshots) return false;
    hooks->close_all_snapshots(app);
    return true;
  }
};

class CancelSearch final : public AppCommand {
 public:
  CancelSearch()
      : AppCommand("cancel_search", "cmd-cancel-search-label", "cmd-cancel-search-desc", ui::icons::close,
                   cancel_search_keys) {}
  std::optional<DisabledReason> disabled_reason(const RenderContext& app) const override {
    if (in_search(app)) return std::nullopt;
    return because("common-not-searching");
  }
  bool run(RenderContext& app, ui::UiContext&) override {
    // Outside a search nothing is reset, and false tells the caller so.
    if (!in_search(app)) return false;
    reset_search(app);
    return true;
  }
};

// Whether there is a level to go to is asked of zoom_out_target(), and run() passes on the result
// of the zoom itself, so it needs no test of its own.
class ZoomOutOneLevel final : public AppCommand {
 public:
  ZoomOutOneLevel()
      : AppCommand("zoom_out_one_level", "cmd-zoom-out-label", "cmd-zoom-out-desc", ui::icons::arrow_upward,
                   zoom_out_keys) {}
  std::optional<DisabledReason> disabled_reason(const RenderContext& app) const override {
    if (zoom_out_target(app)) return std::nullopt;
    return because("common-already-at-root");
  }
  bool run(RenderContext& app, ui::UiContext&) override { return zoom_out_one_level(app); }
};

class ExportSvg final : public AppCommand {
 public:
  ExportSvg()
      : AppCommand("export_svg", "cmd-export-svg-label", "cmd-export-svg-desc", ui::icons::image, export_svg_keys) {}
  std::optional<DisabledReason> disabled_reason(const RenderContext& app) const override {
    // The snapshot is tested first, so with none loaded the user is told that and not to switch
    // the view. With one loaded, only the tree map and the ring chart can be exported.
    if (!app.has_snapshot()) return because("common-no-snapshot-loaded");
    if (app.view_mode != ViewMode::TreeMap && app.view_mode != ViewMode::RingChart)
      return because("cmd-switch-map-or-ring");
    return std::nullopt;
  }
  bool run(RenderContext& app, ui::UiContext& ui) override {
    if (disabled_reason(app)) return false;
    const CommandHooks* hooks = app.state.get<CommandHooks>();
    if (hooks == nullptr || !hooks->start_svg_export) return false;
    hooks->start_svg_export(app, ui);
    return true;
  }
};

// One class for all web pages; the id, texts and address come from the constructor. The address is
// kept as a view, so the text passed in must outlive the command, as a constant does.
class OpenWebPage final : public AppCommand {
 public:
  OpenWebPage(std::string_view id, std::string_view label, std::string_view description, std::string_view url)
      : AppCommand(id, label, description, ui::icons::language), url_(url) {}
  bool run(RenderContext&, ui::UiContext&) override {
    const std::string args[] = {std::string(url_)};
    // A failed start is only logged; the command still returns true, as it does not wait for the
    // browser.
    if (auto started = launch_detached("xdg-open", args); !started)
      log::info("fsviews::commands", "Could not open {}: {}", url_, started.error().display());
    return true;
  }

 private:
  std::string_view url_;
};

class ShowMemoryWindow final : public AppCommand {
 public:
  ShowMemoryWindow() : AppCommand("show_memory_window", "toolbar-memory", "toolbar-memory-hover", std::nullopt) {}
  bool run(RenderContext& app, ui::UiContext&) override {
    app.memory_window_open = true;
    return true;
  }
};

class StopScan final : public AppCommand {
 public:
  StopScan() : AppCommand("stop_scan", "cmd-stop-scan-label", "cmd-stop-scan-desc", ui::icons::stop) {}
  std::optional<DisabledReason> disabled_reason(const RenderContext& app) const override {
    if (app.session.scan_running()) return std::nullopt;
    return because("common-no-scan-in-progress");
  }
  bool run(RenderContext& app, ui::UiContext&) override {
    if (!app.session.scan_running()) return false;
    // This only raises a flag that the scan has to notice by itself, so the scan may still be
    // running when the command returns.
    if (app.session.scan_cancel) app.session.scan_cancel->store(true);
    return true;
  }
};

class OptionsMenu final : public AppCommand {
 public:
  OptionsMenu() : AppCommand("options_menu", "cmd-options-menu-label", "cmd-options-menu-desc", ui::icons::menu) {}
  bool run(RenderContext&, ui::UiContext&) override { return true; }
};

// One class for the three column modes. In each switch the search case breaks out to the return
// after it, so search is also the result for a value outside the three.
class ColumnModeCommand final : public ui::Command {
 public:
  explicit ColumnModeCommand(ColumnMode mode) : mode_(mode) {}
  std::string_view id() const override {
    switch (mode_) {
      case ColumnMode::Size: return "mode_size";
      case ColumnMode::Files: return "mode_files";
      case ColumnMode::Search: break;
    }
    return "mode_search";
  }
  std::string label() const override { return l10n::tr(texts()[0]); }
  std::optional<Icon> icon() const override {
    switch (mode_) {
      case ColumnMode::Size: return ui::icons::data_usage;
      case ColumnMode::Files: return ui::icons::numbers;
      case ColumnMode::Search: break;
    }
    return ui::icons::search;
  }
  std::string description() const override { return l10n::tr(texts()[1]); }
  std::optional<bool> checked(const RenderContext& app) const override {
    // Compared with the effective mode and not the stored one, so the check mark follows the
    // columns the current view really uses.
    return mode_ == effective_column_mode(app);
  }
  bool is_exclusive() const override { return true; }
  bool run(RenderContext& app, ui::UiContext&) override {
    // The search is reset before the mode is set, so that the chosen mode is the last one written
    // and the reset cannot replace it.
    if (in_search(app) && mode_ != ColumnMode::Search) reset_search(app);
    set_column_mode(app, mode_);
    return true;
  }

 private:
  // The label id comes first and the description id second; label() and description() rely on this
  // order. The views point to literals and stay valid after the array is gone.
  std::array<std::string_view, 2> texts() const {
    switch (mode_) {
      case ColumnMode::Size: return {"mode-column-size", "mode-column-size-desc"};
      case ColumnMode::Files: return {"mode-column-files", "mode-column-files-desc"};
      case ColumnMode::Search: break;
    }
    return {"mode-column-search", "mode-column-search-desc"};
  }
  ColumnMode mode_;
};

}  // namespace

// Each call creates new command objects, which the caller owns, in the order listed here.
std::vector<std::unique_ptr<ui::Command>> shell_commands() {
  std::vector<std::unique_ptr<ui::Command>> list;
  list.push_back(std::make_unique<Quit>());
  list.push_back(std::make_unique<OpenCommandPalette>());
  list.push_back(std::make_unique<FocusSearch>());
  list.push_back(std::make_unique<ToggleHiddenFiles>());
  list.push_back(std::make_unique<CloseSnapshot>());
  list.push_back(std::make_unique<CancelSearch>());
  list.push_back(std::make_unique<ZoomOutOneLevel>());
  list.push_back(std::make_unique<ExportSvg>());
  list.push_back(std::make_unique<OpenWebPage>("open_website", "cmd-open-website-label", "cmd-open-website-desc",
                                               website_home));
  list.push_back(std::make_unique<OpenWebPage>("open_licenses", "cmd-open-licenses-label", "cmd-open-licenses-desc",
                                               website_licenses));
  return list;
}

std::unique_ptr<ui::Command> show_memory_window_command() { return std::make_unique<ShowMemoryWindow>(); }
std::unique_ptr<ui::Command> stop_scan_command() { return std::make_unique<StopScan>(); }
std::unique_ptr<ui::Command> toggle_search_command() { return std::make_unique<ToggleSearch>(); }
std::unique_ptr<ui::Command> options_menu_command() { return std::make_unique<OptionsMenu>(); }
std::unique_ptr<ui::Command> column_mode_command(ColumnMode mode) { return std::make_unique<ColumnModeCommand>(mode); }

// The view mode has a say in which columns are shown, so the result can differ from the column
// mode stored in the app state.
ColumnMode effective_column_mode(const RenderContext& app) { return column_set_of(app.view_mode, app.column_mode); }

// Each opening starts at the first entry and raises the focus flag, whatever an earlier opening
// left behind. The repaint is requested through the app state, since no interface context is
// passed in.
void open_command_palette(RenderContext& app) {
  app.palette_selected = 0;
  app.palette_open = true;
  app.palette_focus = true;
  app.repaint->request_repaint();
}

std::string zoom_out_button_label() { return l10n::tr("cmd-zoom-out-label"); }

bool is_source_loaded(const RenderContext& app, uint16_t source) {
  // The order of the tests matters: the snapshots are looked into only once has_snapshot() holds.
  return app.has_snapshot() && app.session.snapshots->find(source) != nullptr;
}

}  // namespace qv
