/*
 * Builds the main menu and the hashing menus as flat lists of entries that carry their submenu
 * titles as a path, and runs the entry chosen. Constant tables fix order, nesting and separators,
 * while the commands come from the caller or the application state and are matched to the tables
 * by id. An entry holds only an action with an id, so activation looks the command up again. Node
 * commands also need a context from focused_node_context, which holds the snapshot's read lock
 * while it lives and can fail when the snapshot is busy.
 */
#include "fsviews/command_menu.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <unordered_set>

#include "app/builder.hpp"
#include "app_fs/jobs/retried_step.hpp"
#include "l10n/messages.hpp"
#include "l10n/ui_language.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/widgets/command_menu.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using ui::CommandEntry;
using ui::MenuAction;

// One item of the static menu table.
struct MenuItem {
  // The kind decides which fields count: Submenu uses the text and the children, Command only the
  // text, and the other two neither.
  enum class Kind : uint8_t { Submenu, Command, LanguageList, Separator };
  Kind kind;
  std::string_view text;  // the title's message id, or the command id
  std::span<const MenuItem> children{};
};

constexpr MenuItem cmd(std::string_view id) { return {MenuItem::Kind::Command, id}; }
constexpr MenuItem sub(std::string_view title, std::span<const MenuItem> children) {
  return {MenuItem::Kind::Submenu, title, children};
}
constexpr MenuItem sep{MenuItem::Kind::Separator, {}};

// Inner tables stand above the ones that refer to them, since a constant table can only point at
// something already declared.
constexpr MenuItem after_scanning[] = {cmd("auto_save_after_scanning_never"), cmd("auto_save_after_scanning_removable"),
                                       cmd("auto_save_after_scanning_all")};
constexpr MenuItem after_hashing[] = {cmd("auto_save_after_hashing_never"), cmd("auto_save_after_hashing_always")};
constexpr MenuItem after_updates[] = {cmd("auto_save_after_updates_never"), cmd("auto_save_after_updates_one_minute"),
                                      cmd("auto_save_after_updates_ten_minutes")};
constexpr MenuItem on_close[] = {cmd("auto_save_on_close_never"), cmd("auto_save_on_close_ask"),
                                 cmd("auto_save_on_close_always")};
constexpr MenuItem auto_save[] = {
    sub("autosave-after-scanning", after_scanning), sub("autosave-after-hashing", after_hashing),
    sub("autosave-after-updates", after_updates), sub("autosave-on-close", on_close)};
constexpr MenuItem file_menu[] = {
    cmd("scan_folder"), cmd("load_snapshot"), cmd("start_archive_scan"), sep, cmd("save_snapshot"),
    cmd("save_all_snapshots"), cmd("export_snapshot"), cmd("export_svg"), sub("autosave-title", auto_save), sep,
    cmd("rescan"), cmd("stop_scan"), cmd("enable_live_snapshot"), sep, cmd("close_snapshot"), cmd("quit")};
// The hashing table: the Edit menu's Hashing submenu and the node menus' hashing entries.
constexpr MenuItem hashing_menu[] = {
    cmd("hash_content"), cmd("find_content_duplicates"), cmd("keep_content_updated"), sep,
    cmd("create_content_baseline"), cmd("verify_content_baseline"), cmd("show_content_integrity"), sep,
    cmd("hash_include"), cmd("hash_exclude"), cmd("hash_inherit")};
constexpr MenuItem edit_menu[] = {
    cmd("copy_path"), cmd("copy_to"), cmd("move_to"), cmd("extract_to"), cmd("trash"), sep,
    cmd("reveal_in_file_manager"), cmd("open_in_terminal"), sep, cmd("rescan_folder"), cmd("scan_archive"),
    sub("menu-hashing", hashing_menu), cmd("remove_and_ignore"), cmd("remove_ignore"), sep, cmd("focus_search"),
    cmd("cancel_search"), cmd("toggle_match_path")};
constexpr MenuItem view_as[] = {cmd("view_tree"), cmd("view_list"), cmd("view_map"), cmd("view_ring"),
                                cmd("view_duplicates")};
constexpr MenuItem columns[] = {cmd("mode_size"), cmd("mode_files")};
constexpr MenuItem panels[] = {cmd("toggle_sidebar"), cmd("toggle_extensions_panel"), cmd("toggle_categories"),
                               cmd("toggle_selection_panel"), cmd("toggle_tasks")};
