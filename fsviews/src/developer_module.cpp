/*
 * Adds a developer mode with commands that copy, paste, remove and rename snapshot nodes and
 * change the root path. The commands do not alter a snapshot themselves: they leave keys and
 * requests in the shared DeveloperState, and rename and root path first pass through a floating
 * window drawn from that state. Paste needs an earlier copy, whose key stays in the state.
 * Confirmed renames start an edit job, while the other edits wait as requests. If a snapshot is
 * busy, the windows keep the confirmation and try again on later frames.
 */
#include "fsviews/developer_module.hpp"

#include <imgui.h>

#include <chrono>

#include "app_command.hpp"
#include "app_fs/jobs/interface_read.hpp"
#include "app_fs/jobs/retried_step.hpp"
#include "app_fs/session/developer_edits.hpp"
#include "app_fs/view_model/view_frame.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/unicode.hpp"
#include "uiutils/icons.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/imgui_ext/widgets.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using ui::DisabledReason;

constexpr ui::Shortcut f12_keys[] = {ui::Shortcut{0, 0, 0, 0, 0, ui::Key::F12}};

// Creates the state on first use. PasteNodes has only a const app when it checks availability, so
// it looks the state up instead and must allow for null.
DeveloperState& developer_state(RenderContext& app) { return app.state.get_or_create<DeveloperState>(); }

// has_snapshot is tested first because the collection is dereferenced right after it.
bool slot_loaded(const RenderContext& app, uint16_t slot) {
  return app.has_snapshot() && app.session.snapshots->find(slot) != nullptr;
}

// Flips the flag that the other commands test. It leaves DeveloperState alone, so a copied node
// survives switching the mode off and on, and a window already open goes on being drawn.
class ToggleDeveloperMode final : public AppCommand {
 public:
  ToggleDeveloperMode()
      : AppCommand("toggle_developer_mode", "cmd-toggle-developer-label", "cmd-toggle-developer-desc",
                   ui::icons::developer, f12_keys) {}
  std::optional<bool> checked(const RenderContext& app) const override { return app.developer_mode; }
  bool run(RenderContext& app, ui::UiContext&) override {
    app.developer_mode = !app.developer_mode;
    app.repaint->request_repaint();
    return true;
  }
};

class EditSnapshotProperties final : public AppCommand {
 public:
  EditSnapshotProperties()
      : AppCommand("edit_snapshot_properties", "toolbar-edit-snapshot-props", "toolbar-edit-snapshot-props-hover",
                   std::nullopt) {}
  std::optional<DisabledReason> disabled_reason(const RenderContext& app) const override {
    // Outside developer mode the command is hidden; inside it, a missing snapshot leaves the
    // command visible with a reason.
    if (!app.developer_mode) return hidden();
    if (app.has_snapshot()) return std::nullopt;
    return because("common-no-snapshot-loaded");
  }
  bool run(RenderContext& app, ui::UiContext&) override {
    const std::optional<SnapshotHandle> handle = app.session.current_snapshot();
    if (!handle) return false;
    // The window opens with the root path once the snapshot can be read:
    // while a writer holds it, on a later frame.
    run_or_retry(app, [handle = *handle](RenderContext& ctx, bool) {
      InterfaceRead read = attempt_interface_read(handle);
      if (read.missed()) return false;
      // The lock was not missed but there is nothing to read, so the attempt ends without opening
      // the window.
      if (!read) return true;
      DeveloperState& state = developer_state(ctx);
      state.root_path_text = unicode::to_lossy(read->root_path());
      state.properties_open = true;
      return true;
    });
    return true;
  }
};

// The node commands: hidden outside developer mode.
class DeveloperNodeCommand : public FixedNodeCommand {
 public:
  using FixedNodeCommand::FixedNodeCommand;
  // Final, so that no derived command can skip the mode test; their own conditions belong in
  // availability, which is asked only once the mode is on.
  std::optional<DisabledReason> disabled_reason(const NodeCommandContext& c) const final {
    if (!c.app.developer_mode) return hidden();
    return availability(c);
  }

 protected:
  virtual std::optional<DisabledReason> availability(const NodeCommandContext&) const { return std::nullopt; }
};

// Puts the text of the node's whole subtree on the clipboard. A node that cannot be read is passed
// over quietly, and run still returns true.
class CopyAsText final : public DeveloperNodeCommand {
 public:
  CopyAsText() : DeveloperNodeCommand("copy_as_text", "cmd-copy-as-text-label", "cmd-copy-as-text-desc", std::nullopt) {}
  bool run(NodeCommandContext& c, ui::UiContext&) override {
    if (c.node == empty_node_key || !slot_loaded(c.app, c.node.source)) return true;
    const Snapshot* snapshot = c.view.snapshot(c.node.source);
    // The id indexes the snapshot in the view, so it must lie below that snapshot's node count.
    if (snapshot == nullptr || c.node.node >= snapshot->node_count()) return true;
    const std::string text = snapshot->subtree_text(c.node.node);
    ImGui::SetClipboardText(text.c_str());
    return true;
  }
};

