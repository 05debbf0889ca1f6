#pragma once
// The content module's commands: find content duplicates, identify file
// contents, classify files, hash content and keep a root's hashes updated;
// the item commands hash content, keep updated and the three hashing
// rules; the toolbar's find button. ContentModule registers them.
//
// Availability has three answers: available (none), greyed with a reason,
// or left out of menus and the palette (DisabledReason::hidden).
// Interface thread only. "Hash content" waits at most 100 ms for a
// snapshot's read lock (a miss asks for a repaint after 16 ms); the
// keep-updated command only tries it.

#include <memory>
#include <string_view>
#include <vector>

#include "app_fs/node_commands/node_command_context.hpp"
#include "fstree/snapshot.hpp"
#include "uiutils/command.hpp"
#include "uiutils/widgets/compacting.hpp"

namespace qv {

// In registration order: find_content_duplicates, identify_contents,
// classify_files, hash_content, keep_content_updated.
std::vector<std::unique_ptr<ui::Command>> content_commands();
// In registration order: hash_content, keep_content_updated,
// hash_include, hash_exclude, hash_inherit.
std::vector<std::unique_ptr<ui::NodeCommand>> content_node_commands();

// Queues the rule for every target of the item command (the clicked node,
// or the selection when the clicked node is selected) that names a node of
// an open snapshot the frame holds, with that snapshot's stamps; the
// scheduler applies them once the locks are free. True when one was queued.
bool set_hash_rule(NodeCommandContext& context, HashingRule rule);

// Adds the root to the kept roots, or removes it when present (paths
// compared component by component; the list stays in path order).
void toggle_kept_root(RenderContext& app, std::string_view root);

// The toolbar's "Find content duplicates" button: drawn only in the
// duplicates view with the content strategy, enabled when the command is.
void content_find_button(RenderContext& app, ui::UiContext& ui);
// The button's size for the toolbar's layout; zero while it is not drawn.
ui::ItemSize content_find_button_size(RenderContext& app, ui::UiContext& ui);

}  // namespace qv
