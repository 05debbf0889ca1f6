#pragma once
// The records the duplicates view draws its rows from: a member row is the
// node's own row record; a group row shows the group's name, its wasted
// bytes as size and its member count under folders or files (by its first
// member); a group or member that cannot be shown any more is a
// placeholder. Interface thread; the frame's read locks are held.

#include <string>

#include "app_fs/duplicates/duplicates_table.hpp"
#include "app_fs/render_ctx/row_render_context.hpp"
#include "app_fs/tree_table/duplicates_row_key.hpp"
#include "app_fs/view_model/view_frame.hpp"

namespace qv {

// A row without a node: the name, zero sizes and counts, "-" as modified
// text, the frame's display settings.
RowRenderContext placeholder_row_data(const RowRenderInputs& inputs, std::string name, ColumnMode column_mode);

// The group's row: its name, wasted bytes, member count as folders when
// the first member is a folder of an open snapshot, else as files.
RowRenderContext group_row_data(const RowRenderInputs& inputs, const ViewFrame& frame, const DuplicateGroup& group);

// A member's row: the node's row record, or an empty placeholder for the
// empty key, a slot the frame does not hold or an id beyond its table.
RowRenderContext duplicate_row_context(RowRenderInputs& inputs, const ViewFrame& frame, NodeKey node);

// The row of any key of the table: members as above, known groups as
// above, unknown groups the placeholder "Unknown".
RowRenderContext duplicates_row(RowRenderInputs& inputs, const ViewFrame& frame, const DuplicatesTable& table,
                                const DuplicatesRowKey& key);

// The columns of the duplicates view from the stored list of the first
// column set: without Percent, with Duplicates (appended when absent).
ColumnCodes duplicates_column_kinds(const ColumnCodes& stored);

// A node listed by a duplicates group of `table` (the first in stored
// order), with that group's key; none when no group lists it.
std::optional<DuplicatesRowKey> group_listing(const DuplicatesTable& table, NodeKey node);

}  // namespace qv
