#pragma once
// The keyboard rules of the tree and list view that need no toolkit: what
// Enter does with the focused row, and type-ahead find (the typed text
// kept within bursts less than a second apart, the candidates in the
// tree's display order, the next match after the focus with wrap-around).
//
// Interface thread; the frame holds the read locks.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app_fs/task_record.hpp"  // MonotonicTime
#include "app_fs/view_model/tree_rows.hpp"

namespace qv {

enum class EnterAction : uint8_t { OpenFolder, RevealInFileManager };

// Enter on the focused row: a folder opens (becomes the view root) in the
// list and search; anything else is shown in the file manager.
EnterAction enter_action(const ViewFrame& frame, NodeKey focused);

// The text type-ahead takes from one frame's typed characters: control
// characters (below 32, 127 to 159) and single spaces are left out.
std::string type_ahead_text(std::span<const char32_t> typed);

// Appends `typed` to the buffer, emptied first when more than a second
// passed since the last typing; the time becomes `now`.
void type_ahead_append(std::string& buffer, std::optional<MonotonicTime>& last, std::string_view typed,
                       MonotonicTime now);

// The candidates in display order: below each root the rows the expansion
// opens (a key absent from the map counts as collapsed). In Tree mode the
// cached rows give the same sequence (roots left out) and are used.
std::vector<NodeKey> type_ahead_candidates(const ViewFrame& frame, const TreeState& state);

// The first candidate after the focused one (from the start when the focus
// is not a candidate), wrapping round up to the focus itself, whose name
// lower-cased starts with the lower-cased buffer.
std::optional<NodeKey> type_ahead_find(const ViewFrame& frame, std::span<const NodeKey> candidates,
                                       std::optional<NodeKey> focused, std::string_view buffer);

}  // namespace qv
