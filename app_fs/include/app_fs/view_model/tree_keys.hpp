#pragma once
// The keyboard rules of the tree and list view that need no toolkit: what
// Enter does with the focused row, and type-ahead find (the typed text
// kept within bursts less than a second apart, the candidates in the
// tree's display order, the next match after the focus with wrap-around).
// TypeAheadSearch (type_ahead_search.hpp) runs the find over large trees
// off the interface thread.
//
// Any thread whose frame holds the read locks.

#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app_fs/tasks/task_record.hpp"  // MonotonicTime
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

// Hands the type-ahead candidates to `visit` in display order until it
// answers false (false then): below each root the rows the expansion map
// opens (a key absent from the map counts as collapsed), the roots left
// out. `rows`, when given, are the tree's cached rows of this frame and
// map (Tree mode), read in place: they give the same sequence, except
// below a root the map collapses, whose rows are walked all the same
// (type_ahead_walks). Without rows every root is walked: view_children
// of each expanded row, growing with the snapshot. `visit` is given the
// candidate's row in `rows`, kNoRow for a walked one.
inline constexpr size_t kNoRow = std::numeric_limits<size_t>::max();
bool visit_type_ahead_candidates(const ViewFrame& frame, const FlatRows<NodeKey>* rows,
                                 const TreeState::ExpandedMap& expanded,
                                 const std::function<bool(NodeKey, size_t row)>& visit);
// Whether visit_type_ahead_candidates walks some root over these rows.
bool type_ahead_walks(const ViewFrame& frame, const FlatRows<NodeKey>* rows, const TreeState::ExpandedMap& expanded);

// Type-ahead find in one pass over the candidates: the first whose name,
// lower-cased, starts with the lower-cased buffer (a byte prefix) after
// the focused candidate, else, wrapping round, the first from the start
// up to and including the focused one; the first of all when the focus is
// no candidate. A name is read only where it can change the answer.
class TypeAheadMatch {
 public:
  TypeAheadMatch(std::string_view buffer, std::optional<NodeKey> focused);
  // Takes the next candidate (with its row, or kNoRow); false once the
  // answer cannot change.
  bool take(const ViewFrame& frame, NodeKey key, size_t row = kNoRow);
  struct Match {
    NodeKey key;
    size_t row = kNoRow;
  };
  std::optional<Match> match() const { return after_ ? after_ : before_; }
  // Names compared so far.
  size_t names_read() const { return names_read_; }

 private:
  bool matches(const ViewFrame& frame, NodeKey key);

  std::string prefix_;
  std::optional<NodeKey> focused_;
  bool past_focus_ = false;
  std::optional<Match> before_;  // first match up to and including the focus
  std::optional<Match> after_;   // first match after it
  size_t names_read_ = 0;
};

}  // namespace qv
