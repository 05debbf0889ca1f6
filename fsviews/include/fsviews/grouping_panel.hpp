#pragma once
// The grouping panel: two tabs (Categories, Extensions) that break the open
// snapshots down by class or by file extension, a colour switch, and the
// lists whose rows set the views' group filter; plus the two commands that
// open it on a tab. The rules are app_fs's (grouping/grouping_state.hpp,
// grouping/extension_breakdown.hpp); this draws them.
//
// Interface thread only.

#include <memory>
#include <optional>
#include <string>

#include "app/builder.hpp"
#include "app_fs/view_model/view_frame.hpp"

namespace qv {

// "toggle_extensions_panel" and "toggle_categories".
std::unique_ptr<ui::Command> toggle_extensions_panel_command();
std::unique_ptr<ui::Command> toggle_categories_command();

// The panel body: tab row, colour row, then the tab's contents.
void draw_grouping_panel(RenderContext& app, ui::UiContext& ui);

// The snapshot a tab reads, read-locked within 100 ms, with the frame's
// view data; none (and a repaint after 16 ms when a lock was missed) when
// the tab draws nothing more this frame.
std::shared_ptr<ViewFrame> grouping_panel_source(RenderContext& app, ui::UiContext& ui);

// The Extensions tab: the extension rows of every open snapshot (each
// source's cached rows, walked again on a worker when its snapshot
// changed), merged, in the group order.
void draw_extension_table(RenderContext& app, ui::UiContext& ui);

// The Categories tab: classification controls, status, class totals, and
// below them the "Why identified?" section.
void draw_category_section(RenderContext& app, ui::UiContext& ui);

// Why the focused node of the tree and list views has its classes: its
// name, its class labels, the evidence lines and the matching rules (one
// per line, empty without a current index). None without a focused node
// or when the frame does not hold its snapshot.
struct ClassificationWhy {
  std::string name;
  std::string classes;
  std::string evidence;
  std::string technical;
};
std::optional<ClassificationWhy> classification_why(const RenderContext& app, const ViewFrame& frame);

// The section's body: the texts above (the technical details in a section
// of their own, closed at first), or a hint to select something.
void classification_why_section(RenderContext& app, ui::UiContext& ui, const ViewFrame& frame);

}  // namespace qv
