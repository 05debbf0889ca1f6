#pragma once
// The texts of the tree table's value cells (every column but Name),
// built from a row's RowRenderContext. A value that is not available shows
// the dash "—"; the Duplicates column uses "-". Texts are looked up in the
// current language at the call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app_fs/render_ctx/row_render_context.hpp"

namespace qv {

inline constexpr std::string_view kCellDash = "\u2014";

std::string size_cell_text(const RowRenderContext& row);
std::string folders_cell_text(const RowRenderContext& row);
std::string files_cell_text(const RowRenderContext& row);
std::string duplicates_cell_text(const RowRenderContext& row);
std::string scan_time_cell_text(const RowRenderContext& row);
std::string compressed_size_cell_text(const RowRenderContext& row);
std::string ratio_cell_text(const RowRenderContext& row);

// The share the Percent bar fills, 0 to 1: by files in count mode, else by
// bytes, against a total of at least 1. None when the cell stays empty.
std::optional<float> percent_share(const RowRenderContext& row);
// The value the Percent bar reports for accessibility: floor(share × 100).
uint32_t percent_value(float share);

}  // namespace qv