// Remembers only the key, not the nodes. The subtree is exported when it is pasted, so changes
// made to it between copy and paste are included.
class CopyNode final : public DeveloperNodeCommand {
 public:
  CopyNode() : DeveloperNodeCommand("copy_node", "cmd-copy-node-label", "cmd-copy-node-desc", std::nullopt) {}
  std::optional<DisabledReason> availability(const NodeCommandContext& c) const override {
    if (c.node.node == kRootId) return because("common-cannot-copy-root");
    return std::nullopt;
  }
  bool run(NodeCommandContext& c, ui::UiContext&) override {
    developer_state(c.app).copied_node = c.node;
    return true;
  }
};

class PasteNodes final : public DeveloperNodeCommand {
 public:
  PasteNodes() : DeveloperNodeCommand("paste_nodes", "cmd-paste-nodes-label", "cmd-paste-nodes-desc", std::nullopt) {}
  std::optional<DisabledReason> availability(const NodeCommandContext& c) const override {
    // The order of these tests matters: the copied key must be known to exist before its source is
    // read, and the first failing test sets the message. If a node was copied from slot 2 and that
    // slot is then unloaded, the user gets the source-gone reason, not the one for the target.
    const DeveloperState* state = c.app.state.get<DeveloperState>();
    if (state == nullptr || !state->copied_node) return because("common-nothing-copied");
    if (!c.app.session.current_source()) return because("common-no-snapshot-loaded");
    if (!slot_loaded(c.app, state->copied_node->source)) return because("common-source-snapshot-gone");
    if (!slot_loaded(c.app, c.node.source)) return because("common-target-snapshot-gone");
    if (c.node == empty_node_key || c.view.snapshot(c.node.source) == nullptr) return because("common-no-paste-target");
    return std::nullopt;
  }
  bool run(NodeCommandContext& c, ui::UiContext&) override {
    record_paste(c);
    return true;
  }
};

class RemoveNode final : public DeveloperNodeCommand {
 public:
  RemoveNode() : DeveloperNodeCommand("remove_node", "cmd-remove-node-label", "cmd-remove-node-desc", std::nullopt) {}
  std::optional<DisabledReason> availability(const NodeCommandContext& c) const override {
    if (c.node.node == kRootId) return because("common-cannot-remove-root");
    // An empty current source compares unequal to every slot, so having no current snapshot gives
    // this reason as well.
    if (c.app.session.current_source() != c.node.source) return because("common-only-primary-editable");
    return std::nullopt;
  }
  bool run(NodeCommandContext& c, ui::UiContext&) override {
    // Tested again here so that run does not depend on availability having been asked first.
    if (c.app.session.current_source() != c.node.source) return true;
    // Recorded with the primary snapshot and its epoch, read from the
    // frame's locked copy: applied only to that snapshot as it is now.
    const Snapshot* snapshot = c.view.snapshot(c.node.source);
    const std::optional<SnapshotHandle> handle = c.app.session.current_snapshot();
    if (snapshot == nullptr || !handle) return true;
    // There is room for one request: a second removal recorded before the first is taken up
    // replaces it.
    developer_state(c.app).remove_request = RemoveRequest{{handle->downgrade(), snapshot->epoch()}, c.node.node};
    c.app.rows_dirty = true;
    return true;
  }
};

// Running this only sets the target, which is what makes draw_rename_window appear; the rename
// itself starts from there.
class RenameNode final : public DeveloperNodeCommand {
 public:
  RenameNode() : DeveloperNodeCommand("rename_node", "cmd-rename-node-label", "cmd-rename-node-desc", std::nullopt) {}
  std::optional<DisabledReason> availability(const NodeCommandContext& c) const override {
    if (c.node.node == kRootId) return because("common-cannot-rename-root");
    if (c.app.session.current_source() != c.node.source) return because("common-only-primary-editable");
    return std::nullopt;
  }
  bool run(NodeCommandContext& c, ui::UiContext&) override {
    DeveloperState& state = developer_state(c.app);
    state.rename_target = c.node;
    // Cleared first, so that a name left from an earlier target cannot show when the new one has
    // no readable name.
    state.rename_text.clear();
    const Snapshot* snapshot = c.node == empty_node_key ? nullptr : c.view.snapshot(c.node.source);
    if (snapshot != nullptr && c.node.node < snapshot->node_count())
      state.rename_text = std::string(snapshot->node_name_bytes(c.node.node));
    return true;
  }
};

