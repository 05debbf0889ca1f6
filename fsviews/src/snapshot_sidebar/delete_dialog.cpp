// The confirmation dialog before saved snapshot files are deleted.
#include <imgui.h>

#include "panel_widgets.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/sidebar/sidebar_deletion.hpp"
#include "l10n/messages.hpp"
#include "sidebar_drawing.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/imgui_ext/widgets.hpp"

namespace qv {

// Shows the dialog for the paths in pending_delete and deletes only on the confirm button; cancel,
// a click outside and Escape merely drop the request.
void delete_snapshot_files(RenderContext& context, ui::UiContext& ui) {
  SidebarState* state = context.state.get<SidebarState>();
  if (state == nullptr) return;
  // Called with the request gone too, so that the toolkit closes the
  // dialog it still holds open.
  const bool pending = state->pending_delete.has_value();
  // A copy, since the reset below destroys the stored list before confirm_snapshot_deletion reads
  // the paths.
  const std::vector<std::string> paths = pending ? *state->pending_delete : std::vector<std::string>{};
  bool cancel = false, confirm = false;
  const ui::ModalResponse m = ui::modal(ui, "side_delete_dialog", pending, [&] {
    recorded_label(ui, l10n::tr("side-delete-title"));
    recorded_label(ui, l10n::tr("side-delete-confirm", {{"count", static_cast<double>(paths.size())}}));
    ImGui::Spacing();
    cancel = recorded_button(ui, l10n::tr("app-btn-cancel"));
    ImGui::SameLine();
    // The permission is asked anew on each frame the dialog is drawn, so it follows changes made
    // while the dialog is open.
    confirm = recorded_button(ui, l10n::tr("side-confirm-delete"), snapshot_deletion_allowed(context, paths));
    if (cancel || confirm) ImGui::CloseCurrentPopup();
  });
  // Without an answer the request stays, and the next call shows the dialog again.
  if (!pending || !(cancel || confirm || m.clicked_outside || m.escape)) return;
  state->pending_delete.reset();
  if (confirm) confirm_snapshot_deletion(context, paths);
}

}  // namespace qv
