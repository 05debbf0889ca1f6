/*
 * Offers content work as commands, node commands and a toolbar button, and calls the content
 * scheduler from a frame hook. Throughout, an empty disabled_reason means the command is
 * available. Hash requests and hash rules are not carried out here: they are left in app.state and
 * a repaint is requested. When a writer holds the snapshot a command needs, a lambda finishes the
 * job on a later frame, returning false to be called again and true to stop. The app-wide hash
 * command ends in the node command, so both leave the same request.
 */
#include "fsviews/content_module.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>

#include "app_command.hpp"
#include "app_fs/content_work/content_scheduler.hpp"
#include "app_fs/content_work/content_starters.hpp"
#include "app_fs/jobs/interface_read.hpp"
#include "app_fs/jobs/retried_step.hpp"
#include "app_fs/node_commands/node_command_targets.hpp"
#include "app_fs/view_model/view_frame.hpp"
#include "fsutils/path_key.hpp"
#include "fsviews/content_commands.hpp"
#include "panel_widgets.hpp"
#include "uiutils/icons.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/imgui_ext/viewport.hpp"

namespace qv {
namespace {

using ui::DisabledReason;

constexpr ui::Icon hash_icon{ui::icons::fingerprint.glyph, true};

// An empty rule answer means allowed and stays empty; otherwise its value is the message the
// reason is built from.
std::optional<DisabledReason> answer(ContentRuleAnswer rule) {
  if (!rule) return std::nullopt;
  return because(*rule);
}

// The collection pointer may be null, so it is tested before the lookup; no collection counts as
// not loaded.
bool is_loaded(const RenderContext& app, uint16_t slot) {
  return app.session.snapshots && app.session.snapshots->find(slot) != nullptr;
}

// The member row focused in the duplicates view, if any.
std::optional<NodeKey> focused_member(const RenderContext& app) {
  if (!app.duplicates_table.focused) return std::nullopt;
  return node_key_of(*app.duplicates_table.focused);
}

// The first selected node in the marks' order.
std::optional<NodeKey> first_marked(const RenderContext& app) {
  for (const auto& [key, mark] : app.selection.marks->marks())
    if (mark == kMarkIncluded) return key;
  return std::nullopt;
}

// Marks take precedence over the focus. With included marks in slots 1 and 2 and only slot 2
// loaded, the command is available; with neither loaded it is hidden, even if the focused node is
// in a loaded slot. The focus counts only when nothing is marked as included.
std::optional<DisabledReason> hash_content_reason(const RenderContext& app) {
  bool marked = false;
  for (const auto& [key, mark] : app.selection.marks->marks()) {
    if (mark != kMarkIncluded) continue;
    marked = true;
    if (is_loaded(app, key.source)) return std::nullopt;
  }
  if (marked) return hidden();
  const std::optional<NodeKey> focus =
      app.view_mode == ViewMode::DuplicateFinder ? focused_member(app) : app.tree_focus;
  if (!focus) return because("common-no-item-selected");
  return is_loaded(app, focus->source) ? std::nullopt : hidden();
}

// Rule K: offered only when the snapshot the commands act on was acquired
// by scanning.
std::optional<DisabledReason> keep_updated_reason(const RenderContext& app) {
  // This test comes first because the lookup below dereferences the snapshot collection without a
  // check of its own.
  if (!app.session.has_snapshot()) return hidden();
  const std::optional<uint16_t> slot = app.session.current_source();
  if (!slot) return hidden();
  const SnapshotCollection::Entry* entry = app.session.snapshots->find(*slot);
  return entry && entry->flag ? std::nullopt : hidden();
}

// Entries are matched with same_path, the same test toggle_kept_root uses, so the check mark and
// the toggle agree on whether a root is in the list.
bool is_kept(const RenderContext& app, std::string_view root) {
  return std::any_of(app.keep_content_updated.begin(), app.keep_content_updated.end(),
                     [&](const std::string& kept) { return same_path(kept, root); });
}

// The root path of the current snapshot when its read lock is free now.
std::optional<std::string> current_root_now(const RenderContext& app) {
  std::optional<SnapshotHandle> snapshot = app.session.current_snapshot();
  if (!snapshot) return std::nullopt;
  auto guard = snapshot->try_read();
  // Both layers must hold a value before the triple dereference below. Callers get the same empty
  // result for a busy snapshot as for none at all.
  if (!guard || !*guard) return std::nullopt;
  return (***guard).root_path();
}

class FindContentDuplicates final : public AppCommand {
 public:
  FindContentDuplicates() : AppCommand("find_content_duplicates", "content-find", "", std::nullopt) {}
  std::string description() const override { return {}; }
  std::optional<DisabledReason> disabled_reason(const RenderContext& app) const override {
    return answer(find_content_duplicates_disabled_reason(app));
  }
  bool run(RenderContext& app, ui::UiContext&) override {
    return start_content_duplicates(app, content_mode_find, std::nullopt);
  }
};

class IdentifyContents final : public AppCommand {
 public:
  IdentifyContents() : AppCommand("identify_contents", "classification-identify", "", std::nullopt) {}
  std::string description() const override { return {}; }
  std::optional<DisabledReason> disabled_reason(const RenderContext& app) const override {
    return answer(identify_contents_disabled_reason(app));
  }
  bool run(RenderContext& app, ui::UiContext& ui) override { return start_identify_contents(app, ui.now()); }
};

class ClassifyFiles final : public AppCommand {
 public:
  ClassifyFiles() : AppCommand("classify_files", "classification-start", "", std::nullopt) {}
  std::string description() const override { return {}; }
  std::optional<DisabledReason> disabled_reason(const RenderContext& app) const override {
    return answer(classify_files_disabled_reason(app));
  }
  bool run(RenderContext& app, ui::UiContext& ui) override { return start_classify_files(app, ui.now()); }
};

// The node form of the hash command. One loaded target is enough to offer it, and run then passes
// on the whole target list, including targets in slots that are not loaded.
class HashContentNode final : public FixedNodeCommand {
 public:
  HashContentNode() : FixedNodeCommand("hash_content", "content-hash", "", hash_icon) {}
  std::string description() const override { return {}; }
  std::optional<DisabledReason> disabled_reason(const NodeCommandContext& c) const override {
    for (NodeKey t : node_command_targets(c.app.selection, c.view.lookup(), c.node))
      if (is_loaded(c.app, t.source)) return std::nullopt;
    return hidden();
  }
  bool run(NodeCommandContext& c, ui::UiContext&) override {
    if (disabled_reason(c)) return false;
    // Assignment replaces a request that has not been taken up yet, so the latest one counts.
    c.app.state.get_or_create<ContentViewState>().pending_hash_request =
        node_command_targets(c.app.selection, c.view.lookup(), c.node);
    c.app.repaint->request_repaint();
    return true;
  }
};

// Picks one node, the first included mark or else the focus, and wraps it in a NodeCommandContext
// for HashContentNode. That command works out the full target list itself, so the node chosen here
// serves as its starting point.
class HashContent final : public AppCommand {
 public:
  HashContent() : AppCommand("hash_content", "content-hash", "", hash_icon) {}
  std::string description() const override { return {}; }
  std::optional<DisabledReason> disabled_reason(const RenderContext& app) const override {
    return hash_content_reason(app);
  }
  bool run(RenderContext& app, ui::UiContext& ui) override {
    std::optional<NodeKey> target = first_marked(app);
    if (!target) target = app.view_mode == ViewMode::DuplicateFinder ? focused_member(app) : app.tree_focus;
    if (!target || !app.session.snapshots) return false;
    std::shared_ptr<ViewFrame> frame = timed_shown_frame(app);
    if (!frame) {
      // With no source shown there is no lock to wait for, so the command fails at once.
      if (!shown_source(app)) return false;
      // A writer holds a shown snapshot: the request is made on a later
      // frame, for the same node.
      retry_on_later_frames(app, [node = *target](RenderContext& ctx, bool) {
        // Marks, focus and snapshots may have changed since the command was given, so the rule is
        // asked again and the request dropped if it no longer holds. The gui pointer is tested
        // because the lambda cannot keep the ui reference of the first call.
        if (hash_content_reason(ctx) || !ctx.session.snapshots || !ctx.gui) return true;
        std::shared_ptr<ViewFrame> later = timed_shown_frame(ctx);
        // Still no frame: try again while a source is shown, and give up once none is.
        if (!later) return !shown_source(ctx);
        NodeCommandContext context{ctx, *later, node};
        HashContentNode().run(context, *ctx.gui);
        return true;
      });
      return true;
    }
    NodeCommandContext context{app, *frame, *target};
    return HashContentNode().run(context, ui);
  }
};

class KeepContentUpdated final : public AppCommand {
 public:
  KeepContentUpdated() : AppCommand("keep_content_updated", "content-keep-updated", "", std::nullopt) {}
  std::string description() const override { return {}; }
  std::optional<DisabledReason> disabled_reason(const RenderContext& app) const override {
    return keep_updated_reason(app);
  }
  // Gives no state at all, rather than unchecked, when the root cannot be read without waiting.
  std::optional<bool> checked(const RenderContext& app) const override {
    std::optional<std::string> root = current_root_now(app);
    if (!root) return std::nullopt;
    return is_kept(app, *root);
  }
  bool run(RenderContext& app, ui::UiContext&) override {
    if (keep_updated_reason(app)) return false;
    std::optional<SnapshotHandle> snapshot = app.session.current_snapshot();
    if (!snapshot) return false;
    // The root is read with the interface's bounded read; while a writer
    // holds the snapshot, the toggle waits for a later frame.
    run_or_retry(app, [snapshot = *snapshot](RenderContext& ctx, bool) {
      std::optional<SnapshotHandle> now = ctx.session.current_snapshot();
      // If another snapshot has become current during the wait, the toggle is dropped, so it
      // cannot land on a root the user did not mean.
      if (!now || !now->same_as(snapshot) || keep_updated_reason(ctx)) return true;
      InterfaceRead read = attempt_interface_read(snapshot);
      if (read.missed()) return false;
      // The read did not miss its lock yet holds no snapshot, so waiting longer would not help.
      if (!read) return true;
      const std::string root = read->root_path();
      // The root was copied above so that the read lock can be given up before the list changes.
      read.guard.reset();
      toggle_kept_root(ctx, root);
      return true;
    });
    return true;
  }
};

// Works on the primary root path of the view, whichever node it is called on. The path is already
// in the view, so no lock or retry is needed here, unlike in KeepContentUpdated.
class KeepContentUpdatedNode final : public FixedNodeCommand {
 public:
  KeepContentUpdatedNode() : FixedNodeCommand("keep_content_updated", "content-keep-updated", "", std::nullopt) {}
  std::string description() const override { return {}; }
  std::optional<DisabledReason> disabled_reason(const NodeCommandContext& c) const override {
    return keep_updated_reason(c.app);
  }
  std::optional<bool> checked(const NodeCommandContext& c) const override {
    return is_kept(c.app, c.view.primary_root_path);
  }
  bool run(NodeCommandContext& c, ui::UiContext&) override {
    if (keep_updated_reason(c.app)) return false;
    toggle_kept_root(c.app, c.view.primary_root_path);
    return true;
  }
};

// One class serves the include, exclude and inherit commands; they differ in id, label and the
// stored rule. Running it reports false when no target could be queued.
class HashRuleCommand final : public FixedNodeCommand {
 public:
  HashRuleCommand(std::string_view id, std::string_view label, HashingRule rule)
      : FixedNodeCommand(id, label, "", std::nullopt), rule_(rule) {}
  std::string description() const override { return {}; }
  bool run(NodeCommandContext& c, ui::UiContext&) override { return set_hash_rule(c, rule_); }