// A window button, described for accessibility.
bool button(ui::UiContext& ui, const char* message) {
  const std::string label = l10n::tr(message);
  const bool clicked = ImGui::Button(label.c_str());
  // ImGui reports the rectangle of the last item, so this must directly follow the button, with no
  // other widget between.
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  ui.a11y().describe(ui::widget_id(label), ui::Role::Button, label, ui::Rect{min.x, min.y, max.x, max.y},
                     ui::WidgetState{ImGui::IsItemHovered(), false, true, false});
  return clicked;
}

// The current window, described for accessibility under its title.
void describe_window(ui::UiContext& ui, const std::string& title) {
  // Reads the current ImGui window, so it must be called inside the window's content. The
  // rectangle is given by corners: position 100, 50 and size 320, 120 give 100, 50, 420, 170.
  const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  ui.a11y().describe(ui::widget_id(title), ui::Role::Window, title,
                     ui::Rect{pos.x, pos.y, pos.x + size.x, pos.y + size.y}, ui::WidgetState{});
}

}  // namespace

std::vector<std::unique_ptr<ui::Command>> developer_commands() {
  std::vector<std::unique_ptr<ui::Command>> list;
  list.push_back(std::make_unique<ToggleDeveloperMode>());
  list.push_back(std::make_unique<EditSnapshotProperties>());
  return list;
}

// CopyAsText must stay first: register_module takes the front element off and registers it on its
// own.
std::vector<std::unique_ptr<ui::NodeCommand>> developer_node_commands() {
  std::vector<std::unique_ptr<ui::NodeCommand>> list;
  list.push_back(std::make_unique<CopyAsText>());
  list.push_back(std::make_unique<CopyNode>());
  list.push_back(std::make_unique<PasteNodes>());
  list.push_back(std::make_unique<RemoveNode>());
  list.push_back(std::make_unique<RenameNode>());
  return list;
}

void DeveloperModule::register_module(AppBuilder& builder) {
  for (auto& command : developer_commands()) builder.add_command(std::move(command));
  auto node_commands = developer_node_commands();
  std::vector<std::unique_ptr<ui::NodeCommand>> first;
  // Moving the front out leaves a null pointer in the list, which is erased below before the rest
  // is handed over.
  first.push_back(std::move(node_commands.front()));
  builder.add_node_commands(std::move(first));
  node_commands.erase(node_commands.begin());
  builder.add_node_commands(std::move(node_commands));
  builder.add_window([](RenderContext& app, ui::UiContext&) { developer_edit_hook(app); });
  builder.add_named_window("dev_rename", [](RenderContext& app, ui::UiContext& ui, const ui::CommandRegistry&) {
    draw_rename_window(app, ui);
  });
  builder.add_named_window("dev_snapshot_properties",
                           [](RenderContext& app, ui::UiContext& ui, const ui::CommandRegistry&) {
                             draw_snapshot_properties_window(app, ui);
                           });
}

// Turns the remembered key into a pending paste: it looks up both slots, exports the subtree from
// the view and picks the folder to paste into. Whenever something is missing it returns without
// recording, and an earlier pending paste stays as it was. The copied key is kept, so the same
// node can be pasted again.
void record_paste(NodeCommandContext& c) {
  RenderContext& app = c.app;
  DeveloperState* state = app.state.get<DeveloperState>();
  if (state == nullptr || !state->copied_node || !app.session.current_source()) return;
  const SnapshotCollection::Entry* source = app.session.snapshots->find(state->copied_node->source);
  const SnapshotCollection::Entry* target = app.session.snapshots->find(c.node.source);
  if (source == nullptr || target == nullptr) return;
  const Snapshot* from = c.view.snapshot(state->copied_node->source);
  const Snapshot* into = c.view.snapshot(c.node.source);
  // The key may be older than the tree now in the view: a copied id of 900 in a snapshot of 500
  // nodes is refused here, before it is used as an index.
  if (from == nullptr || into == nullptr || state->copied_node->node >= from->node_count() ||
      c.node.node >= into->node_count())
    return;
  // The same-pool export is used only when both slots hold the same snapshot; between different
  // snapshots the general export is needed.
  TransferableSubtree nodes = source->handle.same_as(target->handle)
                                  ? from->export_subtree_same_pool(state->copied_node->node)
                                  : from->export_subtree(state->copied_node->node);
  if (std::holds_alternative<TransferableSubtree::Nothing>(nodes.form)) return;
  // Pasting onto a file means pasting beside it: for file 42 with parent 7 the folder is 7, while
  // for a folder 42 it is 42 itself.
  const NodeId folder = (into->flags(c.node.node) & flag::FOLDER) ? c.node.node : into->node(c.node.node).parent;
  state->pending_paste = PendingPaste{std::move(nodes), c.node.source, folder};
  app.rows_dirty = true;
}

