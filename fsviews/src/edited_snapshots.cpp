/*
 * Guards the closing of the window while edited snapshots are unsaved. A per-frame step runs the
 * autosave and passes its verdict on a close to the window, and a modal lets the user save,
 * discard or cancel. The two meet in the shared close_state: the prompt moves it from Asking to
 * SaveThenClose, DiscardThenClose or Idle, and the step is not held back by content jobs while it
 * is anything but Idle. Question and saving panel share one modal id, so the second replaces the
 * first in place.
 */
#include "fsviews/edited_snapshots.hpp"

#include <imgui.h>

#include "app_fs/content_work/content_job_registry.hpp"
#include "app_fs/session/edited_snapshots.hpp"
#include "l10n/messages.hpp"
#include "uiutils/imgui_ext/font_set.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/imgui_ext/widgets.hpp"

namespace qv {
namespace {

constexpr float kDialogWidth = 400;

// Without a heading font the text uses the current one. Push and pop test the same pointer, which
// keeps the font stack balanced.
void heading(ui::UiContext& ui, const std::string& text) {
  ImFont* font = ui.fonts().imfont(ui.fonts().style_font(ui::TextStyle::Heading));
  if (font != nullptr) ImGui::PushFont(font);
  ImGui::TextUnformatted(text.c_str());
  if (font != nullptr) ImGui::PopFont();
}

// A registry that was never created counts as no jobs, and asking does not create it.
bool content_jobs_running(RenderContext& app) {
  const ContentJobRegistry* registry = app.state.get<ContentJobRegistry>();
  return registry != nullptr && !registry->jobs.empty();
}

}  // namespace

void autosave_window_step(RenderContext& app, ui::UiContext& ui) {
  const bool close_requested = ui.viewport_state().close_requested;
  const EditedSnapshots* edited = app.state.get<EditedSnapshots>();
  const bool sequence = edited != nullptr && edited->close_state != CloseState::Idle;
  // Running content jobs hold back autosave, but not a requested close or a close sequence under
  // way, which would otherwise go unanswered until the jobs end.
  if (content_jobs_running(app) && !close_requested && !sequence) return;
  const AutosaveWindowRequest request = autosave_edited_snapshots(app, AutosaveFrame{ui.now(), close_requested});
  if (request.close)
    ui.viewport().close();
  else if (request.cancel_close)
    ui.viewport().cancel_close();
}

UnsavedDialogChoice unsaved_snapshots_dialog(ui::UiContext& ui, bool focus_save) {
  UnsavedDialogChoice choice;
  ImGui::Dummy(ImVec2(kDialogWidth, 0));
  heading(ui, l10n::tr("autosave-quit-title"));
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::TextUnformatted(l10n::tr("autosave-quit-message").c_str());
  ImGui::Dummy(ImVec2(0, 24));
  const float row_y = ImGui::GetCursorPosY();
  const float left = ImGui::GetCursorPosX();
  choice.dont_save = ui::access_key_button(ui, l10n::tr("autosave-dont-save"), false, false);
  // The right-to-left group: Save rightmost, Cancel to its left.
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const std::string save_label = l10n::tr("autosave-save-and-quit");
  const std::string cancel_label = l10n::tr("app-btn-cancel");
  // Measures the label without its access key markup. With padding 8, a text 60 wide gives 76 and
  // is raised to 100, while one 120 wide gives 136.
  auto button_width = [](const std::string& label) {
    const float text = ImGui::CalcTextSize(ui::parse_access_key_label(label).text.c_str()).x;
    return std::max(100.0f, text + ImGui::GetStyle().FramePadding.x * 2);
  };
  // Positions are worked out from the right edge. With left 20, spacing 8 and both buttons 100
  // wide, right is 420, Save starts at 320 and Cancel at 212.
  const float right = left + kDialogWidth;
  const float save_x = right - button_width(save_label);
  const float cancel_x = save_x - spacing - button_width(cancel_label);
  ImGui::SetCursorPos(ImVec2(save_x, row_y));
  choice.save = ui::access_key_button(ui, save_label, true, focus_save);
  ImGui::SetCursorPos(ImVec2(cancel_x, row_y));
  choice.cancel = ui::access_key_button(ui, cancel_label, false, false);
  // At most one choice counts in a frame: Save, then Don't Save, then Cancel.
  if (choice.save) choice.dont_save = choice.cancel = false;
  if (choice.dont_save) choice.cancel = false;
  return choice;
}

void saving_changes_panel(ui::UiContext& ui) {
  ImGui::Dummy(ImVec2(kDialogWidth, 0));
  ui::spinner(ui);
  ImGui::SameLine();
  heading(ui, l10n::tr("autosave-saving"));
}

void unsaved_snapshots_prompt(RenderContext& app, ui::UiContext& ui) {
  EditedSnapshots* edited = app.state.get<EditedSnapshots>();
  if (edited == nullptr) return;
  // The state at entry picks the screen for the whole frame, so a choice made now changes the
  // display from the next call on.
  const CloseState before = edited->close_state;
  if (before == CloseState::Asking) {
    // Taken once and reset, or the focus would jump back to Save on every frame.
    const bool focus = std::exchange(edited->focus_save_button, false);
    UnsavedDialogChoice choice;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20, 20));
    ui::ModalResponse response = ui::modal(ui, "save_snapshots_on_close", true, [&] {
      choice = unsaved_snapshots_dialog(ui, focus);
    });
    ImGui::PopStyleVar();
    if (choice.save)
      edited->close_state = CloseState::SaveThenClose;
    else if (choice.dont_save)
      edited->close_state = CloseState::DiscardThenClose;
    else if (choice.cancel)
      edited->close_state = CloseState::Idle;
    // A focused button takes Escape first (focus gives way to it); inside
    // the modal only its buttons can hold the focus, so that is Escape too.
    const bool escape = response.escape || (response.shown && ui.focus().escaped().has_value());
    // A button pressed in the same frame has already moved the state on, so it wins over Escape or
    // an outside click.
    if (edited->close_state == CloseState::Asking && (escape || response.clicked_outside))
      edited->close_state = CloseState::Idle;
    // Without a repaint request the new state could wait for the next input before anything acts
    // on it.
    if (edited->close_state != before) app.repaint->request_repaint();
    return;
  }
  // The modal's response is ignored here, so Escape or an outside click does not interrupt the
  // saving.
  if (before == CloseState::SaveThenClose) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20, 20));
    ui::modal(ui, "save_snapshots_on_close", true, [&] { saving_changes_panel(ui); });
    ImGui::PopStyleVar();
    return;
  }
  // Closes the modal the toolkit may still hold open.
  ui::modal(ui, "save_snapshots_on_close", false, [] {});
}

}  // namespace qv