 private:
  HashingRule rule_;
};

}  // namespace

std::vector<std::unique_ptr<ui::Command>> content_commands() {
  std::vector<std::unique_ptr<ui::Command>> out;
  out.push_back(std::make_unique<FindContentDuplicates>());
  out.push_back(std::make_unique<IdentifyContents>());
  out.push_back(std::make_unique<ClassifyFiles>());
  out.push_back(std::make_unique<HashContent>());
  out.push_back(std::make_unique<KeepContentUpdated>());
  return out;
}

// The ids hash_content and keep_content_updated also occur in content_commands; the two forms are
// registered through separate builder calls.
std::vector<std::unique_ptr<ui::NodeCommand>> content_node_commands() {
  std::vector<std::unique_ptr<ui::NodeCommand>> out;
  out.push_back(std::make_unique<HashContentNode>());
  out.push_back(std::make_unique<KeepContentUpdatedNode>());
  out.push_back(std::make_unique<HashRuleCommand>("hash_include", "content-rule-include", HashingRule::Include));
  out.push_back(std::make_unique<HashRuleCommand>("hash_exclude", "content-rule-exclude", HashingRule::Exclude));
  out.push_back(std::make_unique<HashRuleCommand>("hash_inherit", "content-rule-inherit", HashingRule::Inherit));
  return out;
}

// Queues one change for each usable target and returns whether there was one. Targets with an
// empty key, a slot no longer in the collection or no snapshot in the view are skipped, so three
// targets of which two are skipped still give true. Each change carries the epoch and mutation
// count seen in the view, which ties the node id to that state of the snapshot.
bool set_hash_rule(NodeCommandContext& c, HashingRule rule) {
  RenderContext& app = c.app;
  if (!app.session.has_snapshot()) return false;
  std::vector<HashRuleChange> changes;
  for (NodeKey target : node_command_targets(app.selection, c.view.lookup(), c.node)) {
    if (target == empty_node_key) continue;
    const SnapshotCollection::Entry* entry = app.session.snapshots->find(target.source);
    const Snapshot* snapshot = c.view.snapshot(target.source);
    if (entry == nullptr || snapshot == nullptr) continue;
    changes.push_back({entry->handle, snapshot->epoch(), snapshot->mutation_count(), target.node, rule});
  }
  if (changes.empty()) return false;
  std::vector<HashRuleChange>& queue = app.state.get_or_create<ContentSchedulerState>().hash_rule_queue;
  // Appended, not assigned: include followed by exclude on one node leaves both changes queued in
  // that order.
  std::move(changes.begin(), changes.end(), std::back_inserter(queue));
  app.repaint->request_repaint();
  return true;
}

// Removes the root if an entry names the same path, otherwise inserts it. upper_bound needs the
// list sorted by PathOrder, and inserting at its result keeps it so; code that adds entries
// elsewhere must keep that order too.
void toggle_kept_root(RenderContext& app, std::string_view root) {
  std::vector<std::string>& kept = app.keep_content_updated;
  auto it = std::find_if(kept.begin(), kept.end(), [&](const std::string& k) { return same_path(k, root); });
  if (it != kept.end()) {
    kept.erase(it);
  } else {
    kept.insert(std::upper_bound(kept.begin(), kept.end(), root, PathOrder{}), std::string(root));
  }
  app.repaint->request_repaint();
}

// Shared by the size and draw functions, so that space is reserved exactly when the button is
// drawn.
bool find_button_shown(const RenderContext& app) {
  return app.view_mode == ViewMode::DuplicateFinder && app.duplicate_strategy == DuplicateStrategy::Content;
}

ui::ItemSize content_find_button_size(RenderContext& app, ui::UiContext&) {
  if (!find_button_shown(app)) return {};
  const ImVec2 text = ImGui::CalcTextSize(l10n::tr("content-find").c_str());
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  // Padding counts on both sides: text of 80 by 14 with padding 4 by 3 gives 88 by 20.
  return {text.x + 2 * padding.x, text.y + 2 * padding.y};
}

void content_find_button(RenderContext& app, ui::UiContext& ui) {
  if (!find_button_shown(app)) return;
  const bool enabled = !find_content_duplicates_disabled_reason(app);
  // On a click the rule is asked afresh instead of relying on the value taken before drawing.
  if (recorded_button(ui, l10n::tr("content-find"), enabled) && !find_content_duplicates_disabled_reason(app))
    start_content_duplicates(app, content_mode_find, std::nullopt);
}

void ContentModule::register_module(AppBuilder& builder) {
  for (auto& command : content_commands()) builder.add_command(std::move(command));
  builder.add_node_commands(content_node_commands());
  builder.add_frame_hook([](RenderContext& app, ui::UiContext& ui, const ui::CommandRegistry&) {
    ContentScheduleFrame frame;
    frame.now = ui.now();
    frame.input_time = std::chrono::duration<double>(ui.now().time_since_epoch()).count();
    frame.close_requested = ui.viewport_state().close_requested;
    // The scheduler is told of a close request and decides its fate: it can hold the window open,
    // close it, or leave the matter alone. Its answer must be carried out here, in the same frame.
    switch (schedule_content_work(app, frame)) {
      case ContentCloseAction::cancel_close: ui.viewport().cancel_close(); break;
      case ContentCloseAction::close: ui.viewport().close(); break;
      case ContentCloseAction::none: break;
    }
  });
  builder.toolbar_extensions().first.push_back({content_find_button_size, content_find_button});
}

}  // namespace qv
