#pragma once
// The grouping panel's part of the view state: the group filter that
// narrows the views, the colouring by category or extension, which tab the
// panel shows, the per-frame clean-up after the panel closes, the snapshots
// the tabs read and the category totals. No drawing.
//
// Interface thread only.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app_fs/grouping/extension_breakdown.hpp"
#include "app_fs/render_context.hpp"

namespace qv {

struct ViewFrame;

// The grouping panel's part of the application state (a StateMap
// resource): the extension rows by source (emptied with the view caches),
// a counter raised by every change of the group filter, and whether the
// categories are classified automatically.
struct GroupingData {
  ExtensionCaches extension_caches;
  uint64_t view_inputs_revision = 0;
  bool auto_calculate = false;
};

// The colouring of the views for a palette mode.
ColorMode color_mode_of(PaletteMode mode);

// Replaces the group filter (a filter with Tag::none removes it). The same
// filter again (same kind, byte-equal text), or none over none, changes
// nothing. Otherwise the view caches are emptied except the chart data and
// the extension rows, and view_inputs_revision rises by one.
void set_group_filter(RenderContext& app, GroupFilter filter);

// Closes the panel, colours by folder, removes the filter and empties the
// extension caches.
void clear_group_filter(RenderContext& app);

// Whether the panel and its commands are available: a snapshot is open or
// a scan runs.
bool grouping_available(const RenderContext& app);

// The run of "toggle_categories" (categories = true) and
// "toggle_extensions_panel": opens the panel on that tab, switches an open
// panel showing the other tab, or closes a panel already showing it; a
// filter of the other tab's kind goes, and colouring by group follows the
// tab. Nothing when unavailable.
void toggle_grouping_tab(RenderContext& app, bool categories);

// After the user switched tabs in the panel (show_categories changed): a
// filter of the other tab's kind goes, and colouring by group follows.
void grouping_tab_switched(RenderContext& app);

// The panel's colour checkbox: checked while the views colour by the
// shown tab's kind; setting it colours by that kind, clearing it by folder.
bool grouping_color_checked(const RenderContext& app);
void set_grouping_color(RenderContext& app, bool checked);

// The per-frame step of the grouping module. When the panel closes it
// switches the extension grouping of every open snapshot off, trying each
// snapshot's read lock without waiting and retrying the busy ones on later
// frames; while the panel is closed the filter stays removed and the
// colouring by folder. True when a snapshot still waits (the caller asks
// for a repaint after 16 ms).
struct GroupingPanelHook {
  bool was_open = true;
  std::vector<SnapshotHandle> pending;
  bool run(RenderContext& app);
};

// The Calculate button of the Categories tab: available while no scan, no
// metadata classification pass and no content identification runs and a
// snapshot is open. Its click starts a pass through the content commands'
// start_classify_files, which lifts the throttle of automatic starts.
bool classify_files_available(RenderContext& app);
// The "Auto Calculate" checkbox: turning it on starts a pass as Calculate
// does; turning it off only clears the flag.
void set_auto_calculate(RenderContext& app, bool on, MonotonicTime now);
// Whether the last pass was cancelled (and no explicit start came since).
bool classification_cancelled(const RenderContext& app);
// Whether a metadata classification pass runs.
bool classification_running(const RenderContext& app);
// No open snapshot was acquired from disk (all were read from snapshot
// files: their paths end in ".fssz" in any letter case).
bool only_saved_snapshots(const RenderContext& app);

// The open snapshots of a frame by source, ascending.
std::vector<SourceSnapshot> loaded_snapshots_by_source(const ViewFrame& frame);

// The class totals over the frame's snapshots, summed by class id; not
// ready when some snapshot's classification index is not current (those
// add nothing).
struct CategoryTotals {
  std::map<std::string, uint64_t> totals;
  bool not_ready = false;
};
CategoryTotals category_totals(const ViewFrame& frame);

}  // namespace qv
