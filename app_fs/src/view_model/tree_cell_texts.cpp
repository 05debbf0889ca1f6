/*
 * Turns the values of one row into the texts of its table cells, plus the share behind the percent
 * column. Each function reads the row context alone and keeps no state. Values that are absent or
 * suppressed become a dash, so callers get a printable text in those cases too.
 */
#include "app_fs/view_model/tree_cell_texts.hpp"

#include <cmath>

#include <fmt/format.h>

#include "fsutils/format.hpp"
#include "l10n/messages.hpp"

namespace qv {
namespace {

std::string size_text(uint64_t bytes, const RowRenderContext& row) {
  return format_size(bytes, static_cast<SizeFormat>(row.size_format), row.size_base_1000);
}

}  // namespace

std::string size_cell_text(const RowRenderContext& row) {
  if (row.skip || row.size_hidden) return std::string(kCellDash);
  if (row.formatted_sizes) return size_text(row.size, row);
  return l10n::tr("tree-size-raw-bytes", {{"bytes", row.size}});
}

std::string folders_cell_text(const RowRenderContext& row) {
  return row.skip ? std::string(kCellDash) : format_grouped_integer(row.folders);
}

std::string files_cell_text(const RowRenderContext& row) {
  return row.skip ? std::string(kCellDash) : format_grouped_integer(row.files);
}

std::string duplicates_cell_text(const RowRenderContext& row) {
  // A count of one means there is no second copy, so numbers start at 2.
  uint32_t n = row.folders + row.files;
  return n < 2 ? std::string("-") : format_grouped_integer(n);
}

std::string scan_time_cell_text(const RowRenderContext& row) {
  if (!row.scan_time_ms) return std::string(kCellDash);
  uint64_t ms = *row.scan_time_ms;
  if (ms < 1000) return l10n::tr("tree-scan-ms", {{"ms", ms}});
  // 1500 ms reads 1.5 here; from a minute on the clock form is used, where 125000 ms gives m 2 and
  // s "05".
  if (ms < 60000) return l10n::tr("tree-scan-sec", {{"secs", fmt::format("{:.1f}", static_cast<double>(ms) / 1000.0)}});
  return l10n::tr("tree-scan-clock", {{"m", ms / 60000}, {"s", fmt::format("{:02}", (ms / 1000) % 60)}});
}

std::string compressed_size_cell_text(const RowRenderContext& row) {
  return row.compressed_size ? size_text(*row.compressed_size, row) : std::string(kCellDash);
}

std::string ratio_cell_text(const RowRenderContext& row) {
  if (!row.compressed_size) return std::string(kCellDash);
  // Avoids a division by zero for empty files.
  if (row.size == 0) return "0%";
  double ratio = static_cast<double>(*row.compressed_size) / static_cast<double>(row.size) * 100.0;
  return fmt::format("{:.0f}%", std::round(ratio));
}

std::optional<float> percent_share(const RowRenderContext& row) {
  if (row.skip || row.size_hidden) return std::nullopt;
  // The totals are raised to at least 1, so an empty tree gives a share of 0 and not NaN.
  float share = row.count_mode
                    ? static_cast<float>(row.files) / static_cast<float>(std::max<uint32_t>(row.share_total_files, 1))
                    : static_cast<float>(row.size) / static_cast<float>(std::max<uint64_t>(row.share_total_bytes, 1));
  // The row and the total are separate fields and may disagree for a while; the share stays within
  // the bar.
  return std::min(share, 1.0f);
}

// Rounds down, so a share of 0.999 reads 99 and not 100.
uint32_t percent_value(float share) { return static_cast<uint32_t>(std::floor(static_cast<double>(share) * 100.0)); }

}  // namespace qv
