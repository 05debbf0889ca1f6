/*
 * Keeps the grouping panel, its tab, the group filter and the colouring consistent with each
 * other. User actions change the fields of the render context, and follow_tab and color_mode_of
 * derive the dependent ones. A changed filter goes through set_group_filter, which drops the view
 * caches that depend on it. GroupingPanelHook::run repeats the closed-panel reset and releases
 * extension data held by snapshots. The remaining functions answer questions about classification
 * and loaded snapshots, and sum category sizes over the sources of a frame.
 */
#include "app_fs/grouping/grouping_state.hpp"

#include <algorithm>

#include "app_fs/classification_work/metadata_classification_job.hpp"
#include "app_fs/sidebar/location_key.hpp"
#include "app_fs/view_model/view_frame.hpp"
#include "fstree/snapshot.hpp"

namespace qv {

namespace {

PaletteMode tab_kind(const RenderContext& app) {
  return app.show_categories ? PaletteMode::Category : PaletteMode::Extension;
}

// Tab switch effects: a filter of the other tab's kind goes; colouring by
// group follows the tab.
void follow_tab(RenderContext& app) {
  const GroupFilter::Tag other = app.show_categories ? GroupFilter::Tag::extension : GroupFilter::Tag::category;
  if (app.group_filter.tag == other) set_group_filter(app, GroupFilter{});
  // Folder colouring is left alone, since it belongs to neither tab.
  if (app.palette_mode != PaletteMode::Folder) app.palette_mode = tab_kind(app);
  app.color_mode = color_mode_of(app.palette_mode);
}

}  // namespace

ColorMode color_mode_of(PaletteMode mode) {
  switch (mode) {
    case PaletteMode::Category:
      return ColorMode::Classification;
    case PaletteMode::Extension:
      return ColorMode::Extension;
    case PaletteMode::Folder:
      break;
  }
  return ColorMode::None;
}

// Returns early when nothing changes, so repeated calls with the same filter keep the caches and
// the revision.
void set_group_filter(RenderContext& app, GroupFilter filter) {
  // Leftover text must not make an absent filter look different from another.
  if (filter.tag == GroupFilter::Tag::none) filter.text.clear();
  if (!app.group_filter.present() && !filter.present()) return;
  if (app.group_filter == filter) return;
  app.group_filter = std::move(filter);
  // Every view cache but the chart data and the extension rows.
  GroupingData& data = app.state.get_or_create<GroupingData>();
  // The chart data and extension rows are moved out before the reset and put back after it,
  // because reset_view_caches would drop them too.
  ViewNodeCache chart = std::move(app.view_node_cache);
  ExtensionCaches extensions = std::move(data.extension_caches);
  reset_view_caches(app);
  app.view_node_cache = std::move(chart);
  data.extension_caches = std::move(extensions);
  ++data.view_inputs_revision;
}

// Resets everything that depends on an open panel. The hook calls this on each run while the panel
// is closed, which is cheap for the views because set_group_filter returns early once no filter is
// present.
void clear_group_filter(RenderContext& app) {
  app.show_grouping_panel = false;
  app.palette_mode = PaletteMode::Folder;
  app.color_mode = ColorMode::None;
  set_group_filter(app, GroupFilter{});
  if (GroupingData* data = app.state.get<GroupingData>()) data->extension_caches.clear();
}

bool grouping_available(const RenderContext& app) { return app.has_snapshot() || app.session.scanning; }

// Choosing the tab already shown closes the panel; choosing the other one switches to it. With
// categories open, a call for categories closes the panel, while a call for extensions leaves it
// open.
void toggle_grouping_tab(RenderContext& app, bool categories) {
  if (!grouping_available(app)) return;
  if (app.show_grouping_panel)
    app.show_grouping_panel = app.show_categories != categories;
  else
    app.show_grouping_panel = true;
  app.show_categories = categories;
  follow_tab(app);
  // Must come after follow_tab, which would otherwise leave the colouring of a closed panel as it
  // was.
  if (!app.show_grouping_panel) clear_group_filter(app);
  app.repaint->request_repaint();
}

void grouping_tab_switched(RenderContext& app) { follow_tab(app); }

// False for folder colouring, since tab_kind returns only the category or extension mode.
bool grouping_color_checked(const RenderContext& app) { return app.palette_mode == tab_kind(app); }

void set_grouping_color(RenderContext& app, bool checked) {
  app.palette_mode = checked ? tab_kind(app) : PaletteMode::Folder;
  app.color_mode = color_mode_of(app.palette_mode);
}

// Queues the open snapshots on the run that first sees the panel closed, then tries to release
// their extension projections. Returns true while some are still waiting, so the hook needs
// another run.
bool GroupingPanelHook::run(RenderContext& app) {
  const bool open = app.show_grouping_panel;
  if (!open && was_open && app.has_snapshot())
    for (const auto& entry : app.session.snapshots->entries) pending.push_back(entry.handle);
  was_open = open;
  // try_read avoids blocking on a writer. A handle leaves the queue once it could be read, even if
  // it holds no snapshot.
  std::erase_if(pending, [](const SnapshotHandle& handle) {
    auto guard = handle.try_read();
    if (!guard) return false;  // a writer holds it: a later frame
    if (*guard) (**guard)->set_extension_projection_retained(false);
    return true;
  });
  if (!open) clear_group_filter(app);
  app.color_mode = color_mode_of(app.palette_mode);
  return !pending.empty();
}

bool classify_files_available(RenderContext& app) {
  const MetadataClassificationState* state = app.state.get<MetadataClassificationState>();
  return !app.session.scanning && !(state && state->running) && classification_work_status(app) == 0 &&
         app.has_snapshot();
}

// Turning the setting off only stores it; a classification already running goes on. Turning it on
// lifts the throttle first so that the start is not held back.
void set_auto_calculate(RenderContext& app, bool on, MonotonicTime now) {
  app.state.get_or_create<GroupingData>().auto_calculate = on;
  if (!on) return;
  lift_metadata_classification_throttle(app);
  start_metadata_classification(app, now);
}

bool classification_cancelled(const RenderContext& app) {
  const MetadataClassificationState* state = app.state.get<MetadataClassificationState>();
  return state && state->suppressed;
}

bool classification_running(const RenderContext& app) {
  const MetadataClassificationState* state = app.state.get<MetadataClassificationState>();
  return state && state->running;
}

// Also true when there is no collection or it is empty.
bool only_saved_snapshots(const RenderContext& app) {
  if (!app.session.snapshots) return true;
  // The collection records no acquisition: an entry whose path is not a
  // snapshot file holds a scanned location.
  for (const auto& entry : app.session.snapshots->entries)
    if (!has_snapshot_file_extension(entry.path)) return false;
  return true;
}

// Sorts a copy, leaving the frame's own order alone; snapshots of the same source keep their
// relative order.
std::vector<SourceSnapshot> loaded_snapshots_by_source(const ViewFrame& frame) {
  std::vector<SourceSnapshot> out(frame.sources.begin(), frame.sources.end());
  std::stable_sort(out.begin(), out.end(),
                   [](const SourceSnapshot& a, const SourceSnapshot& b) { return a.source < b.source; });
  return out;
}

// Adds the root totals of each snapshot. If an index cannot be had right now, that snapshot is
// left out and not_ready tells the caller that the sums are incomplete.
CategoryTotals category_totals(const ViewFrame& frame) {
  CategoryTotals out;
  for (const SourceSnapshot& s : loaded_snapshots_by_source(frame)) {
    auto index = s.snapshot->try_classification_index();
    if (!index) {
      out.not_ready = true;
      continue;
    }
    const auto* classes = index->root_class_totals();
    if (!classes) continue;
    for (const auto& [id, bytes] : *classes) {
      uint64_t& t = out.totals[id];
      // Stops at UINT64_MAX instead of wrapping to a small total.
      t = bytes > UINT64_MAX - t ? UINT64_MAX : t + bytes;
    }
  }
  return out;
}

}  // namespace qv
