/*
 * Runs the shell's work that belongs to no single view. shell_frame_logic takes its steps in a
 * fixed order each pass: fonts, title, shortcuts, search, sampling and finally the next repaint.
 * The two window steps carry out requests that other code left in the application state, and
 * file_operation_step also decides whether a requested close goes through.
 */
#include "quorvan2/shell_frame_logic.hpp"

#include <algorithm>
#include <array>

#include "app_fs/file_operations/file_operation_tasks.hpp"
#include "app_fs/jobs/node_scans.hpp"
#include "app_fs/search/shell_steps.hpp"
#include "fsviews/command_menu.hpp"
#include "l10n/language_loader.hpp"
#include "l10n/ui_language.hpp"
#include "quorvan2/drive_eject.hpp"
#include "quorvan2/fonts_cjk.hpp"
#include "uiutils/imgui_ext/font_set.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/imgui_ext/widgets.hpp"

namespace qv {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

bool is_cjk_language(std::string_view tag) {
  constexpr std::array<std::string_view, 3> languages = {"zh", "ja", "ko"};
  constexpr std::array<std::string_view, 8> scripts = {"bopo", "hanb", "hang", "hans",
                                                        "hant", "hrkt", "jpan", "kore"};
  std::size_t index = 0;
  // "zh-TW" matches at the first subtag, and "en_Hant" at the second through its script. "en-JP"
  // does not match, because a region is neither a listed language nor a script.
  while (true) {
    const std::size_t end = tag.find_first_of("-_");
    const std::string subtag = ascii_lower(tag.substr(0, end));
    if (index == 0 && subtag.size() == 2 && std::find(languages.begin(), languages.end(), subtag) != languages.end())
      return true;
    if (index > 0 && subtag.size() == 4 && std::find(scripts.begin(), scripts.end(), subtag) != scripts.end())
      return true;
    if (end == std::string_view::npos) return false;
    tag.remove_prefix(end + 1);
    ++index;
  }
}

bool dispatch_shortcuts(RenderContext& app, ui::UiContext& ui, std::span<const std::unique_ptr<ui::Command>> commands) {
  // Tested before any shortcut is consumed, so that the presses stay available to the palette or
  // the modal.
  if (app.palette_open || ui::any_modal_open()) return false;
  for (const auto& command : commands) {
    const auto shortcuts = ui::effective_shortcuts(ui, command->id(), command->default_shortcuts());
    if (shortcuts.list.empty()) continue;
    if (command->disabled_reason(app)) continue;
    if (ui::consume_shortcuts(ui, shortcuts.list)) {
      command->run(app, ui);
      return true;
    }
  }
  return false;
}

void shell_frame_logic(RenderContext& app, ui::UiContext& ui, const ui::CommandRegistry& registry) {
  const MonotonicTime now = ui.now();
  // Fonts once installed stay; the install call also hands over the fonts
  // its background search found, so it is repeated every frame. Besides a
  // CJK interface language, a CJK character drawn that no face has (a name
  // in any language) asks for them.
  if (!app.cjk_fonts_installed &&
      (ui.fonts().wants_cjk_faces() ||
       is_cjk_language(l10n::current_language_loader()->current_language().to_string())))
    app.cjk_fonts_installed = true;
  // The flag is set before the search has even begun, so it means that the fonts are wanted, not
  // that they are loaded.
  if (app.cjk_fonts_installed) install_cjk_fallback_fonts(ui);
  if (app.title_dirty) {
    window_title(ui);
    app.title_dirty = false;
  }
  // Stored before the shortcuts run, so a command started below and the menus drawn later in this
  // pass find the current registry.
  app.state.get_or_create<RegisteredAppCommands>().registry = &registry;
  dispatch_shortcuts(app, ui, registry.commands());
  // Comes before search_step, so that search text applied in this pass is there for the search
  // step of the same pass.
  apply_pending_search_text(app, now);
  search_step(app, now);
  sample_scan_rate(app, now, [&ui] { return ui.clock_now(); });
  // Asked last, so the delay reflects the state that the steps above left behind.
  ui.request_repaint_after(shell_repaint_delay(app, now));
}

void pending_shell_requests(RenderContext& app, ui::UiContext& ui) {
  drive_eject_step(app, ui);
  pending_ignore_step(app);
}

void file_operation_step(RenderContext& app, ui::UiContext& ui) {
  // Read once, before the guard can cancel the close: the node scan step below must still learn of
  // the request in order to cancel its queue.
  const bool close_requested = ui.viewport_state().close_requested;
  switch (file_operation_close_guard(app, close_requested, ui.now())) {
    case WindowCloseAnswer::none: break;
    case WindowCloseAnswer::cancel_close: ui.viewport().cancel_close(); break;
    case WindowCloseAnswer::close: ui.viewport().close(); break;
  }
  start_pending_node_scan(app, close_requested);
}

}  // namespace qv
