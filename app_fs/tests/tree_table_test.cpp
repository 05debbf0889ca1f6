// The tree table's rules over plain row lists: flattening and default
// expansion, the navigation and arrow keys, focus repair, selection
// requests from keys and clicks, Command+A, highlights and the rows in view.

#include <gtest/gtest.h>

#include <absl/hash/hash.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "app_fs/tree_table/duplicates_row_key.hpp"
#include "app_fs/tree_table/flatten_rows.hpp"
#include "app_fs/tree_table/row_interaction.hpp"
#include "app_fs/tree_table/selection_panel_rows.hpp"
#include "app_fs/tree_table/table_keys.hpp"
#include "parent_table.hpp"

namespace qv {
namespace {

using State = TreeTableState<NodeKey, NodeKeyHash>;
// The second field stays 0, so keys from here are equal when their node ids are. Tests that need a
// different second field build the key by hand.
NodeKey k(NodeId id) { return {id, 0}; }

// A forest given as child lists; the snapshot root (node 0) starts
// expanded, everything else collapsed, as in the tree view.
class Forest final : public TreeRowSource<NodeKey> {
 public:
  // Having an entry here is what makes a node a parent. A leaf such as 3, 5 or 6 has none, while
  // an entry with an empty list would still count as having children.
  std::map<NodeId, std::vector<NodeId>> children;
  std::map<NodeId, NodeId> parents;
  // Replaces the child list of a parent and keeps both maps in step. The parent links are written
  // first because the list is moved away in the last statement.
  void add(NodeId parent, std::vector<NodeId> kids) {
    for (NodeId c : kids) parents[c] = parent;
    children[parent] = std::move(kids);
  }
  bool has_children(const NodeKey& key) const override { return children.contains(key.node); }
  void append_children(const NodeKey& key, std::vector<NodeKey>& out) const override {
    if (auto it = children.find(key.node); it != children.end())
      for (NodeId c : it->second) out.push_back(k(c));
  }
  // A node that was not added as a child, like node 0, has no parent. That ends the climb when
  // focus repair or ArrowLeft walks upwards.
  std::optional<NodeKey> parent(const NodeKey& key) const override {
    auto it = parents.find(key.node);
    if (it == parents.end()) return std::nullopt;
    return k(it->second);
  }
  // This answer counts only while the state holds no stored value for the key, which is why a
  // stored 0 can keep the root collapsed.
  uint8_t default_expanded(const NodeKey& key) const override { return key.node == 0 ? 1 : 0; }
};

// 0 ─ 1 ─ 3, 4 ─ 6 ; 0 ─ 2 ─ 5
Forest small_forest() {
  Forest f;
  f.add(0, {1, 2});
  f.add(1, {3, 4});
  f.add(4, {6});
  f.add(2, {5});
  return f;
}

std::vector<NodeId> ids(const FlatRows<NodeKey>& rows) {
  std::vector<NodeId> out;
  for (const NodeKey& key : *rows.keys) out.push_back(key.node);
  return out;
}

TEST(TreeTable, FlatteningFollowsExpansion) {
  Forest f = small_forest();
  State state;
  std::vector<NodeKey> tops{k(0)};
  FlatRows<NodeKey> rows = flatten_rows(std::span<const NodeKey>(tops), f, state);
  // Nothing is stored yet, so the root opens by default and shows 1 and 2, both of which stay
  // closed.
  EXPECT_EQ(ids(rows), (std::vector<NodeId>{0, 1, 2}));
  // After the key come the depth, whether the row has children and whether it is expanded. The
  // root is at depth 0 with children and open; row 1 is at depth 1 with children and closed.
  EXPECT_EQ(rows.row(0), (FlatRow<NodeKey>{k(0), 0, 1, 1}));
  EXPECT_EQ(rows.row(1), (FlatRow<NodeKey>{k(1), 1, 1, 0}));

  // Node 6 needs both of these: it lies under 4, which lies under 1, and one closed ancestor is
  // enough to hide it.
  state.set_expanded(k(1), 1);
  state.set_expanded(k(4), 1);
  rows = flatten_rows(std::span<const NodeKey>(tops), f, state);
  // The order is depth first, so the whole subtree of 1 comes before its sibling 2. Node 6 has
  // three ancestors, 4, 1 and 0, hence depth 3.
  EXPECT_EQ(ids(rows), (std::vector<NodeId>{0, 1, 3, 4, 6, 2}));
  EXPECT_EQ(rows.row(4).depth, 3u);

  // Collapsing the root stores 0 and keeps it collapsed; values stay for
  // rows no longer shown.
  state.set_expanded(k(0), 0);
  rows = flatten_rows(std::span<const NodeKey>(tops), f, state);
  EXPECT_EQ(ids(rows), (std::vector<NodeId>{0}));
  EXPECT_EQ(state.stored_expansion(k(4)), 1);
}

TEST(TreeTable, FlatModeReadsTheSharedKeyList) {
  auto list = std::make_shared<const std::vector<NodeKey>>(std::vector{k(5), k(3)});
  FlatRows<NodeKey> rows = FlatRows<NodeKey>::over_keys(list);
  // Compares the pointers, not the contents: the flat view has to hold the very list it was given
  // instead of a copy.
  EXPECT_EQ(rows.keys, list);
  EXPECT_EQ(rows.row(1), (FlatRow<NodeKey>{k(3), 0, 0, 0}));
}

TEST(TreeTable, ExpansionMapIsCopiedOnlyWhenShared) {
  State state;
  // The cached rows serve as a marker: a real change of expansion must drop them, since they were
  // flattened under the old values.
  state.cached_rows = std::make_shared<const FlatRows<NodeKey>>();
  // A raw pointer is taken on purpose. A copy of the shared pointer would be a second owner and
  // force the very copy that this step shows is not made.
  auto* before = state.expanded.get();
  EXPECT_TRUE(state.set_expanded(k(1), 1));
  EXPECT_EQ(state.expanded.get(), before);  // sole owner: changed in place
  EXPECT_FALSE(state.cached_rows);

  auto held = state.expanded;  // an earlier frame still holds it
  // The change above dropped the cache, so it is filled again to show that storing an equal value
  // leaves it alone.
  state.cached_rows = std::make_shared<const FlatRows<NodeKey>>();
  EXPECT_FALSE(state.set_expanded(k(1), 1));  // same value: nothing changes
  EXPECT_TRUE(state.cached_rows);
  EXPECT_TRUE(state.set_expanded(k(1), 0));
  EXPECT_NE(state.expanded, held);
  // The older holder still reads 1 while the state reads 0, so a frame that kept the map sees no
  // change under its hands.
  EXPECT_EQ(held->at(k(1)), 1);
  EXPECT_EQ(state.expanded->at(k(1)), 0);
}

// Ids start at 100 so that a row index cannot be mistaken for a node id: row 3 holds node 103.
// With n of 0 the list is empty but still present.
FlatRows<NodeKey> numbered_rows(size_t n) {
  std::vector<NodeKey> keys;
  for (size_t i = 0; i < n; ++i) keys.push_back(k(static_cast<NodeId>(100 + i)));
  return FlatRows<NodeKey>::over_keys(std::make_shared<const std::vector<NodeKey>>(std::move(keys)));
}

TEST(TreeTable, NavigationKeys) {
  struct Case {
    std::string name;
    size_t rows;
    std::optional<size_t> focus;
    float visible_height;  // pitch is 24
    TableKeys keys;
    bool pressed;
    std::optional<size_t> focus_after;
    uint8_t scroll_pending;
    uint8_t alignment;
  };
  // Builds a filled key set inside an expression, so each case can stay one entry of the table
  // below.
  auto keys = [](auto set) {
    TableKeys t;
    set(t);
    return t;
  };
  // A page is the number of whole visible rows less one: 240 / 24 gives 10 rows and a step of 9,
  // so 3 goes to 12 and 12 back to 3. From 15 the step would reach 24 and is held at 19. Heights
  // of 30 and 10 hold one and no whole row, yet the step stays at least 1.
  const std::vector<Case> cases = {
      {"PageDown from row 3 with 10 rows visible", 20, 3, 240, keys([](TableKeys& t) { t.page_down = true; }), true, 12,
       1, kScrollBottom},
      {"PageUp from row 12", 20, 12, 240, keys([](TableKeys& t) { t.page_up = true; }), true, 3, 1, kScrollTop},
      {"PageDown stops at the last row", 20, 15, 240, keys([](TableKeys& t) { t.page_down = true; }), true, 19, 1,
       kScrollBottom},
      {"an area under two rows pages by one", 20, 3, 30, keys([](TableKeys& t) { t.page_down = true; }), true, 4, 1,
       kScrollBottom},
      {"an area under one row pages by one", 20, 3, 10, keys([](TableKeys& t) { t.page_up = true; }), true, 2, 1,
       kScrollTop},
      {"Alt+ArrowDown pages down", 20, 3, 240, keys([](TableKeys& t) {
         // Alt turns the arrow into a page key, so the result equals plain PageDown from row 3,
         // not a move to row 4.
         t.arrow_down = true;
         t.held.alt = true;
       }),
       true, 12, 1, kScrollBottom},
      {"ArrowUp with the Mac command key goes to the first row", 20, 7, 240, keys([](TableKeys& t) {
         // The focus jumps from 7 to 0 instead of stepping to 6, and the scroll aligns to the top
         // as it does for Home.
         t.arrow_up = true;
         t.held.mac_cmd = true;
       }),
       true, 0, 1, kScrollTop},
      {"Home on row 0 changes nothing and asks no scroll", 20, 0, 240, keys([](TableKeys& t) { t.home = true; }),
       true, 0, 0, kScrollNone},
      {"End on a one-row table changes nothing", 1, 0, 240, keys([](TableKeys& t) { t.end = true; }), true, 0, 0,
       kScrollNone},
      {"End", 20, 2, 240, keys([](TableKeys& t) { t.end = true; }), true, 19, 1, kScrollBottom},
      {"ArrowDown on the last row", 20, 19, 240, keys([](TableKeys& t) { t.arrow_down = true; }), true, 19, 0,
       kScrollNone},
      {"ArrowDown without a focused row starts at row 0", 20, std::nullopt, 240,
       keys([](TableKeys& t) { t.arrow_down = true; }), true, 1, 1, kScrollBottom},
      {"Home comes before End", 20, 5, 240, keys([](TableKeys& t) {
         // With both keys down the focus lands on 0, not 19, so one frame makes one move.
         t.home = true;
         t.end = true;
       }),
       true, 0, 1, kScrollTop},
      {"no navigation key", 20, 5, 240, keys([](TableKeys& t) { t.space = 1; }), false, 5, 0, kScrollNone},
      {"no rows", 0, std::nullopt, 240, keys([](TableKeys& t) { t.arrow_down = true; }), false, std::nullopt, 0,
       kScrollNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlatRows<NodeKey> rows = numbered_rows(c.rows);
    State state;
    // Cases without a focus leave the state untouched; reading the optional there would be
    // undefined.
    if (c.focus) state.focus(rows.key(*c.focus));
    TableFrameInput in;
    in.visible_height = c.visible_height;
    in.pitch = 24;
    uint32_t taken_keys = 0;
    EXPECT_EQ(navigation_keys(state, rows, c.keys, in, taken_keys), c.pressed);
    // The case without rows has no key to compare with, so it checks for an empty focus instead of
    // asking the empty list for a row.
    if (c.focus_after)
      EXPECT_EQ(state.focused, rows.key(*c.focus_after));
    else
      EXPECT_FALSE(state.focused);
    EXPECT_EQ(state.scroll_pending, c.scroll_pending);
    EXPECT_EQ(state.scroll_alignment, c.alignment);
    // A pressed key is taken even when the focus cannot move, as with Home on row 0. An empty
    // table takes nothing.
    EXPECT_EQ(taken_keys != 0, c.rows > 0 && c.pressed);
  }
}

// One frame of the table's keyboard steps, with every row answering the
// given check state.
struct Frame {
  // The state lives across calls of run, so consecutive calls act as consecutive frames of one
  // table.
  Forest forest = small_forest();
  State state;
  std::vector<NodeKey> tops{k(0)};
  TableFrameInput in;
  // The same answer is given for each row. Tests set it to kNoCheckbox to get rows that cannot be
  // selected.
  uint8_t check = 2;
  TableSelectionOutput out;
  TableFrameOutcome outcome;
  FlatRows<NodeKey> rows;

  // The defaults let keys act: the keyboard is enabled and the table holds the focus. The 240 by
  // 24 geometry shows ten rows, more than the small forest has.
  Frame() {
    in.keyboard = true;
    in.table_has_focus = true;
    in.pitch = 24;
    in.visible_height = 240;
  }
  void run(TableKeys keys) {
    // Cleared for each frame, so a test sees only the requests made by its latest key press.
    out = {};
    // Rows are flattened again only after a change of expansion has dropped the cache. Replacing
    // tops or the forest does not drop it, so tests do that before their first run.
    if (!state.cached_rows)
      state.cached_rows =
          std::make_shared<const FlatRows<NodeKey>>(flatten_rows(std::span<const NodeKey>(tops), forest, state));
    // This list is fixed before the keys act. An expansion made by a key in this frame therefore
    // shows up in rows only after the next run.
    rows = *state.cached_rows;
    // Must come before the keyboard step, which moves from the focused row: the first frame has no
    // focus until this gives it one.
    settle_focus(state, rows, forest, in);
    outcome = table_keyboard(state, rows, forest, keys, in, [&](const NodeKey&) { return check; }, out);
  }
};

// Takes a pointer to a member so that a test can name the key it wants; all other keys stay at
// their defaults.
TableKeys press(bool TableKeys::*key, KeyModifiers held = {}) {
  TableKeys t;
  t.*key = true;
  t.held = held;
  return t;
}

TEST(TreeTable, ArrowKeysExpandStepInAndGoToTheParent) {
  Frame f;
  // Stored before the first run, so the root starts closed against its default of open.
  f.state.set_expanded(k(0), 0);
  f.run({});
  EXPECT_EQ(f.rows.size(), 1u);  // the collapsed root alone
  EXPECT_EQ(f.state.focused, k(0));

  // One press opens the root and steps to its first child together. Node 1 is not yet in this
  // frame's rows, which hold the root alone; the next run flattens again and finds it.
  f.run(press(&TableKeys::arrow_right));
  EXPECT_EQ(f.state.focused, k(1));
  EXPECT_EQ(f.state.scroll_alignment, kScrollCentre);
  EXPECT_TRUE(f.outcome.repaint);
  EXPECT_TRUE(f.outcome.taken & taken::kArrowRight);

  // Row 1 is closed, so ArrowLeft has nothing to collapse and goes to the parent. The three rows
  // seen here come from the expansion made one frame earlier.
  f.run(press(&TableKeys::arrow_left));
  EXPECT_EQ(f.state.focused, k(0));
  EXPECT_EQ(ids(f.rows), (std::vector<NodeId>{0, 1, 2}));

  f.run(press(&TableKeys::arrow_left));  // now collapses the root
  EXPECT_EQ(f.state.stored_expansion(k(0)), 0);
  EXPECT_EQ(f.state.focused, k(0));

  // Both arrows at once: only ArrowLeft acts.
  TableKeys both = press(&TableKeys::arrow_left);
  // The root is closed and has no parent, so ArrowLeft leaves everything as it is. Had ArrowRight
  // acted too, the root would be open and the focus on node 1.
  both.arrow_right = true;
  f.run(both);
  EXPECT_EQ(f.state.stored_expansion(k(0)), 0);
  EXPECT_EQ(f.state.focused, k(0));
}

TEST(TreeTable, ArrowLeftOnARootWithoutChildrenChangesNothing) {
  Frame f;
  // Node 0 is expanded by default even in an empty forest, so ArrowLeft has to look at whether
  // there are children and not at the expansion alone.
  f.forest = Forest{};
  f.run({});
  f.run(press(&TableKeys::arrow_left));
  EXPECT_EQ(f.state.focused, k(0));
  EXPECT_FALSE(f.state.stored_expansion(k(0)));
}

TEST(TreeTable, FocusOfAKeyThatIsNotARowIsRepaired) {
  // Top-level rows below the root: ArrowLeft focuses the parent (not a
  // row); the next frame moves on to the first row.
  Frame f;
  // The forest still names 0 as the parent of 2, although 0 is not among the rows. ArrowLeft
  // follows the forest, not the row list.
  f.tops = {k(1), k(2)};
  f.run({});
  f.state.focus(k(2));
  f.run(press(&TableKeys::arrow_left));
  EXPECT_EQ(f.state.focused, k(0));
  // Node 0 is no row and has no parent to climb to, so the first row, node 1, is the fallback.
  f.run({});
  EXPECT_EQ(f.state.focused, k(1));

  // Collapsing an ancestor of the focused row moves the focus to it.
  Frame g;
  g.state.set_expanded(k(1), 1);
  g.state.set_expanded(k(4), 1);
  g.run({});
  g.state.focus(k(6));
  // Leaves rows 0, 1 and 2. From 6 the climb passes 4, which is hidden as well, and stops at 1,
  // the nearest ancestor still shown.
  g.state.set_expanded(k(1), 0);
  g.run({});
  EXPECT_EQ(g.state.focused, k(1));

  // Without rows there is no focus.
  Frame h;
  h.tops = {};
  h.state.focus(k(4));
  h.run({});
  EXPECT_FALSE(h.state.focused);
}

// A row key that counts how often it is read (compared or hashed) on the
// thread that reads it: what a frame costs the interface thread.
struct CountedKey {
  NodeId id = 0;
  // One counter per thread: reads made by a lookup on another thread do not show up in the count
  // the test checks.
  static inline thread_local uint64_t reads = 0;
  friend bool operator==(const CountedKey& a, const CountedKey& b) {
    ++reads;
    return a.id == b.id;
  }
};
struct CountedKeyHash {
  size_t operator()(const CountedKey& k) const {
    // Hashing is counted along with comparing, so building or probing a hash table on the frame's
    // thread would show in the total too.
    ++CountedKey::reads;
    return absl::HashOf(k.id);
  }
};

class CountingRepaint final : public RepaintRequester {
 public:
  void request_repaint() override { ++asked; }
  void request_repaint_after(std::chrono::nanoseconds) override { ++asked; }
  // Atomic because the lookup may ask from its own thread while the test polls the value.
  std::atomic<int> asked{0};
};

TEST(TreeTable, FocusInLargeRowsIsLookedUpOffTheFrame) {
  // Rows 0 .. n-1 hold ids 1000 .. 1000+n-1; ids below 1000 are no rows.
  // Parents: 7 → 5 → 1000+n-10 (a row) → 1000 (row 0); 8 → 6 → 4 (no rows
  // above it).
  const size_t n = kFocusScanRows + 5000;
  auto keys = std::make_shared<std::vector<CountedKey>>();
  for (size_t i = 0; i < n; ++i) keys->push_back(CountedKey{static_cast<NodeId>(1000 + i)});
  const FlatRows<CountedKey> rows = FlatRows<CountedKey>::over_keys(keys);
  // Only the parent links matter in this test; the rows are already a flat list, so the other
  // answers are empty.
  struct Parents final : TreeRowSource<CountedKey> {
    std::map<NodeId, NodeId> up;
    bool has_children(const CountedKey&) const override { return false; }
    void append_children(const CountedKey&, std::vector<CountedKey>&) const override {}
    std::optional<CountedKey> parent(const CountedKey& key) const override {
      auto it = up.find(key.id);
      if (it == up.end()) return std::nullopt;
      return CountedKey{it->second};
    }
    uint8_t default_expanded(const CountedKey&) const override { return 0; }
  } source;
  const NodeId listed_ancestor = static_cast<NodeId>(1000 + n - 10);
  // The listed ancestor has a listed parent of its own, row 0. Landing on row n - 10 thus proves
  // that the nearest ancestor wins and that the first row was not merely the fallback.
  source.up = {{7, 5}, {5, listed_ancestor}, {listed_ancestor, 1000}, {8, 6}, {6, 4}};

  struct Case {
    const char* name;
    NodeId focused;
    NodeId lands_on;
    size_t row;
  };
  const Case cases[] = {
      {"a row far from its remembered place", static_cast<NodeId>(1000 + n - 3), static_cast<NodeId>(1000 + n - 3),
       n - 3},
      {"no row: its nearest listed ancestor", 7, listed_ancestor, n - 10},
      {"neither it nor an ancestor is a row: the first row", 8, 1000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TreeTableState<CountedKey, CountedKeyHash> state;
    state.focus(CountedKey{c.focused}, 2);  // remembered where it no longer is
    TableFrameInput in;
    auto repaint = std::make_shared<CountingRepaint>();
    in.repaint = repaint;
    // Reset right before the call, so the count covers this one frame and nothing from the setup.
    CountedKey::reads = 0;
    settle_focus(state, rows, source, in);
    // The frame reads a few keys, not the rows; the key stays focused.
    EXPECT_LT(CountedKey::reads, 64u);
    EXPECT_EQ(state.focused->id, c.focused);
    // Without an answer there is no index yet; code that needs the focused row has to cope with
    // this state in between.
    EXPECT_FALSE(state.cached_focus_index);

    // The lookup asks for the frame that takes its answer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits for the repaint request, for at most 20 seconds, so a lost request ends in a failed
    // check instead of a test that hangs.
    while (repaint->asked.load() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(repaint->asked.load(), 1);
    CountedKey::reads = 0;
    // The second call takes the finished answer and moves the focus. It must be as cheap as the
    // first, so the count starts from zero again.
    settle_focus(state, rows, source, in);
    EXPECT_LT(CountedKey::reads, 64u);
    // An assertion that stops the test, because the next line reads through the optional.
    ASSERT_TRUE(state.focused);
    EXPECT_EQ(state.focused->id, c.lands_on);
    EXPECT_EQ(state.cached_focus_index, c.row);
    EXPECT_EQ(state.focus_index(rows), c.row);
  }

  // Rows within the bound are still searched in place, ancestors in the
  // same pass.
  auto few = std::make_shared<std::vector<CountedKey>>(keys->begin(), keys->begin() + 100);
  // The former ancestor of 5 sits near the end of the long list and is missing from these 100
  // rows. Node 1050 is row 50, so the climb 7, 5, 1050 ends on a row.
  source.up[5] = 1050;
  TreeTableState<CountedKey, CountedKeyHash> state;
  state.focus(CountedKey{7});
  // The input carries no repaint requester: a search in place finishes within the call and has no
  // later frame to ask for.
  settle_focus(state, FlatRows<CountedKey>::over_keys(few), source, TableFrameInput{});
  EXPECT_EQ(state.focused->id, 1050u);
  EXPECT_EQ(state.cached_focus_index, 50u);
  EXPECT_FALSE(state.focus_lookup);

  // A flat list gives way to the first row, not to a listed ancestor, in
  // place and through the lookup alike.
  TableFrameInput flat;
  // Node 7 still has the listed ancestor 1050 in both lists, so landing on 1000 shows that the
  // ancestor was passed over.
  flat.focus_falls_to_first_row = true;
  TreeTableState<CountedKey, CountedKeyHash> in_few;
  in_few.focus(CountedKey{7});
  settle_focus(in_few, FlatRows<CountedKey>::over_keys(few), source, flat);
  EXPECT_EQ(in_few.focused->id, 1000u);
  EXPECT_EQ(in_few.cached_focus_index, 0u);
  TreeTableState<CountedKey, CountedKeyHash> in_many;
  in_many.focus(CountedKey{7});
  const auto many = FlatRows<CountedKey>::over_keys(keys);
  // No requester is set here, so there is no signal to wait for. Settling again each millisecond
  // picks up the answer when it is ready, and the limit of 5000 rounds keeps the loop finite.
  for (int i = 0; i < 5000 && !(in_many.focused && in_many.focused->id == 1000u); ++i) {
    settle_focus(in_many, many, source, flat);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(in_many.focused->id, 1000u);
  EXPECT_EQ(in_many.cached_focus_index, 0u);
}

TEST(TreeTable, FocusIsTakenWhenFree) {
  Frame f;
  f.in.table_has_focus = false;
  f.in.nobody_has_focus = true;
  f.in.take_focus_when_free = true;
  f.forest = small_forest();
  f.out = {};
  // The rows are built by hand because settle_focus is called directly: its return value, the
  // claim of the focus, is what this test checks, and run discards it.
  f.state.cached_rows = std::make_shared<const FlatRows<NodeKey>>(
      flatten_rows(std::span<const NodeKey>(f.tops), f.forest, f.state));
  EXPECT_TRUE(settle_focus(f.state, *f.state.cached_rows, f.forest, f.in));
  EXPECT_EQ(f.state.focused, k(0));
  f.in.nobody_has_focus = false;  // another widget holds it: no claim
  // Cleared so that a focus wrongly set by the second call would be seen.
  f.state.focused.reset();
  EXPECT_FALSE(settle_focus(f.state, *f.state.cached_rows, f.forest, f.in));
  EXPECT_FALSE(f.state.focused);
}

TEST(TreeTable, KeyboardRequests) {
  struct Case {
    std::string name;
    bool additive;
    TableKeys keys;
    std::optional<SelectionRequest> request;
  };
  // The ctrl sets raise command as well, the same pair that the Command+A test fills in.
  KeyModifiers ctrl{.ctrl = true, .command = true}, shift{.shift = true},
      ctrl_shift{.ctrl = true, .shift = true, .command = true};
  auto space = [](KeyModifiers held) {
    TableKeys t;
    t.space = 1;
    t.held = held;
    return t;
  };
  // The table starts focused on row 1 (of 0, 1, 2).
  const std::vector<Case> cases = {
      {"a plain move selects the new row", false, press(&TableKeys::arrow_down),
       SelectionRequest{SelectionRequestKind::Single, k(2), k(1)}},
      {"Ctrl+arrow only moves the focus", false, press(&TableKeys::arrow_down, ctrl),
       SelectionRequest{SelectionRequestKind::Focus, k(2), k(1)}},
      {"Shift+arrow is a range from the previous row", false, press(&TableKeys::arrow_down, shift),
       SelectionRequest{SelectionRequestKind::Range, k(2), k(1)}},
      {"Ctrl+Shift+arrow adds a range", false, press(&TableKeys::arrow_up, ctrl_shift),
       SelectionRequest{SelectionRequestKind::AdditiveRange, k(0), k(1)}},
      {"Space toggles", false, space({}), SelectionRequest{SelectionRequestKind::Toggle, k(1), k(1)}},
      {"Shift+Space is a range", false, space(shift), SelectionRequest{SelectionRequestKind::Range, k(1), k(1)}},
      {"additive: a move only focuses", true, press(&TableKeys::arrow_down),
       SelectionRequest{SelectionRequestKind::Focus, k(2), k(1)}},
      {"additive: Shift+arrow adds a range", true, press(&TableKeys::arrow_down, shift),
       SelectionRequest{SelectionRequestKind::AdditiveRange, k(2), k(1)}},
      {"a move that goes nowhere makes no request", false, press(&TableKeys::home), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame f;
    f.in.additive = c.additive;
    f.run({});
    // The condition is evaluated before the choice, so each case starts on row 1 except the one
    // without a request. That one starts on row 0, where Home has nowhere to go.
    f.state.focus(k(c.request || !c.keys.home ? 1 : 0));
    f.run(c.keys);
    if (c.request) {
      // Stops the test when there is not exactly one request, since the next line reads the first
      // element.
      ASSERT_EQ(f.out.requests.size(), 1u);
      EXPECT_EQ(f.out.requests[0], *c.request);
      EXPECT_EQ(f.out.rows, f.rows.keys);  // the view's rows, shared
    } else {
      EXPECT_TRUE(f.out.requests.empty());
      EXPECT_FALSE(f.out.rows);
    }
    // Holds for each case, with or without a request: a frame without Shift ends the range, and
    // one with Shift keeps it.
    EXPECT_EQ(f.out.release_range, !c.keys.held.shift);
  }
}

TEST(TreeTable, NoRequestsWithoutCheckStateOrKeyboard) {
  Frame f;
  f.check = kNoCheckbox;
  f.run({});
  f.run(press(&TableKeys::arrow_down));
  EXPECT_TRUE(f.out.requests.empty());
  EXPECT_EQ(f.state.focused, k(1));  // the focus still moves

  Frame g;  // palette open: no keys at all
  g.in.keyboard = false;
  g.run({});
  g.run(press(&TableKeys::arrow_down));
  // Settling the focus does not depend on the keyboard flag, so the first row is focused, but
  // ArrowDown leaves it there.
  EXPECT_EQ(g.state.focused, k(0));
  EXPECT_EQ(g.outcome.taken, 0u);
}

TEST(TreeTable, CommandAIsTakenOnlyWhenSomeRowHasACheckbox) {
  TableKeys command_a;
  command_a.a = true;
  // The command press is reported in its own field besides the plain A key. The last part of this
  // test sets only the latter.
  command_a.command_a = 1;
  command_a.held.command = command_a.held.ctrl = true;

  Frame none;
  none.check = kNoCheckbox;
  none.run({});
  none.run(command_a);
  EXPECT_FALSE(none.outcome.taken & taken::kCommandA);  // left for other handlers
  EXPECT_FALSE(none.out.select_all);

  Frame some;
  some.run({});
  some.run(command_a);
  EXPECT_TRUE(some.outcome.taken & taken::kCommandA);
  EXPECT_TRUE(some.out.select_all);
  EXPECT_TRUE(some.out.release_range);
  EXPECT_EQ(some.out.rows, some.rows.keys);

  // A alone (no command) is not a select-all.
  Frame plain;
  plain.run({});
  TableKeys a;
  a.a = true;
  plain.run(a);
  EXPECT_FALSE(plain.out.select_all);
  EXPECT_FALSE(plain.outcome.taken & taken::kCommandA);
}

TEST(TreeTable, ClickRequestKinds) {
  struct Case {
    bool checkbox, shift, command, additive;
    SelectionRequestKind kind;
  };
  using R = SelectionRequestKind;
  // The order of the tests shows in the cases: a checkbox click toggles whatever is held. Shift
  // comes next and gives a range, additive when command or the additive mode is on. Then command
  // toggles, then additive mode only focuses, and a bare click selects the single row.
  const std::vector<Case> cases = {
      {true, true, true, false, R::Toggle},         {false, true, true, false, R::AdditiveRange},
      {false, true, false, true, R::AdditiveRange}, {false, true, false, false, R::Range},
      {false, false, true, false, R::Toggle},       {false, false, true, true, R::Toggle},
      {false, false, false, true, R::Focus},        {false, false, false, false, R::Single},
  };
  for (const Case& c : cases) {
    KeyModifiers held{.shift = c.shift, .command = c.command};
    EXPECT_EQ(click_request_kind(c.checkbox, held, c.additive), c.kind)
        << c.checkbox << c.shift << c.command << c.additive;
  }
}

TEST(TreeTable, RowHighlight) {
  using O = RowHighlight::Outline;
  struct Case {
    bool focused, table_focus;
    uint8_t check, selected;
    RowHighlight expected;
  };
  // With a checkbox, the first value follows the selection and the outline follows the focus,
  // halved when the table lacks it. Without a checkbox, selected is ignored and the focused row
  // takes the first value instead, with an outline only while the table has the focus.
  const std::vector<Case> cases = {
      {false, true, 2, 0, {false, O::none}},   {false, true, 2, 1, {true, O::none}},
      {false, true, kNoCheckbox, 1, {false, O::none}},
      {true, true, 2, 0, {false, O::full}},    {true, true, 2, 1, {true, O::full}},
      {true, false, 2, 0, {false, O::half}},   {true, false, kNoCheckbox, 0, {true, O::none}},
      {true, true, kNoCheckbox, 0, {true, O::full}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(row_highlight(c.focused, c.table_focus, c.check, c.selected), c.expected)
        << c.focused << c.table_focus << int(c.check) << int(c.selected);
  // Odd values round up: 255 gives 128 and 101 gives 51.
  EXPECT_EQ(halved_channel(255), 128);
  EXPECT_EQ(halved_channel(0), 0);
  EXPECT_EQ(halved_channel(101), 51);
}

TEST(TreeTable, VisibleRowsAndScrolling) {
  // The end is exclusive and includes one spare row. Rows 0 to 4 touch the range 0 to 100, since
  // row 4 starts at 96, and row 5 is the extra one. With only 5 rows the end is held at 5.
  EXPECT_EQ(visible_rows(0, 100, 24, 1000), (RowSpan{0, 6}));
  EXPECT_EQ(visible_rows(48, 148, 24, 1000), (RowSpan{2, 8}));
  EXPECT_EQ(visible_rows(48, 148, 24, 5), (RowSpan{2, 5}));
  EXPECT_EQ(visible_rows(0, 100, 24, 0), (RowSpan{0, 0}));
  EXPECT_FALSE(row_needs_scroll(24, 46, 0, 100));  // wholly visible: cleared, no scroll
  // The row ends at 112, 12 past the view's end, so being partly visible is not enough.
  EXPECT_TRUE(row_needs_scroll(90, 112, 0, 100));
  // Row 10 (22 high, 24 apart) in a 100-point view scrolled to 0.
  EXPECT_EQ(row_scroll_offset(10, 24, 22, 0, 100, kScrollTop), 240.0);
  // The row spans 240 to 262. Bottom alignment puts its end at the view's end, 262 - 100 = 162;
  // centring puts its middle, 251, at the view's middle, 251 - 50 = 201.
  EXPECT_EQ(row_scroll_offset(10, 24, 22, 0, 100, kScrollBottom), 162.0);
  EXPECT_EQ(row_scroll_offset(10, 24, 22, 0, 100, kScrollCentre), 201.0);
  EXPECT_EQ(row_scroll_offset(10, 24, 22, 0, 100, kScrollNone), std::nullopt);
  EXPECT_EQ(row_scroll_offset(2, 24, 22, 0, 100, kScrollTop), std::nullopt);  // already visible
  // The row spans 24 to 46 and starts above the offset of 30. Bottom alignment would give 46 - 100
  // = -54, which is held at 0.
  EXPECT_EQ(row_scroll_offset(1, 24, 22, 30, 100, kScrollBottom), 0.0);       // never above the start
}

// The selection panel: entries expanded unless stored otherwise.
class Entries final : public SelectionEntryTree {
 public:
  std::vector<NodeKey> top;
  std::map<NodeKey, std::vector<NodeKey>> kids;
  std::span<const NodeKey> top_level() const override { return top; }
  // The span points into the stored vector, so it must not be used after that list is replaced or
  // the map is cleared.
  std::span<const NodeKey> children(NodeKey key) const override {
    auto it = kids.find(key);
    return it == kids.end() ? std::span<const NodeKey>{} : std::span<const NodeKey>(it->second);
  }
  // An entry is a key found in the top list or in some child list. Merely being the parent of a
  // list does not count.
  bool is_entry(NodeKey key) const override {
    if (std::find(top.begin(), top.end(), key) != top.end()) return true;
    for (const auto& [_, list] : kids)
      if (std::find(list.begin(), list.end(), key) != list.end()) return true;
    return false;
  }
};

TEST(TreeTable, SelectionPanelRowsAndWidths) {
  // root ─ 1 (included) ─ 2, 3 (exceptions); 4 (included)
  test::ParentTable nodes;
  // Nodes are numbered from 0 in the order of these calls and the second argument is the parent,
  // so reordering the calls would change the tree.
  nodes.add(0, 0);
  nodes.add(0, 0);
  nodes.add(0, 1);
  nodes.add(0, 1);
  nodes.add(0, 0);
  Entries entries;
  entries.top = {k(1), k(4)};
  // Listed as 3 before 2 on purpose: the rows keep the order of the entries and are not sorted by
  // id.
  entries.kids[k(1)] = {k(3), k(2)};
  NodeTableState state;
  FlatRows<NodeKey> rows = flatten_selection_rows(entries, nodes, state);
  EXPECT_EQ(ids(rows), (std::vector<NodeId>{1, 3, 2, 4}));
  EXPECT_EQ(rows.row(1).depth, 1u);
  state.set_expanded(k(1), 0);
  EXPECT_EQ(ids(flatten_selection_rows(entries, nodes, state)), (std::vector<NodeId>{1, 4}));

  // The focused exception was removed: the focus goes to its folder.
  state.focus(k(3));
  entries.kids[k(1)] = {k(2)};
  settle_selection_panel_focus(state, entries, nodes);
  EXPECT_EQ(state.focused, k(1));
  // Nothing above is an entry: no focus.
  state.focus(k(2));
  // Node 2 now has only 1 and 0 above it and neither is an entry. Node 4 is one but is not an
  // ancestor, and unlike the table this panel does not fall back to its first row.
  entries.kids.clear();
  entries.top = {k(4)};
  settle_selection_panel_focus(state, entries, nodes);
  EXPECT_FALSE(state.focused);

  // The first width is three tenths of the panel at 400 and at 200, giving 120 and 60, but at 1000
  // it stops at 260 instead of 300. The second stays between 90 and 150 across these sizes.
  EXPECT_EQ(selection_panel_widths(400), (SelectionPanelWidths{120, 100}));
  EXPECT_EQ(selection_panel_widths(1000), (SelectionPanelWidths{260, 150}));
  EXPECT_EQ(selection_panel_widths(200), (SelectionPanelWidths{60, 90}));
}

TEST(TreeTable, DuplicatesRows) {
  using D = DuplicatesRowKey;
  EXPECT_EQ(D::group(7), D::group(7));
  EXPECT_NE(D::group(7), D::group(8));
  EXPECT_EQ(D::member(k(3)), (D{D::kMember, 3, 0}));
  EXPECT_NE(D::member(k(3)), D::member(NodeKey{3, 1}));
  // The number is 3 in both, so the kind has to take part in the comparison, or a group and a
  // member could share one expansion or focus.
  EXPECT_NE(D::group(3), D::member(k(3)));
  EXPECT_EQ((D{D::kGroup, 99, 5}), D::group(5));  // a group compares by its identifier only
  EXPECT_EQ(node_key_of(D::member(NodeKey{3, 1})), (NodeKey{3, 1}));
  // A group stands for no single node, so callers must handle the empty result.
  EXPECT_EQ(node_key_of(D::group(3)), std::nullopt);

  class Groups final : public TreeRowSource<D> {
   public:
    bool has_children(const D& key) const override { return key.is_group(); }
    void append_children(const D& key, std::vector<D>& out) const override {
      // The member ids derive from the group number: group 2 yields nodes 20 and 21, which keeps
      // the members of the two groups apart.
      out.push_back(D::member(k(static_cast<NodeId>(key.payload * 10))));
      out.push_back(D::member(k(static_cast<NodeId>(key.payload * 10 + 1))));
    }
    std::optional<D> parent(const D&) const override { return std::nullopt; }
    uint8_t default_expanded(const D&) const override { return 0; }
  } groups;
  TreeTableState<D, DuplicatesRowKeyHash> state;
  std::vector<D> tops{D::group(1), D::group(2)};
  EXPECT_EQ(flatten_rows(std::span<const D>(tops), groups, state).size(), 2u);  // groups start collapsed
  // Only group 2 is opened, so the rows are group 1, group 2, 20 and 21, and row 2 is the first
  // member at depth 1.
  state.set_expanded(D::group(2), 1);
  FlatRows<D> rows = flatten_rows(std::span<const D>(tops), groups, state);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows.row(2), (FlatRow<D>{D::member(k(20)), 1, 0, 0}));
  // Rows handed to the selection are the members only.
  EXPECT_EQ(*row_node_keys(rows), (std::vector<NodeKey>{k(20), k(21)}));
}

}  // namespace
}  // namespace qv
