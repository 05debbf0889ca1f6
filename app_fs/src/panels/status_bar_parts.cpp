/*
 * Chooses the main line of a status bar and, separately from it, the free space of the drive that
 * holds the snapshot. The branches are a priority list in which the first match wins: error, no
 * view, duplicate finder, hovered item, running search, search result, then the root summary.
 */
#include "app_fs/panels/status_bar_parts.hpp"

#include <fmt/format.h>

#include "fsutils/path_key.hpp"
#include "l10n/messages.hpp"

namespace qv {

using l10n::tr;

// Finds the drive with the longest mount path that leads to the path. Whole components are
// compared, so /data does not match /data2/x as a text prefix would.
std::optional<size_t> containing_drive(std::string_view path, const std::vector<DriveSpace>& drives) {
  const std::vector<std::string_view> target = path_components(path);
  std::optional<size_t> best;
  size_t best_length = 0;
  for (size_t i = 0; i < drives.size(); ++i) {
    const std::vector<std::string_view> mount = path_components(drives[i].mount_path);
    // The size test also keeps std::equal from reading past the end of target.
    if (mount.empty() || mount.size() > target.size()) continue;
    if (!std::equal(mount.begin(), mount.end(), target.begin())) continue;
    // On equal length the later drive wins.
    if (!best || mount.size() >= best_length) {
      best = i;
      best_length = mount.size();
    }
  }
  return best;
}

std::string search_timings_text(std::chrono::nanoseconds search, std::chrono::nanoseconds sort) {
  // Nanoseconds to milliseconds with three decimals: 1234567 becomes 1.235.
  auto ms = [](std::chrono::nanoseconds d) { return fmt::format("{:.3f}", static_cast<double>(d.count()) / 1e6); };
  return tr("status-search-timings", {{"search_ms", ms(search)}, {"sort_ms", ms(sort)}});
}

StatusBarParts status_bar_parts(const StatusBarInputs& in) {
  StatusBarParts out;
  const StatusBarView* v = in.view ? &*in.view : nullptr;
  // Reads through v, so it may be called only in branches reached after the !v test. The free
  // space below calls format_size with the format from the inputs, because it is shown without a
  // view too.
  auto size = [&](uint64_t bytes) { return format_size(bytes, v->size_format, v->size_base_1000); };
  if (in.status_error) {
    out.primary = tr("status-error-line", {{"message", *in.status_error}});
    out.error = true;
  } else if (!v) {
    out.primary = tr(in.has_snapshot ? "status-ready" : "common-no-snapshot-loaded");
  } else if (v->view_mode == ViewMode::DuplicateFinder) {
    if (in.duplicates_by_content)
      out.primary = tr("content-summary", {{"bytes", size(in.duplicate_bytes)},
                                           {"groups", format_grouped_integer(in.duplicate_groups)}});
    else
      out.primary = tr("status-dup-summary", {{"groups", format_grouped_integer(in.duplicate_groups)},
                                              {"wasted", size(in.duplicate_bytes)}});
  } else if (in.hover_text) {
    // Hover text comes before the search branches, so it covers search progress and results while
    // present.
    out.primary = *in.hover_text;
    if (in.hover_size) out.hover_size = size(*in.hover_size);
  } else if (v->search_query && in.search_in_progress) {
    out.primary = tr("status-searching");
  } else if (v->search_query && v->search_output) {
    const SearchResult& r = *v->search_output;
    const uint64_t matches = r.matches ? r.matches->size() : 0;
    out.primary = tr("status-search-matching", {{"count", format_grouped_integer(matches)}});
    if (r.files > 0) out.primary += ", " + tr("status-search-files", {{"count", format_grouped_integer(r.files)}});
    if (r.folders > 0)
      out.primary += ", " + tr("status-search-folders", {{"count", format_grouped_integer(r.folders)}});
    out.primary += ", " + size(r.size);
    out.primary += ", " + search_timings_text(r.search_duration, r.sort_duration);
  } else {
    out.primary = tr("status-root-summary",
                     {{"items", format_grouped_integer(v->files + v->folders)}, {"size", size(v->root_size)}});
  }
  if (in.has_snapshot && in.snapshot_path)
    if (auto drive = containing_drive(*in.snapshot_path, in.drives))
      out.free_space = format_size(in.drives[*drive].available, in.size_format, in.size_base_1000);
  return out;
}

}  // namespace qv
