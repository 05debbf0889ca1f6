#pragma once
// What an item command acts on: the clicked node alone, or, when the
// clicked node carries an include mark of its own, the selection. A node
// that is selected only through a marked ancestor is the target alone: a
// command never widens to a folder the user did not point at. Three
// readings of the selection:
//
// - node_command_targets: the maximal subtrees that are selected with no
//   exclusion inside them (copy path, trash, copy to, move to);
// - collect_selected_nodes: the topmost selected nodes, not descended into
//   (reveal, expand and collapse, the copy and move job);
// - file_command_summary: four flags over node_command_targets, cached, for
//   the availability tests that run every frame.
//
// The snapshots are those the calling view shows, read-locked by the
// caller for the duration of the call (SourceNodeLookup). Target lists are
// ordered by slot, then node id, without repeats. Interface thread only.

#include <cstdint>
#include <optional>
#include <vector>

#include "app_fs/selection/node_lookup.hpp"
#include "app_fs/selection/selection_state.hpp"

namespace qv {

struct FileCommandSummary {
  bool no_targets = false;
  bool has_root = false;             // a target is the root of its snapshot
  bool any_inside_archive = false;   // a target lies inside an expanded archive
  bool any_outside_archive = false;  // a target does not (or cannot be resolved)
  bool operator==(const FileCommandSummary&) const = default;
};

enum class ArchivePlace : uint8_t { inside, not_inside, unresolved };

// Whether a strict ancestor of the node is an expanded archive. The node's
// own flags do not count: an archive file itself is not inside.
ArchivePlace node_inside_archive(const SourceNodeLookup& shown, NodeKey key);

// Whether a command on the clicked node acts on the selection: the node
// itself carries mark 1. A node inside a selected folder without a mark of
// its own, or an excluded one, does not.
bool clicked_is_selected(const SelectionMarks& marks, NodeKey clicked);

std::vector<NodeKey> collect_selected_nodes(const SelectionState& selection, const SourceNodeLookup& shown,
                                            NodeKey clicked);
std::vector<NodeKey> node_command_targets(const SelectionState& selection, const SourceNodeLookup& shown,
                                          NodeKey clicked);

// The cache of file_command_summary (a StateMap resource): one key (the
// selection revision, the data revision and per shown snapshot its slot,
// epoch, revision and node count) and the summary made for it.
struct FileCommandSummaryCache {
  struct Key {
    uint64_t selection_revision = 0;
    uint64_t data_revision = 0;
    std::vector<std::tuple<uint16_t, uint64_t, uint64_t, uint64_t>> sources;
    bool operator==(const Key&) const = default;
  };
  std::optional<Key> key;
  FileCommandSummary summary;
  uint64_t computed = 0;  // how often a summary was computed (for tests)
};

// The summary; with the clicked node selected, cached under the key above.
FileCommandSummary file_command_summary(const SelectionState& selection, uint64_t data_revision,
                                        std::span<const SourceSnapshot> shown, NodeKey clicked,
                                        FileCommandSummaryCache& cache);

}  // namespace qv
