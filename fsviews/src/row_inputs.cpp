/*
 * Gathers what the row builder needs from one view frame and the app state into a single struct,
 * reading both and changing neither.
 */
#include "row_inputs.hpp"

namespace qv {

RowRenderInputs row_inputs_of(const ViewFrame& frame, const RenderContext& app) {
  const ViewInputs& in = frame.inputs;
  RowRenderInputs inputs;
  inputs.sources = frame.sources;
  inputs.view_mode = in.view_mode;
  inputs.column_mode = in.column_mode;
  inputs.search_query = frame.search_text;
  // An empty text is not copied, so the builder sees type-ahead only while something is typed.
  if (!app.type_ahead.empty()) inputs.type_ahead = app.type_ahead;
  inputs.search_in_paths = in.match_path;
  inputs.absolute_paths = in.full_paths;
  inputs.show_allocated_size = in.show_allocated_size;
  inputs.show_classification = in.classification_column_shown;
  inputs.group_filter = in.group_filter;
  inputs.color_mode = in.color_mode;
  if (app.session.archive_target)
    inputs.scan_target = NodeKey{app.session.archive_target->node, app.session.archive_target->source};
  inputs.now = frame.now_seconds.value_or(0);
  inputs.content_jobs = app.content_jobs;
  // Only the address is stored, so the app state must outlive these inputs.
  inputs.integrity_views = &app.integrity_views;
  inputs.size_base_1000 = in.decimal_sizes;
  inputs.size_format = static_cast<uint8_t>(in.size_format);
  inputs.share_total_bytes = frame.divisor;
  // An empty frame passes 1 instead of 0, so a share computed by dividing by it stays defined: 0
  // files of 1 is 0.
  inputs.share_total_files = frame.files == 0 ? 1 : frame.files;
  return inputs;
}

}  // namespace qv
