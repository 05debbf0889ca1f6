/*
 * Produces the display data for the rows of the duplicates table. A row key leads to a member
 * node, to a group, or to neither, and whatever cannot be resolved in the frame's snapshots
 * becomes a placeholder row. Two helpers choose the columns and find the group that lists a node.
 */
#include "app_fs/duplicates/duplicates_rows.hpp"

#include <algorithm>

#include "l10n/messages.hpp"

namespace qv {
namespace {

void display_settings(RowRenderContext& row, const RowRenderInputs& inputs) {
  row.formatted_sizes = inputs.formatted_sizes;
  row.size_base_1000 = inputs.size_base_1000;
  row.size_format = inputs.size_format;
  row.share_total_bytes = inputs.share_total_bytes;
  row.share_total_files = inputs.share_total_files;
}

}  // namespace

RowRenderContext placeholder_row_data(const RowRenderInputs& inputs, std::string name, ColumnMode column_mode) {
  RowRenderContext row;
  display_settings(row, inputs);
  row.name = std::move(name);
  row.modified_text = "-";
  row.count_mode = column_mode == ColumnMode::Files;
  return row;
}

RowRenderContext group_row_data(const RowRenderInputs& inputs, const ViewFrame& frame, const DuplicateGroup& group) {
  RowRenderContext row;
  display_settings(row, inputs);
  row.name = group.key_text;
  row.size = group.wasted;
  row.modified_text = "-";
  const size_t count = group.members ? group.members->size() : 0;
  bool folder = false;
  if (count > 0) {
    // The first member decides for the whole group: with three members and a folder in front,
    // `folders` becomes 3 and `files` is left alone.
    const NodeKey first = group.members->front();
    const Snapshot* s = frame.snapshot(first.source);
    // The id is compared with node_count before the node is read; a member the snapshot does not
    // hold makes the group count as files.
    folder = s != nullptr && first.node < s->node_count() && (s->node(first.node).flags & flag::FOLDER);
  }
  (folder ? row.folders : row.files) = static_cast<uint32_t>(count);
  row.is_file = !folder;
  return row;
}

RowRenderContext duplicate_row_context(RowRenderInputs& inputs, const ViewFrame& frame, NodeKey node) {
  // An empty key, a source the frame lacks and a node without row data all end in a placeholder
  // with no name.
  const Snapshot* s = node == NodeKey::empty() ? nullptr : frame.snapshot(node.source);
  if (s != nullptr)
    if (std::optional<RowRenderContext> row = row_render_context(inputs, *s, node.node, node.source)) return *row;
  return placeholder_row_data(inputs, {}, frame.inputs.column_mode);
}

RowRenderContext duplicates_row(RowRenderInputs& inputs, const ViewFrame& frame, const DuplicatesTable& table,
                                const DuplicatesRowKey& key) {
  if (std::optional<NodeKey> node = node_key_of(key)) return duplicate_row_context(inputs, frame, *node);
  if (const DuplicateGroup* group = table.group_of(key)) return group_row_data(inputs, frame, *group);
  return placeholder_row_data(inputs, l10n::tr("tree-col-unknown"), ColumnMode::Size);
}

// Keeps the stored order, drops Percent, and appends Duplicates at the end unless it is already
// there.
ColumnCodes duplicates_column_kinds(const ColumnCodes& stored) {
  ColumnCodes out;
  for (uint8_t kind : stored)
    if (kind != static_cast<uint8_t>(TreeColumnKind::Percent)) out.push_back(kind);
  const auto duplicates = static_cast<uint8_t>(TreeColumnKind::Duplicates);
  if (std::find(out.begin(), out.end(), duplicates) == out.end()) out.push_back(duplicates);
  return out;
}

// Searches group by group and stops at the first one holding the node. Groups without a member
// list are skipped.
std::optional<DuplicatesRowKey> group_listing(const DuplicatesTable& table, NodeKey node) {
  if (!table.groups) return std::nullopt;
  for (const DuplicateGroup& group : *table.groups) {
    if (!group.members) continue;
    if (std::find(group.members->begin(), group.members->end(), node) != group.members->end())
      return DuplicatesRowKey::group(duplicate_group_id(group));
  }
  return std::nullopt;
}

}  // namespace qv