constexpr MenuItem size_display[] = {cmd("size_format_auto"), cmd("size_format_gb"),      cmd("size_format_mb"),
                                     cmd("size_format_kb"),   sep,                        cmd("toggle_decimal_sizes"),
                                     cmd("toggle_allocated_size")};
constexpr MenuItem view_menu[] = {
    sub("menu-view-mode", view_as), sub("menu-columns", columns), sub("menu-panels", panels), sep,
    cmd("toggle_files"), cmd("toggle_hidden_files"), cmd("toggle_package_contents"), cmd("toggle_full_paths"),
    cmd("toggle_selection_checkboxes"), sep, sub("menu-size-display", size_display), sep, cmd("zoom_out_one_level"),
    cmd("expand_all"), cmd("collapse_all")};
// A placeholder that flatten expands at run time, as the available languages are not known to the
// table.
constexpr MenuItem language_list[] = {{MenuItem::Kind::LanguageList, {}}};
constexpr MenuItem developer_menu[] = {
    cmd("toggle_developer_mode"), cmd("edit_snapshot_properties"), cmd("show_memory_window"), sep,
    cmd("profiling_toggle"), cmd("profiling_per_frame"), cmd("profiling_capture"),
    cmd("profiling_copy_viewer_command"), sep, cmd("copy_as_text"), cmd("copy_node"), cmd("paste_nodes"),
    cmd("remove_node"), cmd("rename_node")};
constexpr MenuItem tools_menu[] = {cmd("open_command_palette"), sep, sub("opt-language", language_list), sep,
                                   sub("palette-cat-developer", developer_menu)};
constexpr MenuItem help_menu[] = {cmd("open_website"), cmd("open_licenses")};
constexpr MenuItem main_menu[] = {sub("menu-file", file_menu), sub("menu-edit", edit_menu),
                                  sub("menu-view", view_menu), sub("menu-tools", tools_menu),
                                  sub("menu-help", help_menu)};

// Has to list the same command ids as hashing_menu. An id found only in that table would be
// refused for application commands, and a node command with it would appear twice in
// hashing_menu_entries, once outside the submenu and once inside.
constexpr std::string_view hashing_ids[] = {"hash_content",           "find_content_duplicates",
                                            "keep_content_updated",   "create_content_baseline",
                                            "verify_content_baseline", "show_content_integrity",
                                            "hash_include",           "hash_exclude",
                                            "hash_inherit"};

using EntryMap = std::unordered_map<std::string, CommandEntry>;

// The entry of a command that the state allows (none when it is hidden),
// with the reason and checked answer asked with `context`.
template <class Context>
std::optional<CommandEntry> entry_for(const ui::BasicCommand<Context>& command, const Context& context,
                                      ui::UiContext& ui, MenuAction action) {
  auto reason = command.disabled_reason(context);
  // A reason has two strengths: a hidden one drops the entry altogether, any other keeps it greyed
  // out with the text. No reason means the entry is enabled.
  if (reason && reason->hidden) return std::nullopt;
  CommandEntry e = CommandEntry::from_command(command, ui);
  if (reason) e.disabled_reason = std::move(reason->text);
  e.checked = command.checked(context);
  e.action = std::move(action);
  return e;
}

// Appends the entries of `items` (under `path`) taken from `map`; a
// separator marks the first entry appended after it with the depth of
// `path`.
void flatten(RenderContext& app, std::span<const MenuItem> items, const std::vector<std::string>& path, EntryMap& map,
             std::vector<CommandEntry>& out) {
  bool pending_separator = false;
  for (const MenuItem& item : items) {
    // Remembers where this item's first entry will land, which also shows afterwards whether it
    // appended anything.
    const std::size_t before = out.size();
    switch (item.kind) {
      // Only noted here and applied once a later item appends something. Separators with nothing
      // but absent commands between them thus merge into one, and one at the end of a table
      // disappears.
      case MenuItem::Kind::Separator: pending_separator = true; continue;
      case MenuItem::Kind::Submenu: {
        // A copy, so that the title added for the submenu does not leak into the items after it.
        std::vector<std::string> inner = path;
        inner.push_back(l10n::tr(item.text));
        flatten(app, item.children, inner, map, out);
        break;
      }
      case MenuItem::Kind::Command: {
        auto it = map.find(std::string(item.text));
        if (it != map.end()) {
          it->second.path = path;
          out.push_back(std::move(it->second));
          // Erasing what was placed leaves in the map exactly the commands the table does not
          // list, which main_menu_entries relies on.
          map.erase(it);
        }
        break;
      }
      case MenuItem::Kind::LanguageList: language_submenu(app, path, out); break;
    }
    if (pending_separator && out.size() > before) {
      // The depth says at which menu level the line belongs. The size display submenu follows a
      // separator in the View menu: its first entry has a path of two titles but gets depth 1, so
      // the line belongs to the View menu and not inside the submenu.
      out[before].separator_before = path.size();
      pending_separator = false;
    }
  }
}

