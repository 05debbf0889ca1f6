#pragma once
// Module registration: what the UI modules give the application. The
// launcher creates one AppBuilder, lets every module register into it in a
// fixed order, and hands it to the application creator, which moves the
// registrations into the Application and the registration resources into
// the RenderContext's StateMap.
//
// Every list keeps registration order. Closures live as long as the window.
// Interface thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_fs/render_context.hpp"
#include "app_fs/state_map.hpp"
#include "uiutils/command.hpp"
#include "uiutils/widgets/compacting.hpp"

namespace qv::ui {
class UiContext;
}

namespace qv {

class KvStore;
class AppBuilder;

// Panel slots, visited by the layout in the order Top, AfterTop, Left,
// Right, Bottom, Central, AfterCentral.
enum class PanelSlot : uint8_t { Left = 0, Top = 1, AfterTop = 2, Right = 3, Bottom = 4, Central = 5, AfterCentral = 6 };
enum class PanelSide : uint8_t { Left = 0, Right = 1, Bottom = 2 };

using DrawFn = std::function<void(RenderContext&, ui::UiContext&)>;
using UiHook = std::function<void(RenderContext&, ui::UiContext&, const ui::CommandRegistry&)>;
using LogicHook = std::function<void(RenderContext&, ui::UiContext&)>;
using SaveHook = std::function<void(RenderContext&, KvStore&)>;

struct CentralView {
  std::string id;
  std::function<bool(const RenderContext&)> is_active;
  DrawFn show;
};

struct TopBarEntry {
  std::string id;
  DrawFn show;
};

struct SidePanelEntry {
  std::string id;
  std::function<bool(const RenderContext&)> is_open;
  std::function<void(RenderContext&, bool)> set_open;
  std::function<bool(const RenderContext&)> is_available;
  DrawFn show;
  // The panel's look while closed, empty when it has none. A panel with a
  // collapsed look shows only while available: fully closed as a collapsed
  // panel of head_height() drawn by show_collapsed, otherwise (opening,
  // open, closing) as the expanded panel drawn by show, which grows from
  // the collapsed height to its size. Both get the whole width, without
  // padding.
  DrawFn show_collapsed;
  float default_size = 0;  // width, or height for a bottom panel (points)
  float min_size = 0;
  PanelSide side = PanelSide::Left;
};

// The height of a collapsed panel: one control height plus 5 points above
// and below. Inside a frame.
float head_height();

struct NamedWindow {
  std::string name;
  UiHook draw;
};

struct CommandGroup {
  std::string id;
  std::vector<std::string> command_ids;
};

struct SlotHook {
  PanelSlot slot = PanelSlot::Bottom;
  DrawFn draw;
};

// The item commands of all modules, in registration order (a registration
// resource, then a StateMap resource of the RenderContext).
struct NodeCommandList {
  std::vector<std::unique_ptr<ui::NodeCommand>> commands;
};

// A toolbar item another module adds: its measure (the size its draw step
// takes this frame, computed without drawing: the toolbar lays its row out
// before anything is drawn) and its draw step, called once per frame.
struct ToolbarItemFn {
  std::function<ui::ItemSize(RenderContext&, ui::UiContext&)> measure;
  DrawFn draw;
};

// Toolbar items that other modules add: the leading ones follow the
// toolbar's own items, the trailing ones sit at the right end.
struct ToolbarExtensions {
  std::vector<ToolbarItemFn> first;
  std::vector<ToolbarItemFn> second;
};

// A UI module: a stateless object with a name, a register step and a start
// hook (run once after the application record exists; does nothing by
// default).
class AppModule {
 public:
  virtual ~AppModule() = default;
  virtual std::string_view name() const = 0;
  virtual void register_module(AppBuilder& builder) = 0;
  virtual void on_start(RenderContext& /*app*/, AppBuilder& /*builder*/) {}
};

class AppBuilder {
 public:
  std::string window_title;  // "app-window-title"
  std::string shell_title;   // "app-glfw-title"
  std::vector<std::string> module_ids{"shell"};
  ui::CommandRegistry commands;
  std::vector<CentralView> central_views;
  std::vector<TopBarEntry> top_bar_entries;
  std::vector<SidePanelEntry> side_panels;
  std::vector<NamedWindow> named_windows;
  std::vector<CommandGroup> command_groups;
  std::vector<UiHook> ui_hooks;        // start of every UI pass
  std::vector<LogicHook> logic_hooks;  // end of every logic step
  std::vector<SlotHook> slot_hooks;
  StateMap resources;  // registration resources, moved into the RenderContext
  std::optional<SaveHook> save_hook;
  std::optional<DrawFn> central_fallback;
  std::vector<std::unique_ptr<AppModule>> modules;
  bool custom_chrome = true;

  // Appends a command to the registry ("Duplicate command id: " on a repeat).
  void add_command(std::unique_ptr<ui::Command> command) { commands.register_command(std::move(command)); }
  // A step run at the end of every logic step.
  void add_window(LogicHook step) { logic_hooks.push_back(std::move(step)); }
  // A hook run at the start of every UI pass, before the chrome.
  void add_frame_hook(UiHook hook) { ui_hooks.push_back(std::move(hook)); }
  // A drawing called after the panel slot is laid out.
  void add_panel(PanelSlot slot, DrawFn draw) { slot_hooks.push_back(SlotHook{slot, std::move(draw)}); }
  void add_named_window(std::string name, UiHook draw) {
    named_windows.push_back(NamedWindow{std::move(name), std::move(draw)});
  }
  void add_top_bar_entry(std::string id, DrawFn show) {
    top_bar_entries.push_back(TopBarEntry{std::move(id), std::move(show)});
  }
  void add_side_panel(SidePanelEntry panel) { side_panels.push_back(std::move(panel)); }
  void add_central_view(CentralView view) { central_views.push_back(std::move(view)); }
  void add_command_group(std::string id, std::vector<std::string> command_ids) {
    command_groups.push_back(CommandGroup{std::move(id), std::move(command_ids)});
  }
  // Stops the program with "save hook is already set by another module" when one is set.
  void set_save_hook(SaveHook hook);
  // Stops the program with "central fallback is already set by another module" when one is set.
  void set_central_fallback(DrawFn draw);
  // Appends item commands, in order, to the NodeCommandList resource.
  void add_node_commands(std::vector<std::unique_ptr<ui::NodeCommand>> commands);
  ToolbarExtensions& toolbar_extensions() { return resources.get_or_create<ToolbarExtensions>(); }

  // Registers a module: its id must be new ("Duplicate module id: " and the
  // id otherwise; the shell, first, is not compared); then its register
  // step runs and the module joins `modules`.
  void register_module(std::unique_ptr<AppModule> module);
};

}  // namespace qv
