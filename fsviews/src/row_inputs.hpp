#pragma once
// The row builder's inputs for one frame of a table view (tree, list and
// duplicates views). Private to the library.

#include "app_fs/render_ctx/row_render_context.hpp"
#include "app_fs/view_model/view_frame.hpp"

namespace qv {

// The frame's sources, modes, search and type-ahead texts, display
// settings, the archive scan target and the share totals.
RowRenderInputs row_inputs_of(const ViewFrame& frame, const RenderContext& app);

}  // namespace qv
