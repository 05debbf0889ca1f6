#pragma once
// What the tree and duplicates tables add to their rows: why a folder is
// not scanned as the hover text of the whole row; the row's menu opened
// from its hash icon in its compact form (only the hashing entries); and,
// once the table is drawn, the link clicked in a row. Private to the
// library.
//
// Interface thread only.

#include <memory>
#include <optional>

#include "app_fs/app_host.hpp"
#include "app_fs/render_ctx/row_render_context.hpp"
#include "app_fs/view_model/view_frame.hpp"
#include "quorvan_core/tree_view/name_cell.hpp"
#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/widgets/tree_table.hpp"

namespace qv {

// The skipped folder's texts while the pointer is anywhere on the row,
// over the row's own widgets too.
void skipped_row_hover(const ui::Response& row, const std::optional<SkipInfo>& skip);

// Whether the open menu of the table was opened from a hash icon.
bool hashing_only_menu(ui::UiContext& ui, uint32_t table_id);
void set_hashing_only_menu(ui::UiContext& ui, uint32_t table_id, bool on);
// Whether `inner` lies within `row`.
bool inside_row(const ui::Rect& inner, const ui::Rect& row);

// After a row is drawn: a click of either button on the row's hash icon
// opens the row's menu with only the hashing entries; a menu the table
// opens itself (a secondary click on the row) is the full one.
template <class Key>
void hash_icon_menu(ui::UiContext& ui, uint32_t table_id, const Key& key, const ui::Response& row) {
  if (row.secondary_clicked || !ui::table_detail::menu_open(table_id)) set_hashing_only_menu(ui, table_id, false);
  const std::optional<ui::Response> icon = ui::take_hash_icon_response(ui);
  if (!icon || !(icon->clicked || icon->secondary_clicked) || !inside_row(icon->rect, row.rect)) return;
  ui::table_detail::ui_temp_set(ui, ui::table_detail::menu_key_slot(table_id), std::make_shared<Key>(key));
  ui::table_detail::open_menu(ui, table_id);
  set_hashing_only_menu(ui, table_id, true);
}

// The link clicked in this frame, after the table is drawn: a target in an
// open snapshot is shown in the tree (search left, hidden or package
// entries shown when it is one); a target outside them is opened with the
// desktop's handler once its path is found to be an existing folder, never
// through a shell; otherwise nothing happens.
void apply_pending_navigation(AppHost& host, ui::UiContext& ui, const ViewFrame& frame);

}  // namespace qv
