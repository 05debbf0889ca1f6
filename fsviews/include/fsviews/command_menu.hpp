#pragma once
// The main menu (File, Edit, View, Tools, Help), defined once as a static
// table and turned into one flat list of command entries every frame it is
// shown (the options menu, the palette), with the language and hashing
// submenus; activating an entry; and the node context the item commands of
// the menus run with.
//
// Interface thread only. The only lock taken is the read lock of one
// snapshot, for at most 100 ms, while the node context is built.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_fs/node_commands/node_command_context.hpp"
#include "app_fs/render_context.hpp"
#include "uiutils/command.hpp"
#include "uiutils/command/entry.hpp"

namespace qv {

// The per-frame view record the item commands need is built by the views:
// they install this builder (a StateMap resource). Given the locked
// snapshot's source and the deadline of its lock, it answers the view
// record, or null when none can be built in time.
struct ViewFrameBuilder {
  std::function<std::shared_ptr<const ViewFrame>(RenderContext& app, uint16_t source, MonotonicTime deadline)> build;
};

// The item command context of the focused node (the duplicates focus in the
// duplicates view), with the snapshot's read lock held while it lives.
struct FocusedNodeContext {
  NodeKey node;
  std::optional<SnapshotHandle::ReadGuard> lock;
  std::shared_ptr<const ViewFrame> view;
  NodeCommandContext context(RenderContext& app) const { return NodeCommandContext{app, *view, node}; }
};

enum class NodeContextFailure : uint8_t { no_node, no_snapshot, busy };

// Builds the focused node's context: none without a focused node, in the
// cleared Session or without the snapshot; busy (a repaint after 16 ms is
// asked for) when the lock is not had within 100 ms of `now` or no view
// record could be built.
struct NodeContextResult {
  std::optional<FocusedNodeContext> context;
  NodeContextFailure failure = NodeContextFailure::no_node;
};
NodeContextResult focused_node_context(RenderContext& app, MonotonicTime now);

// The item commands the modules registered, in registration order.
std::vector<ui::NodeCommand*> registered_node_commands(RenderContext& app);

// The menu's entries in menu order: application commands (the first of an
// id wins; a hidden one is left out but keeps its id), then node commands
// for the focused node (disabled with "common-no-item-selected" when there
// is no node context), placed by the static table; ids the table does not
// list close the Tools menu, sorted by id (before Help, or at the end).
std::vector<ui::CommandEntry> main_menu_entries(RenderContext& app, ui::UiContext& ui,
                                                std::span<ui::Command* const> app_commands,
                                                std::span<ui::NodeCommand* const> node_commands);

// The command ids the static menu table lists, in table order.
std::vector<std::string_view> main_menu_ids();

// Every application command of the registry, in order.
std::vector<ui::Command*> registry_commands(const ui::CommandRegistry& registry);

// Carries out an entry's action: the first command of that id runs (a node
// command for the focused node; with none, "common-no-item-selected" goes
// to the status line), or the language switches. Answers what the command
// answered (false when it did not run); a language switch answers true. A
// node command whose snapshot is busy is put off to a later frame
// (retried_step.hpp) and answers true: it runs there for the node focused
// now, unless the focus has moved meanwhile.
bool activate_menu_entry(RenderContext& app, ui::UiContext& ui, const ui::MenuAction& action,
                         std::span<ui::Command* const> app_commands, std::span<ui::NodeCommand* const> node_commands);

// Whether the options menu shows an id: the profiling ids and
// show_memory_window only in developer mode, toggle_developer_mode never.
bool developer_menu_visible(const RenderContext& app, std::string_view id);

// The language entries: "System default (follow OS)" then the embedded
// languages with their fixed labels, checked when the setting equals the
// code exactly, each under `path`.
void language_submenu(const RenderContext& app, const std::vector<std::string>& path,
                      std::vector<ui::CommandEntry>& out);

// The fixed, untranslated label of a language code ("Deutsch" for de-DE);
// any other code is its own label.
std::string language_label(std::string_view code);

// The language switch: the setting is stored, the node list cache cleared,
// the loader switched, the window title sent again in the new language.
void switch_ui_language(RenderContext& app, ui::UiContext& ui, std::string_view code);

// Sends the window title ("app-window-title") in the current language.
void window_title(ui::UiContext& ui);

// The nine ids of the hashing table.
bool is_hashing_id(std::string_view id);

// Whether an application command joins a node's hashing entries: a hashing
// id, and with the node's own hash_content shown any of them, else only
// hash_content, hash_include, hash_exclude, hash_inherit,
// show_content_integrity and find_content_duplicates.
bool is_hashing_app_command(bool node_hashing_present, std::string_view id);

// The entries of a node's context menu: its item commands, then the
// hashing entries under "Hashing" (hashing_only: only those, at the top
// level). Built with `context`; application commands with the
// RenderContext.
std::vector<ui::CommandEntry> hashing_menu_entries(RenderContext& app, ui::UiContext& ui,
                                                   NodeCommandContext& context,
                                                   std::span<ui::Command* const> app_commands,
                                                   std::span<ui::NodeCommand* const> node_commands,
                                                   bool hashing_only);

// Draws a node's context menu with command_menu and runs the chosen entry.
void hashing_submenu(RenderContext& app, ui::UiContext& ui, NodeCommandContext& context,
                     std::span<ui::Command* const> app_commands, bool hashing_only);

}  // namespace qv
