#pragma once
// What the status bar says, chosen without drawing: the primary text (the
// error of the last refused action; else "No snapshot loaded" or "Ready"
// without view data; the duplicates summary in the duplicate finder; the
// path under the pointer in the charts; the search figures in search mode;
// else the shown root's items and size), the size of the hovered chart
// entry, and the free space of the drive that holds the current snapshot
// file. Pure; interface thread or tests.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_fs/render_ctx/view_settings.hpp"
#include "fstree/search_request.hpp"
#include "fsutils/format.hpp"

namespace qv {

// What the status bar reads of the frame's view data.
struct StatusBarView {
  ViewMode view_mode = ViewMode::Tree;
  bool search_query = false;                 // a search query is in force
  const SearchResult* search_output = nullptr;  // the results the views show, if any
  uint64_t files = 0, folders = 0;           // below the shown root
  uint64_t root_size = 0;
  SizeFormat size_format = SizeFormat::Auto;
  bool size_base_1000 = false;
};

struct DriveSpace {
  std::string mount_path;
  uint64_t available = 0;
};

struct StatusBarInputs {
  std::optional<std::string> status_error;
  bool has_snapshot = false;  // the open snapshots hold at least one
  std::optional<StatusBarView> view;
  // The duplicate finder's result: content strategy, groups, redundant bytes.
  bool duplicates_by_content = false;
  uint64_t duplicate_groups = 0;
  uint64_t duplicate_bytes = 0;
  std::optional<std::string> hover_text;
  std::optional<uint64_t> hover_size;
  bool search_in_progress = false;
  std::optional<std::string> snapshot_path;  // the current snapshot's file
  std::vector<DriveSpace> drives;
  SizeFormat size_format = SizeFormat::Auto;  // of the free space
  bool size_base_1000 = false;
};

struct StatusBarParts {
  std::string primary;
  bool error = false;
  std::optional<std::string> hover_size;  // a size text
  std::optional<std::string> free_space;  // a size text
  bool operator==(const StatusBarParts&) const = default;
};

StatusBarParts status_bar_parts(const StatusBarInputs& in);

// The drive whose mount path contains `path` with the most components
// (compared component by component, so "/ho" does not contain "/home/x");
// of two as long, the later one. None when no drive contains it.
std::optional<size_t> containing_drive(std::string_view path, const std::vector<DriveSpace>& drives);

// "search {ms}ms, sort {ms}ms", three decimals each.
std::string search_timings_text(std::chrono::nanoseconds search, std::chrono::nanoseconds sort);

}  // namespace qv
