#pragma once
// The keyboard and focus rules of the tree table, over plain data: which
// row is focused after a frame's automatic choices and repair, how the
// navigation keys, ArrowLeft/ArrowRight, Space and Command+A move the focus,
// expand rows and turn into selection requests. The toolkit layer reads
// the frame's presses into TableKeys, runs these steps and then consumes
// exactly the presses they report as taken, so that no later handler sees
// them (and presses not taken stay available).

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "app_fs/app/repaint_requester.hpp"
#include "app_fs/selection/selection_marks.hpp"
#include "app_fs/selection/selection_request.hpp"
#include "app_fs/tree_table/flat_row.hpp"
#include "app_fs/tree_table/focus_lookup.hpp"
#include "app_fs/tree_table/tree_row_source.hpp"
#include "app_fs/tree_table/tree_table_state.hpp"

namespace qv {

// The modifiers held. `command` is Ctrl on Linux; `mac_cmd` is only ever
// set on a Mac.
struct KeyModifiers {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool mac_cmd = false;
  bool command = false;
};

// This frame's presses as the table reads them.
struct TableKeys {
  bool home = false;
  bool end = false;
  bool page_up = false;
  bool page_down = false;
  bool arrow_up = false;
  bool arrow_down = false;
  bool arrow_left = false;
  bool arrow_right = false;
  uint32_t space = 0;      // presses of Space with the modifiers held now
  bool a = false;          // some press of A, whatever the modifiers
  uint32_t command_a = 0;  // presses of A made with exactly the command modifier
  KeyModifiers held;
};

// The presses the table took this frame (bits).
namespace taken {
inline constexpr uint32_t kHome = 1u << 0;
inline constexpr uint32_t kEnd = 1u << 1;
inline constexpr uint32_t kPageUp = 1u << 2;
inline constexpr uint32_t kPageDown = 1u << 3;
inline constexpr uint32_t kArrowUp = 1u << 4;
inline constexpr uint32_t kArrowDown = 1u << 5;
inline constexpr uint32_t kArrowLeft = 1u << 6;
inline constexpr uint32_t kArrowRight = 1u << 7;
inline constexpr uint32_t kSpace = 1u << 8;
inline constexpr uint32_t kCommandA = 1u << 9;
}  // namespace taken

// The frame's situation as the keyboard steps need it.
struct TableFrameInput {
  bool keyboard = false;            // the selection's keyboard flag (palette closed)
  bool additive = false;            // checkbox selection
  bool table_has_focus = false;     // the table holds the toolkit's keyboard focus
  bool nobody_has_focus = false;    // no widget holds it
  bool take_focus_when_free = false;
  float visible_height = 0;         // height of the visible part of the row area
  float pitch = 1;                  // row height + row spacing
  // Asked for a frame when a focus lookup ends (settle_focus).
  std::shared_ptr<RepaintRequester> repaint;
  // A focused key that is no row gives way to the first row instead of to
  // its nearest listed ancestor (a flat list, where ancestors are no guide).
  bool focus_falls_to_first_row = false;
  // ArrowLeft and ArrowRight fold and unfold rows (arrow_keys); off in a
  // flat list, whose rows have no children or parents among the rows.
  bool fold_keys = true;
};

struct TableFrameOutcome {
  uint32_t taken = 0;           // presses to consume
  bool request_focus = false;   // the table asks for the keyboard focus
  bool repaint = false;
  bool keys_handled = false;
};

// The NodeKeys of all rows in order, rows without a node left out: the
// view's own list for NodeKey rows, else the keys node_key_of() gives.
inline std::shared_ptr<const std::vector<NodeKey>> row_node_keys(const FlatRows<NodeKey>& rows) { return rows.keys; }
template <class Key>
std::shared_ptr<const std::vector<NodeKey>> row_node_keys(const FlatRows<Key>& rows) {
  auto out = std::make_shared<std::vector<NodeKey>>();
  for (const Key& key : *rows.keys)
    if (auto node = node_key_of(key)) out->push_back(*node);
  return out;
}

// Steps 5 to 7 of a frame: a table holding the keyboard focus, or one that
// takes it when free, focuses its first row when none is focused; a focused
// key that is no longer a row moves to its nearest ancestor that is one
// (unless `in.focus_falls_to_first_row`), else to the first row (none
// without rows). Rows of more than
// kFocusScanRows are not searched here: the state's FocusLookup searches
// them while the focused key stays, and a later frame (the lookup asks
// `in.repaint` for it) places the focus. True when the table asks for the
// keyboard focus.
template <class Key, class Hash>
bool settle_focus(TreeTableState<Key, Hash>& state, const FlatRows<Key>& rows, const TreeRowSource<Key>& source,
                  const TableFrameInput& in) {
  bool request = false;
  if (in.table_has_focus && !state.focused && !rows.empty()) state.focus(rows.key(0), 0);
  if (in.take_focus_when_free && !state.focused && in.nobody_has_focus && !rows.empty()) {
    state.focus(rows.key(0), 0);
    request = true;
  }
  if (state.focused && !state.focus_index(rows)) {
    state.cached_focus_index.reset();
    const Key focused = *state.focused;
    auto chain = [&] {
      if (in.focus_falls_to_first_row) return std::vector<Key>{focused};
      return focus_chain(focused, [&](const Key& k) { return source.parent(k); });
    };
    std::optional<std::pair<Key, size_t>> found;
    if (rows.size() <= kFocusScanRows) {
      const std::vector<Key> keys = chain();
      if (auto at = first_chain_row<Key, Hash>(*rows.keys, std::span<const Key>(keys), 0, rows.size()))
        found = std::pair{keys[at->first], at->second};
    } else {
      if (!state.focus_lookup) state.focus_lookup = std::make_shared<FocusLookup<Key, Hash>>();
      auto answer = state.focus_lookup->find(rows.keys, focused, chain, in.repaint);
      if (!answer) return request;  // the focused key stays until the answer
      found = *answer;
    }
    if (found)
      state.focus(found->first, found->second);
    else if (!rows.empty())
      state.focus(rows.key(0), 0);
    else
      state.focused.reset();
  }
  return request;
}

// The navigation keys: Home/End (ArrowUp/ArrowDown with the Mac command
// key), PageUp/PageDown (ArrowUp/ArrowDown with Alt) by the whole rows that
// fit in the visible height less one (at least one), ArrowUp/ArrowDown by
// one; moving down places the row at the bottom, up at the top. True when
// one of them was pressed; nothing is taken without rows.
template <class Key, class Hash>
bool navigation_keys(TreeTableState<Key, Hash>& state, const FlatRows<Key>& rows, const TableKeys& keys,
                     const TableFrameInput& in, uint32_t& taken_keys) {
  if (rows.empty()) return false;
  if (keys.home) taken_keys |= taken::kHome;
  if (keys.end) taken_keys |= taken::kEnd;
  if (keys.page_up) taken_keys |= taken::kPageUp;
  if (keys.page_down) taken_keys |= taken::kPageDown;
  if (keys.arrow_down) taken_keys |= taken::kArrowDown;
  if (keys.arrow_up) taken_keys |= taken::kArrowUp;

  enum class Action { first, last, page_down, page_up, down, up };
  std::optional<Action> action;
  const KeyModifiers& m = keys.held;
  if (keys.home || (keys.arrow_up && m.mac_cmd))
    action = Action::first;
  else if (keys.end || (keys.arrow_down && m.mac_cmd))
    action = Action::last;
  else if (keys.page_down || (keys.arrow_down && m.alt))
    action = Action::page_down;
  else if (keys.page_up || (keys.arrow_up && m.alt))
    action = Action::page_up;
  else if (keys.arrow_down)
    action = Action::down;
  else if (keys.arrow_up)
    action = Action::up;
  if (!action) return false;

  size_t current = state.focus_index(rows).value_or(0);
  size_t last = rows.size() - 1;
  double page = std::max(std::floor(static_cast<double>(in.visible_height) / in.pitch), 1.0);
  uint64_t p = page >= 18446744073709551615.0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(page);
  uint64_t step = std::max<uint64_t>(p - 1, 1);

  size_t target = 0;
  uint8_t alignment = kScrollTop;
  switch (*action) {
    case Action::first: target = 0; break;
    case Action::last: target = last; alignment = kScrollBottom; break;
    case Action::page_down:
      target = step >= last - current ? last : current + step;
      alignment = kScrollBottom;
      break;
    case Action::page_up: target = step >= current ? 0 : current - step; break;
    case Action::down: target = std::min(last, current + 1); alignment = kScrollBottom; break;
    case Action::up: target = current == 0 ? 0 : current - 1; break;
  }
  if (*action == Action::first || *action == Action::last) {
    if (state.focused && rows.key(target) == *state.focused) return true;
  } else if (target == current) {
    return true;
  }
  state.focus(rows.key(target), target);
  state.request_scroll(alignment);
  return true;
}

// ArrowLeft collapses an expanded row with children, else moves to its
// parent; ArrowRight expands a collapsed row with children and steps into
// its first child. Both ask to scroll the focused row to the centre. Only
// ArrowLeft acts when both were pressed. A focused row is required.
// Returns whether the expansion changed.
template <class Key, class Hash>
bool arrow_keys(TreeTableState<Key, Hash>& state, const TreeRowSource<Key>& source, const TableKeys& keys,
                uint32_t& taken_keys) {
  if (keys.arrow_left) taken_keys |= taken::kArrowLeft;
  if (keys.arrow_right) taken_keys |= taken::kArrowRight;
  if (!state.focused) return false;
  const Key row = *state.focused;
  bool has = source.has_children(row);
  bool expanded = state.expansion(row, source.default_expanded(row)) == 1;
  bool changed = false;
  if (keys.arrow_left) {
    if (has && expanded)
      changed = state.set_expanded(row, 0);
    else if (auto parent = source.parent(row))
      state.focus(*parent);
    state.request_scroll(kScrollCentre);
  } else if (keys.arrow_right && has) {
    if (!expanded) changed = state.set_expanded(row, 1);
    std::vector<Key> children;
    source.append_children(row, children);
    if (!children.empty()) {
      state.focus(children.front());
      state.request_scroll(kScrollCentre);
    }
  }
  return changed;
}

// The request kind of a keyboard focus move or of Space; none when neither
// happened.
inline std::optional<SelectionRequestKind> key_request_kind(uint32_t space, bool moved, const KeyModifiers& held,
                                                            bool additive) {
  auto shifted = [&] {
    return held.command || additive ? SelectionRequestKind::AdditiveRange : SelectionRequestKind::Range;
  };
  if (space > 0) return held.shift ? shifted() : SelectionRequestKind::Toggle;
  if (!moved) return std::nullopt;
  if (held.shift) return shifted();
  return additive || (held.ctrl && !held.mac_cmd) ? SelectionRequestKind::Focus : SelectionRequestKind::Single;
}

// Steps 8 and 9 of a frame: the navigation and arrow keys while the
// keyboard is active, then the selection keys: a focus moved by keys or
// Space becomes a request for the focused row (when it has a checkbox
// state), Command+A a select-all (when some row has one). Fills `out`.
template <class Key, class Hash>
TableFrameOutcome table_keyboard(TreeTableState<Key, Hash>& state, const FlatRows<Key>& rows,
                                 const TreeRowSource<Key>& source, const TableKeys& keys, const TableFrameInput& in,
                                 const std::type_identity_t<std::function<uint8_t(const Key&)>>& check_state,
                                 TableSelectionOutput& out) {
  TableFrameOutcome outcome;
  std::optional<Key> before = state.focused;
  bool active = in.keyboard && (in.table_has_focus || (in.nobody_has_focus && in.take_focus_when_free));
  bool navigated = false;
  if (active) {
    navigated = navigation_keys(state, rows, keys, in, outcome.taken);
    if (in.fold_keys && state.focused && arrow_keys(state, source, keys, outcome.taken)) outcome.repaint = true;
  }
  // Only a key this frame counts: a focused table without input asks for
  // no frame (else the window never went idle while the table held focus).
  bool handled = navigated || outcome.taken != 0;
  outcome.keys_handled = handled;

  bool moved = handled && before != state.focused;
  bool requested = false;
  if (state.focused && in.keyboard && active) {
    uint32_t space = keys.space;
    if (space > 0) outcome.taken |= taken::kSpace;
    auto kind = key_request_kind(space, moved, keys.held, in.additive);
    if (kind && check_state(*state.focused) != kNoCheckbox) {
      out.requests.push_back(SelectionRequest{*kind, NodeKey::empty(), std::nullopt});
      requested = true;
      if constexpr (std::is_same_v<Key, NodeKey>) {
        out.requests.back().key = *state.focused;
        out.requests.back().fallback_anchor = before;
      } else {
        out.requests.back().key = node_key_of(*state.focused).value_or(NodeKey::empty());
        if (before) out.requests.back().fallback_anchor = node_key_of(*before);
      }
    }
  }
  bool select_all = false;
  if (active && keys.a) {
    bool any = false;
    for (const Key& key : *rows.keys)
      if (check_state(key) != kNoCheckbox) {
        any = true;
        break;
      }
    if (any) {
      if (keys.command_a > 0) outcome.taken |= taken::kCommandA;
      select_all = keys.command_a > 0;
    }
  }
  out.select_all = select_all;
  out.release_range = select_all || !keys.held.shift;
  if (select_all || requested) out.rows = row_node_keys(rows);
  if (handled || select_all || requested) {
    if (active && in.nobody_has_focus) outcome.request_focus = true;
    outcome.repaint = true;
  }
  return outcome;
}

}  // namespace qv