// Returns the first match or null. Taking the first agrees with main_menu_entries, which also
// keeps the first command in a list when ids repeat.
template <class T>
T* first_with_id(std::span<T* const> list, std::string_view id) {
  for (T* c : list)
    if (c->id() == id) return c;
  return nullptr;
}

}  // namespace

NodeContextResult focused_node_context(RenderContext& app, MonotonicTime now) {
  NodeContextResult result;
  const bool chart = app.view_mode == ViewMode::TreeMap || app.view_mode == ViewMode::RingChart;
  // The duplicate finder keeps a focus of its own; the other views share the tree's.
  const std::optional<NodeKey> node = app.view_mode == ViewMode::DuplicateFinder ? app.duplicates_focus : app.tree_focus;
  if (!node) return result;
  // Set ahead of the checks, so that each plain return from here on reports this failure; only the
  // two busy cases overwrite it.
  result.failure = NodeContextFailure::no_snapshot;
  if (!app.session.snapshots) return result;
  // One limit counted from the caller's time, fixed before the lock is waited for. If the lock
  // takes 60 ms, the build has at most about 40 ms left.
  const MonotonicTime deadline = now + 100ms;
  std::optional<uint16_t> source;
  // A chart takes its snapshot from the source of the tree focus, if there is one; the other views
  // use the session's current source.
  if (chart)
    source = resolve_snapshot_source(app.tree_focus ? std::optional<uint16_t>(app.tree_focus->source) : std::nullopt,
                                     app.session);
  else
    source = app.session.current_source();
  const uint16_t slot = source.value_or(0);
  std::optional<SnapshotHandle> handle;
  // A slot without an entry, including the fallback 0, leads to the session's current snapshot
  // instead.
  if (const auto* entry = app.session.snapshots->find(slot))
    handle = entry->handle;
  else
    handle = app.session.current_snapshot();
  if (!handle) return result;
  const ViewFrameBuilder* builder = app.state.get<ViewFrameBuilder>();
  if (builder == nullptr || !builder->build) return result;  // no view installed one

  // The result has two layers: an empty outer one means the wait ran out, an empty inner one that
  // the lock is unusable. Only the first is worth another try.
  auto guard = handle->try_read_for(100ms);
  if (!guard) {
    result.failure = NodeContextFailure::busy;
    // Asks for a frame soon, so that the attempt can be repeated without waiting for user input.
    app.repaint->request_repaint_after(16ms);
    return result;
  }
  if (!*guard) return result;  // poisoned
  // Built only after the lock is held, since the view reads the snapshot.
  auto view = builder->build(app, slot, deadline);
  if (!view) {
    result.failure = NodeContextFailure::busy;
    app.repaint->request_repaint_after(16ms);
    return result;
  }
  FocusedNodeContext context{*node, std::nullopt, std::move(view)};
  // The lock moves into the context, so the snapshot stays readable as long as the caller keeps
  // the result, and is released with it.
  context.lock.emplace(std::move(**guard));
  result.context.emplace(std::move(context));
  return result;
}

// Gives the ids in the order the menus show them: the File menu yields export_svg, then the
// autosave commands, then rescan. Separators and the language list add nothing.
std::vector<std::string_view> main_menu_ids() {
  std::vector<std::string_view> ids;
  std::vector<std::span<const MenuItem>> pending{main_menu};
  // Depth first, children before the next sibling: a stack of remaining runs.
  while (!pending.empty()) {
    std::span<const MenuItem>& run = pending.back();
    if (run.empty()) {
      pending.pop_back();
      continue;
    }
    const MenuItem& item = run.front();
    // The run is advanced before a child run is pushed, because it refers into the vector and
    // push_back may move the storage. It must not be used after that; the item itself lies in a
    // constant table and stays valid.
    run = run.subspan(1);
    if (item.kind == MenuItem::Kind::Command) ids.push_back(item.text);
    if (item.kind == MenuItem::Kind::Submenu) pending.push_back(item.children);
  }
  return ids;
}