// The window exists as long as rename_target is set. OK sets a flag that outlasts the frame, so a
// rename that finds the snapshot busy is tried again without another click, using the text as it
// stands in the field by then.
void draw_rename_window(RenderContext& app, ui::UiContext& ui) {
  DeveloperState& state = developer_state(app);
  if (!state.rename_target) return;
  bool open = true;
  bool close = false;
  ui::FloatingWindowOptions options;
  options.width = 320;
  options.x = ImGui::GetMainViewport()->GetCenter().x;
  options.y = ImGui::GetMainViewport()->GetCenter().y;
  options.pivot_x = options.pivot_y = 0.5f;
  const std::string title = l10n::tr("app-rename-window-title");
  // ImGui takes the window's identity from the part starting at ###, so it stays the same when the
  // translated title changes.
  ui::floating_window(ui, title + "###dev_rename", &open, options, [&] {
    describe_window(ui, title);
    ui::TextFieldOptions field;
    const std::string hint = l10n::tr("app-rename-name-hint");
    field.hint = hint;
    ui::text_field(ui, "dev_rename_text", state.rename_text, field);
    ImGui::Dummy(ImVec2(0, 4));
    if (button(ui, "app-btn-ok")) state.rename_confirmed = true;
    if (state.rename_confirmed) {
      const NodeKey target = *state.rename_target;
      const std::optional<uint16_t> primary = app.session.current_source();
      // An empty name, or a target that is no longer in the primary snapshot, closes the window
      // without renaming.
      if (primary && target.source == *primary && !state.rename_text.empty()) {
        // The name exactly as typed; while the snapshot is busy the window
        // stays open and the OK is tried again on the next frames.
        auto job = make_snapshot_edit_job(app, *primary, RenameEdit{state.rename_text, target.node});
        if (!job) {
          // A timed repaint brings the next attempt even if the user does nothing. The return
          // leaves only the lambda, and since close is still false the state below is kept.
          app.repaint->request_repaint_after(50ms);
          return;
        }
        start_snapshot_edit_job(app, std::move(*job));
      }
      close = true;
    }
    ImGui::SameLine();
    if (button(ui, "app-btn-cancel")) close = true;
  });
  // All three fields are reset together. A confirmation left set would rename the next target as
  // soon as its window opened, before the user had pressed OK.
  if (close || !open) {
    state.rename_target.reset();
    state.rename_text.clear();
    state.rename_confirmed = false;
  }
}

// Works like the rename window, but with an explicit open flag, and Apply leaves a request in the
// state instead of starting a job.
void draw_snapshot_properties_window(RenderContext& app, ui::UiContext& ui) {
  DeveloperState& state = developer_state(app);
  if (!state.properties_open) return;
  bool open = true;
  bool close = false;
  ui::FloatingWindowOptions options;
  options.width = 400;
  options.x = ImGui::GetMainViewport()->GetCenter().x;
  options.y = ImGui::GetMainViewport()->GetCenter().y;
  options.pivot_x = options.pivot_y = 0.5f;
  const std::string title = l10n::tr("app-snapshot-props-title");
  ui::floating_window(ui, title + "###dev_snapshot_properties", &open, options, [&] {
    describe_window(ui, title);
    ImGui::TextUnformatted(l10n::tr("dev-snapshot-root-label").c_str());
    ui::TextFieldOptions field;
    const std::string hint = l10n::tr("app-dev-root-path-hint");
    field.hint = hint;
    ui::text_field(ui, "dev_root_path_text", state.root_path_text, field);
    ImGui::Dummy(ImVec2(0, 8));
    if (button(ui, "app-btn-apply")) state.root_path_confirmed = true;
    if (state.root_path_confirmed) {
      // White space around the path is dropped, so a field holding only spaces counts as empty and
      // Apply then just closes the window.
      const std::string path(unicode::trim_white_space(state.root_path_text));
      if (!path.empty()) {
        // Recorded with the primary snapshot as it is now; while it is busy
        // the window stays open and the Apply is tried again on the next
        // frames.
        const std::optional<PrimaryTarget> target = primary_target(app);
        // No target while a snapshot is current means it is busy, so wait. Without a current
        // snapshot there is nothing to wait for, and the window closes with no request made.
        if (!target && app.session.current_snapshot()) {
          app.repaint->request_repaint_after(50ms);
          return;
        }
        if (target) {
          developer_state(app).requested_root_path = RootPathRequest{*target, path};
          ui.request_repaint();
        }
      }
      close = true;
    }
    ImGui::SameLine();
    if (button(ui, "app-btn-cancel")) close = true;
  });
  // Clearing the confirmation matters most here: left set, it would apply the freshly filled path
  // the next time the window opens.
  if (close || !open) {
    state.properties_open = false;
    state.root_path_text.clear();
    state.root_path_confirmed = false;
  }
}

}  // namespace qv