std::vector<ui::NodeCommand*> registered_node_commands(RenderContext& app) {
  std::vector<ui::NodeCommand*> list;
  // The pointers are borrowed from the list in the application state and must not outlive it.
  // Without such a list the result is empty.
  if (const auto* registered = app.state.get<NodeCommandList>())
    for (const auto& c : registered->commands) list.push_back(c.get());
  return list;
}

// The registry keeps ownership; the pointers are good only while it holds the commands.
std::vector<ui::Command*> registry_commands(const ui::CommandRegistry& registry) {
  std::vector<ui::Command*> list;
  list.reserve(registry.size());
  for (const auto& c : registry.commands()) list.push_back(c.get());
  return list;
}

std::vector<CommandEntry> main_menu_entries(RenderContext& app, ui::UiContext& ui,
                                            std::span<ui::Command* const> app_commands,
                                            std::span<ui::NodeCommand* const> node_commands) {
  std::unordered_set<std::string_view> taken;
  std::vector<CommandEntry> made;
  for (ui::Command* c : app_commands) {
    // The id is taken before the entry is made, so even a hidden application command keeps a node
    // command of the same id out of the main menu.
    if (!taken.insert(c->id()).second) continue;
    if (auto e = entry_for(*c, static_cast<const RenderContext&>(app), ui, MenuAction::app(c->id())))
      made.push_back(std::move(*e));
  }
  if (!node_commands.empty()) {
    // Fetched once for all node commands, and not at all without any, as it can wait for the
    // snapshot's lock.
    NodeContextResult node = focused_node_context(app, ui.now());
    if (node.context) {
      NodeCommandContext context = node.context->context(app);
      for (ui::NodeCommand* c : node_commands) {
        if (!taken.insert(c->id()).second) continue;
        if (auto e = entry_for(*c, static_cast<const NodeCommandContext&>(context), ui, MenuAction::node(c->id())))
          made.push_back(std::move(*e));
      }
    } else {
      // Without a context the commands cannot be asked for their own state. Each is listed greyed
      // out with this shared reason, including those that would otherwise hide.
      const std::string reason = l10n::tr("common-no-item-selected");
      for (ui::NodeCommand* c : node_commands) {
        if (!taken.insert(c->id()).second) continue;
        CommandEntry e = CommandEntry::from_command(*c, ui);
        e.disabled_reason = reason;
        e.action = MenuAction::node(c->id());
        made.push_back(std::move(e));
      }
    }
  }

  EntryMap map;
  map.reserve(made.size());
  for (CommandEntry& e : made) {
    // Copied out before the entry is moved, since the move could empty the very string that serves
    // as the key.
    std::string id = e.id;
    map.emplace(std::move(id), std::move(e));
  }
  std::vector<CommandEntry> out;
  // The surplus makes room for the language entries, which flatten adds on top of those made here;
  // with more of them the vector simply grows.
  out.reserve(made.size() + 8);
  flatten(app, main_menu, {}, map, out);

  // Commands the table does not list close the Tools menu.
  std::vector<CommandEntry> rest;
  for (auto& [id, e] : map) rest.push_back(std::move(e));
  // The map has no defined order, so without sorting by id these entries could change places from
  // one build to the next.
  std::sort(rest.begin(), rest.end(), [](const CommandEntry& a, const CommandEntry& b) { return a.id < b.id; });
  // Both titles are compared or shared with the paths flatten made, so they must use the same
  // message ids as main_menu.
  const std::string tools = l10n::tr("menu-tools");
  const std::string help = l10n::tr("menu-help");
  for (CommandEntry& e : rest) {
    e.path = {tools};
    e.separator_before.reset();
  }
  // Help follows Tools in the table, so the place before the first Help entry is the end of Tools.
  // When Help has no entries the search yields the end of the list, which is the same place.
  auto at = std::find_if(out.begin(), out.end(),
                         [&](const CommandEntry& e) { return !e.path.empty() && e.path.front() == help; });
  out.insert(at, std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
  return out;
}

bool activate_menu_entry(RenderContext& app, ui::UiContext& ui, const MenuAction& action,
                         std::span<ui::Command* const> app_commands, std::span<ui::NodeCommand* const> node_commands) {
  switch (action.kind) {
    case MenuAction::Kind::AppCommand: {
      ui::Command* command = first_with_id(app_commands, action.id);
      // An id that matches no command gives false, as does a command that reports it did nothing.
      return command != nullptr && command->run(app, ui);
    }
    case MenuAction::Kind::NodeCommand: {
      ui::NodeCommand* command = first_with_id(node_commands, action.id);
      if (command == nullptr) return false;
      // The context is fetched anew, because the one used to build the menu was released with its
      // lock when the list was done.
      NodeContextResult node = focused_node_context(app, ui.now());
      if (!node.context) {
        // Only a missing focus is reported to the user; the other failures end quietly, and busy
        // goes on to the retry below.
        if (node.failure == NodeContextFailure::no_node) app.status_error = l10n::tr("common-no-item-selected");
        if (node.failure != NodeContextFailure::busy) return false;
        // The snapshot is busy: the command runs on a later frame, for the
        // node focused now (dropped when the focus moves meanwhile).
        const std::optional<NodeKey> focus =
            app.view_mode == ViewMode::DuplicateFinder ? app.duplicates_focus : app.tree_focus;
        // The focus is captured by value for the later comparison. The command is captured as a
        // bare pointer, so it has to stay registered until the retries end.
        retry_on_later_frames(app, [command, focus](RenderContext& ctx, bool) {
          const std::optional<NodeKey> now =
              ctx.view_mode == ViewMode::DuplicateFinder ? ctx.duplicates_focus : ctx.tree_focus;
          // Returning true ends the retries, here because the focus has moved or there is no
          // interface to run in.
          if (now != focus || !ctx.gui) return true;
          NodeContextResult again = focused_node_context(ctx, ctx.gui->now());
          // Still busy returns false and asks for another frame; any other failure gives up.
          if (!again.context) return again.failure != NodeContextFailure::busy;
          NodeCommandContext context = again.context->context(ctx);
          command->run(context, *ctx.gui);
          // The command's own result is dropped, since true only means that no further attempt is
          // needed.
          return true;
        });
        // Counts as activated, although the command has only been queued and may yet be dropped.
        return true;
      }
      NodeCommandContext context = node.context->context(app);
      return command->run(context, ui);
    }
    case MenuAction::Kind::Language: switch_ui_language(app, ui, action.id); return true;
  }
  return false;
}

bool developer_menu_visible(const RenderContext& app, std::string_view id) {
  // The toggle is left out in either mode. Ids that belong to no developer tool fall through to
  // true, while profiling_capture, for one, follows the developer mode.
  if (id == "toggle_developer_mode") return false;
  if (id == "show_memory_window" || id.starts_with("profiling_")) return app.developer_mode;
  return true;
}

std::string language_label(std::string_view code) {
  if (code == "en-US") return "English";
  if (code == "da-DK") return "Dansk";
  if (code == "de-DE") return "Deutsch";
  if (code == "zh-CN") return "Chinese (Simplified)";
  // A language without a name here shows its code, so fr-FR appears as fr-FR.
  return std::string(code);
}

void language_submenu(const RenderContext& app, const std::vector<std::string>& path, std::vector<CommandEntry>& out) {
  auto add = [&](std::string code, std::string label) {
    CommandEntry e;
    // The prefix keeps these ids apart from command ids: da-DK becomes language_da-DK. The bare
    // code travels in the action, which activate_menu_entry passes to switch_ui_language.
    e.id = "language_" + code;
    e.label = std::move(label);
    e.is_exclusive = true;
    // The codes differ from each other, so at most one entry is ticked, and none when the stored
    // language matches no code.
    e.checked = app.ui_language == code;
    e.path = path;
    e.action = MenuAction::language(code);
    out.push_back(std::move(e));
  };
  add("system", l10n::tr("lang-system-default"));
  for (const l10n::LanguageId& language : l10n::available_languages()) {
    std::string code = language.to_string();
    // The label is made first, as the next line moves the code away.
    std::string label = language_label(code);
    add(std::move(code), std::move(label));
  }
}

void window_title(ui::UiContext& ui) { ui.viewport().set_title(l10n::tr("app-window-title")); }

void switch_ui_language(RenderContext& app, ui::UiContext& ui, std::string_view code) {
  app.ui_language = std::string(code);
  // Emptied so that no list built under the former language is reused.
  app.node_list_cache->clear();
  ui.request_repaint();
  l10n::set_ui_language(code);
  // Must follow set_ui_language, because the title is translated at the moment it is set and would
  // otherwise stay in the old language.
  window_title(ui);
}

bool is_hashing_id(std::string_view id) {
  return std::find(std::begin(hashing_ids), std::end(hashing_ids), id) != std::end(hashing_ids);
}

bool is_hashing_app_command(bool node_hashing_present, std::string_view id) {
  if (!is_hashing_id(id)) return false;
  // When the node itself offers hashing, each hashing id may be filled in by an application
  // command. Otherwise three are held back: hash_content passes in both cases,
  // keep_content_updated only in the first.
  if (node_hashing_present) return true;
  return id != "keep_content_updated" && id != "create_content_baseline" && id != "verify_content_baseline";
}

std::vector<CommandEntry> hashing_menu_entries(RenderContext& app, ui::UiContext& ui, NodeCommandContext& context,
                                               std::span<ui::Command* const> app_commands,
                                               std::span<ui::NodeCommand* const> node_commands, bool hashing_only) {
  std::unordered_set<std::string_view> taken;
  std::vector<CommandEntry> made;
  // A node command hidden for this node leaves its id free, so that the
  // application command of the same id can stand in for it.
  for (ui::NodeCommand* c : node_commands) {
    if (taken.contains(c->id())) continue;
    if (auto e = entry_for(*c, static_cast<const NodeCommandContext&>(context), ui, MenuAction::node(c->id()))) {
      // Taken only once an entry exists, unlike in main_menu_entries, where a hidden command
      // blocks its id too.
      taken.insert(c->id());
      made.push_back(std::move(*e));
    }
  }
  // Has to be worked out before the next loop, while the list holds node commands only; afterwards
  // an application command named hash_content would count as well.
  const bool node_hashing =
      std::any_of(made.begin(), made.end(), [](const CommandEntry& e) { return e.id == "hash_content"; });
  for (ui::Command* c : app_commands) {
    if (!is_hashing_app_command(node_hashing, c->id()) || !taken.insert(c->id()).second) continue;
    if (auto e = entry_for(*c, static_cast<const RenderContext&>(app), ui, MenuAction::app(c->id())))
      made.push_back(std::move(*e));
  }

  std::vector<CommandEntry> out;
  // The node commands outside hashing come first, in the order they were registered. Application
  // commands cannot be among them, as the filter above admits hashing ids only.
  if (!hashing_only)
    for (const CommandEntry& e : made)
      if (!is_hashing_id(e.id)) out.push_back(e);
  std::vector<std::string> path;
  // With only hashing asked for, the path stays empty and the entries stand at the top level
  // instead of in a submenu.
  if (!hashing_only) path.push_back(l10n::tr("menu-hashing"));
  bool pending_separator = false;
  for (const MenuItem& item : hashing_menu) {
    if (item.kind == MenuItem::Kind::Separator) {
      pending_separator = true;
      continue;
    }
    auto it = std::find_if(made.begin(), made.end(), [&](const CommandEntry& e) { return e.id == item.text; });
    if (it == made.end()) continue;
    CommandEntry e = *it;
    e.path = path;
    e.separator_before.reset();
    // The depth is that of the hashing level: 1 inside the submenu, 0 when the entries stand
    // alone. As in flatten, the mark waits for the next entry that is present.
    if (pending_separator) e.separator_before = path.size();
    // Cleared only after an entry was added, so a separator survives any absent commands that
    // follow it.
    pending_separator = false;
    out.push_back(std::move(e));
  }
  return out;
}

void hashing_submenu(RenderContext& app, ui::UiContext& ui, NodeCommandContext& context,
                     std::span<ui::Command* const> app_commands, bool hashing_only) {
  const std::vector<ui::NodeCommand*> node_commands = registered_node_commands(app);
  const std::vector<CommandEntry> entries =
      hashing_menu_entries(app, ui, context, app_commands, node_commands, hashing_only);
  const auto chosen = ui::command_menu(ui, entries);
  if (!chosen) return;
  // The menu hands back an id, and ids are unique in this list, so the first match is the entry
  // that was picked.
  for (const CommandEntry& e : entries) {
    if (e.id != *chosen) continue;
    if (e.action.kind == MenuAction::Kind::AppCommand) {
      if (ui::Command* c = first_with_id(std::span<ui::Command* const>(app_commands), e.id)) c->run(app, ui);
    } else if (e.action.kind == MenuAction::Kind::NodeCommand) {
      // Runs with the same context the entries were made from, so the command acts on the node the
      // menu was drawn for and needs no new lock or retry.
      if (ui::NodeCommand* c = first_with_id(std::span<ui::NodeCommand* const>(node_commands), e.id))
        c->run(context, ui);
    }
    return;
  }
}

}  // namespace qv
