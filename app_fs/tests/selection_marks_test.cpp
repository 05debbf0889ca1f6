// Selection marks and the operations that change them, over a plain
// parent table: normal form, check states, toggles, ranges from an anchor,
// stale generations and the purge of vanished nodes.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app_fs/selection/selection_operations.hpp"
#include "parent_table.hpp"

namespace qv {
namespace {

NodeKey k(NodeId id, uint16_t slot = 0) { return {id, slot}; }

// root ─ A ─ x, y (files), z ─ q (file); B; gone (removed); C. Slot 1 has
// the same shape.
enum : NodeId { root = 0, A, x, y, z, q, B, gone, C };

// Ids follow the order of the add calls within a slot, so the order must match the enum: root is 0
// and its own parent, A is 1, x and y are 2 and 3, up to C as 8. A third argument of 0 makes a
// file.
test::ParentTable tree() {
  test::ParentTable t;
  for (uint16_t slot : {0, 1}) {
    t.add(slot, 0);
    t.add(slot, root);
    t.add(slot, A, 0);
    t.add(slot, A, 0);
    t.add(slot, A);
    t.add(slot, z, 0);
    t.add(slot, root);
    t.add(slot, root, flag::REMOVED);
    t.add(slot, root);
  }
  return t;
}

// The state that an operation reads and changes. The generation starts at 3 and sources are built
// for 3 by default, so calls are accepted until a test changes one of the two.
struct Env {
  test::ParentTable nodes = tree();
  SelectionState state;
  SelectionAnchor anchor;
  uint64_t generation = 3;
  bool checkboxes = false;
  std::shared_ptr<const std::vector<NodeKey>> rows;

  // Built anew for each call, so a change to generation or checkboxes takes effect at once.
  SelectionTarget target() { return {state, generation, checkboxes}; }
  SelectionSources sources(uint64_t built_for = 3) { return {nodes, built_for}; }
  void marks(SelectionAction action, std::vector<NodeKey> keys) { set_marks(target(), sources(), keys, action); }
  void request(SelectionRequestKind kind, NodeKey key, std::optional<NodeKey> fallback = std::nullopt) {
    apply_selection_request(target(), anchor, sources(), {kind, key, fallback}, rows);
  }
};

using Marks = std::map<NodeKey, uint8_t>;
// Copies into an ordered map, so comparisons do not depend on the order of the stored marks. A
// value of 1 includes a node, 0 excludes it.
Marks marks_of(const SelectionState& s) { return Marks(s.marks->marks().begin(), s.marks->marks().end()); }

TEST(SelectionMarks, Operations) {
  struct Case {
    std::string name;
    Marks before;
    bool checkboxes;
    std::function<void(Env&)> act;
    Marks after;
    // Counts changes of the marks, not calls. Replace with the marks already there counts 0, while
    // one Toggle of A, B and x counts 2 as it takes A off and puts B on.
    uint64_t revisions;  // installs counted
    std::vector<std::pair<NodeKey, CheckState>> checks;
  };
  using K = SelectionAction;
  using R = SelectionRequestKind;
  // A mark is stored only where it differs from what the node inherits. With A at 1 and x at 0, y
  // has no mark and is Checked through A, x is Unchecked, and A and root are Mixed. Including A
  // again makes the mark of x pointless for the new state, so it is dropped; excluding an
  // unselected B stores nothing.
  const std::vector<Case> cases = {
      {"include a folder, exclude one child", {}, false,
       [](Env& e) { e.marks(K::Include, {k(A)}); e.marks(K::Exclude, {k(x)}); },
       {{k(A), 1}, {k(x), 0}}, 2,
       {{k(A), CheckState::Mixed}, {k(x), CheckState::Unchecked}, {k(y), CheckState::Checked},
        {k(root), CheckState::Mixed}, {k(B), CheckState::Unchecked}}},
      {"including the folder again clears its exception", {{k(A), 1}, {k(x), 0}}, false,
       [](Env& e) { e.marks(K::Include, {k(A)}); }, {{k(A), 1}}, 1, {{k(x), CheckState::Checked}}},
      {"excluding what is not selected stores nothing", {}, false, [](Env& e) { e.marks(K::Exclude, {k(B)}); }, {},
       0, {}},
      {"include the root", {{k(B), 1}}, false, [](Env& e) { e.marks(K::Include, {k(root)}); }, {{k(root), 1}}, 1,
       {{k(gone), CheckState::Checked}}},
      {"exclude the root: that snapshot's marks go", {{k(root), 1}, {k(x), 0}, {k(A, 1), 1}}, false,
       [](Env& e) { e.marks(K::Exclude, {k(root)}); }, {{k(A, 1), 1}}, 1, {}},
      {"an inclusion inside an exception inside an inclusion", {{k(A), 1}, {k(z), 0}}, false,
       [](Env& e) { e.marks(K::Include, {k(q)}); }, {{k(A), 1}, {k(z), 0}, {k(q), 1}}, 1,
       {{k(q), CheckState::Checked}, {k(z), CheckState::Mixed}, {k(A), CheckState::Mixed}}},
      {"the same id in two snapshots is two nodes", {}, false, [](Env& e) { e.marks(K::Include, {k(A, 1)}); },
       {{k(A, 1), 1}}, 1, {{k(A), CheckState::Unchecked}, {k(x, 1), CheckState::Checked}}},
      {"siblings and then their folder leave one mark", {}, false,
       [](Env& e) { e.marks(K::Include, {k(x), k(y), k(z)}); e.marks(K::Include, {k(A)}); }, {{k(A), 1}}, 2, {}},
      {"a key and its descendant: only the topmost is marked", {}, false,
       [](Env& e) { e.marks(K::Include, {k(q), k(A)}); }, {{k(A), 1}}, 1, {}},
      {"replace giving the current marks keeps the revision", {{k(A), 1}, {k(B), 1}}, false,
       [](Env& e) { e.marks(K::Replace, {k(B), k(A)}); }, {{k(A), 1}, {k(B), 1}}, 0, {}},
      {"replace drops everything else", {{k(A), 1}, {k(C, 1), 1}}, false,
       [](Env& e) { e.marks(K::Replace, {k(B)}); }, {{k(B), 1}}, 1, {}},
      {"empty, unloaded, beyond the table and removed keys are skipped", {{k(A), 1}}, false,
       [](Env& e) { e.marks(K::Replace, {NodeKey::empty(), k(A, 7), k(99), k(gone)}); }, {{k(A), 1}}, 0, {}},
      {"toggle without checkboxes leaves a row selected through its folder", {{k(A), 1}}, false,
       [](Env& e) { e.marks(K::Toggle, {k(x)}); }, {{k(A), 1}}, 0, {}},
      {"toggle with checkboxes stores an exception for it", {{k(A), 1}}, true,
       [](Env& e) { e.marks(K::Toggle, {k(x)}); }, {{k(A), 1}, {k(x), 0}}, 1, {}},
      {"toggle with checkboxes of a mixed folder includes it wholly", {{k(A), 1}, {k(x), 0}}, true,
       [](Env& e) { e.marks(K::Toggle, {k(A)}); }, {{k(A), 1}}, 1, {}},
      {"toggle without checkboxes: explicit off, unselected on", {{k(A), 1}}, false,
       [](Env& e) { e.marks(K::Toggle, {k(A), k(B), k(x)}); }, {{k(B), 1}}, 2, {}},
      {"a plain click with checkboxes on only moves the anchor", {{k(B), 1}}, true,
       [](Env& e) {
         // With checkboxes on, the marks belong to the boxes: a click on the row moves the anchor,
         // and the mark of B survives.
         e.request(R::Focus, k(A));
         EXPECT_EQ(e.anchor.anchor, k(A));
       },
       {{k(B), 1}}, 0, {}},
      {"a plain click with checkboxes off selects that row alone", {{k(B), 1}}, false,
       [](Env& e) {
         e.request(R::Single, k(A));
         EXPECT_EQ(e.anchor.anchor, k(A));
       },
       {{k(A), 1}}, 1, {}},
      {"a request built before snapshots closed does nothing", {{k(B), 1}}, false,
       [](Env& e) {
         // The sources were built for 3, so both calls below are refused, the request as well as
         // the direct set_marks.
         e.generation = 4;
         e.request(R::Single, k(A));
         set_marks(e.target(), e.sources(3), std::vector{k(C)}, K::Include);
       },
       {{k(B), 1}}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Env e;
    e.checkboxes = c.checkboxes;
    MarkMap start(c.before.begin(), c.before.end());
    e.state.replace(std::move(start));
    // Read after the starting marks are installed, so that install is not counted.
    uint64_t revision = e.state.revision;
    c.act(e);
    EXPECT_EQ(marks_of(e.state), c.after);
    EXPECT_EQ(e.state.revision - revision, c.revisions);
    // The states are computed from the marks and the parent table, which is how a node without a
    // mark of its own gets an answer.
    for (auto [key, state] : c.checks) EXPECT_EQ(e.state.marks->check_state(key, e.nodes), state) << key.node;
  }
}

// Shift-click ranges over the rows root, A, x, y, z, q, B, C.
TEST(SelectionMarks, Ranges) {
  // A range is taken by position in this list, so the order matters: x is row 2 and q is row 5.
  auto rows = std::make_shared<const std::vector<NodeKey>>(
      std::vector{k(root), k(A), k(x), k(y), k(z), k(q), k(B), k(gone), k(C)});
  auto click = [&](Env& e, NodeKey key, std::optional<NodeKey> fallback, bool additive) {
    apply_click(e.target(), e.anchor, e.sources(), key, fallback, rows, additive);
  };
  {
    SCOPED_TRACE("two shift-clicks from one anchor: the second range replaces the first");
    Env e;
    // Rows 2 to 5 are x, y, z and q; q gets no mark of its own because z already covers it. The
    // second click covers rows 2 and 3 only, so z loses its mark, while the anchor stays at x for
    // the next range.
    e.anchor.anchor = k(x);
    click(e, k(q), std::nullopt, false);
    EXPECT_EQ(marks_of(e.state), (Marks{{k(x), 1}, {k(y), 1}, {k(z), 1}}));
    click(e, k(y), std::nullopt, false);
    EXPECT_EQ(marks_of(e.state), (Marks{{k(x), 1}, {k(y), 1}}));
    EXPECT_EQ(e.anchor.anchor, k(x));
  }
  {
    SCOPED_TRACE("an additive range keeps what was selected before it began");
    Env e;
    e.state.replace(MarkMap{{k(C), 1}});
    // The range runs upward here, from B to z. C is the base that each additive range is laid
    // over: the click back on B gives up z but keeps C.
    e.anchor.anchor = k(B);
    click(e, k(z), std::nullopt, true);
    // The removed row is left out of the range; z's subtree comes with z.
    EXPECT_EQ(marks_of(e.state), (Marks{{k(z), 1}, {k(B), 1}, {k(C), 1}}));
    click(e, k(B), std::nullopt, true);
    EXPECT_EQ(marks_of(e.state), (Marks{{k(B), 1}, {k(C), 1}}));
  }
  {
    SCOPED_TRACE("a change between ranges starts a new base");
    Env e;
    e.anchor.anchor = k(x);
    // This range gives x and y. The Include of C then changes the marks outside a range, so the
    // next click starts from x, y and C as its base. With the old, empty base the range of x alone
    // would have dropped y.
    click(e, k(y), std::nullopt, true);
    e.marks(SelectionAction::Include, {k(C)});
    click(e, k(x), std::nullopt, true);
    EXPECT_EQ(marks_of(e.state), (Marks{{k(x), 1}, {k(y), 1}, {k(C), 1}}));
  }
  {
    SCOPED_TRACE("the fallback anchor serves when no anchor is stored");
    Env e;
    // The range runs from A to y, and the fallback becomes the stored anchor.
    click(e, k(y), k(A), false);
    EXPECT_EQ(marks_of(e.state), (Marks{{k(A), 1}}));  // A with x and y below it
    EXPECT_EQ(e.anchor.anchor, k(A));
  }
  {
    SCOPED_TRACE("a fallback that is not a row and no anchor: the clicked row alone");
    Env e;
    // The key is q in slot 1, and the rows hold slot 0 only, so it cannot start a range.
    click(e, k(y), k(5, 1), false);
    EXPECT_EQ(marks_of(e.state), (Marks{{k(y), 1}}));
    EXPECT_EQ(e.anchor.anchor, k(y));
  }
  {
    SCOPED_TRACE("a click on a key that is not a row, or a stale generation, changes nothing");
    Env e;
    // The same id in slot 1 is a different key and so not among the rows. The second click names a
    // real row, but generation 9 does not match the 3 of the sources.
    click(e, k(A, 1), std::nullopt, false);
    e.generation = 9;
    click(e, k(A), std::nullopt, false);
    EXPECT_TRUE(marks_of(e.state).empty());
    EXPECT_FALSE(e.anchor.anchor);
    // Not even an equal set of marks was installed.
    EXPECT_EQ(e.state.revision, 0u);
  }
}

TEST(SelectionMarks, TableOutputAppliesRequestsThenSelectAll) {
  Env e;
  e.rows = std::make_shared<const std::vector<NodeKey>>(std::vector{k(A), k(B), k(C)});
  TableSelectionOutput out;
  out.rows = e.rows;
  // The order of the requests counts: Single makes B the anchor, and Range then runs from B to C.
  // In the other order the range would have no anchor at B.
  out.requests = {{SelectionRequestKind::Single, k(B), std::nullopt},
                  {SelectionRequestKind::Range, k(C), std::nullopt}};
  // Keeps the base of the range after the call, so a later range could still replace this one.
  out.release_range = false;
  apply_table_selection(e.target(), e.anchor, e.sources(), out);
  EXPECT_EQ(marks_of(e.state), (Marks{{k(B), 1}, {k(C), 1}}));
  ASSERT_TRUE(e.anchor.range_base);

  // Cleared because out is passed a second time and would otherwise apply the same two requests
  // again.
  out.requests.clear();
  out.select_all = true;
  out.release_range = true;
  apply_table_selection(e.target(), e.anchor, e.sources(), out);
  EXPECT_EQ(marks_of(e.state), (Marks{{k(A), 1}, {k(B), 1}, {k(C), 1}}));
  EXPECT_FALSE(e.anchor.range_base);
}

TEST(SelectionMarks, PurgeDropsVanishedNodesAndRestoresNormalForm) {
  Env e;
  // Already in normal form: z at 0 differs from A, and q at 1 differs from z, so the first purge
  // has nothing to drop.
  e.state.replace(MarkMap{{k(A), 1}, {k(z), 0}, {k(q), 1}, {k(C), 1}});
  uint64_t revision = e.state.revision;
  purge_selection_marks(e.state, e.nodes);  // all valid: nothing happens
  EXPECT_EQ(e.state.revision, revision);

  // A rescan removed z: its exception goes, and q's inclusion now equals
  // what it inherits from A.
  e.nodes.slots[0][z].flags |= flag::REMOVED;
  purge_selection_marks(e.state, e.nodes);
  EXPECT_EQ(marks_of(e.state), (Marks{{k(A), 1}, {k(C), 1}}));
  // Two marks go, but they go in a single install.
  EXPECT_EQ(e.state.revision, revision + 1);

  // Slot 1 closed: its marks go; a mark 0 left without a marked ancestor goes.
  e.state.replace(MarkMap{{k(A, 1), 1}, {k(x), 0}, {k(root), 0}, {k(B), 1}});
  e.nodes.slots.erase(1);
  purge_selection_marks(e.state, e.nodes);
  EXPECT_EQ(marks_of(e.state), (Marks{{k(B), 1}}));
}

TEST(SelectionMarks, InstalledMarksAreSharedNotCopied) {
  Env e;
  e.marks(SelectionAction::Include, {k(A)});
  // Operations install a new value instead of editing the current one, so whoever holds the old
  // pointer keeps a stable set of marks.
  std::shared_ptr<const SelectionMarks> held = e.state.marks;
  e.marks(SelectionAction::Exclude, {k(x)});
  EXPECT_EQ(held->size(), 1u);  // the earlier value is untouched
  EXPECT_NE(held, e.state.marks);
}

// Select-all over a long list takes the bit tables: the marks come out as
// they would for a short one, with repeats, the empty key and a second
// snapshot slot mixed in.
TEST(SelectionMarks, LongKeyListsGiveTheSameMarks) {
  Env e;
  // The table has nine nodes in slot 0, so these get the ids 9 and 10, and their files start at
  // 11.
  const NodeId f1 = e.nodes.add(0, root), f2 = e.nodes.add(0, root);
  std::vector<NodeKey> keys{NodeKey::empty(), k(f1), k(A, 1)};
  for (NodeId folder : {f1, f2})
    for (int i = 0; i < 3000; ++i) keys.push_back(k(e.nodes.add(0, folder, 0)));
  // Both folders follow their files here, so the topmost keys must be found whatever the order. f1
  // is listed for the second time.
  keys.push_back(k(f2));
  keys.push_back(k(f1));
  // 3 + 2 * 3000 + 2 = 6005 keys; below the threshold the test would not reach the path for long
  // lists.
  ASSERT_GE(keys.size(), NodeKeyMembership::kDenseFrom);

  e.marks(SelectionAction::Replace, keys);
  EXPECT_EQ(marks_of(e.state), (Marks{{k(f1), 1}, {k(f2), 1}, {k(A, 1), 1}}));
  // keys[100] is a file under f1 with no mark of its own, so it is Checked by inheritance.
  EXPECT_EQ(e.state.marks->check_state(k(keys[100].node), e.nodes), CheckState::Checked);
  e.marks(SelectionAction::Exclude, keys);
  EXPECT_EQ(marks_of(e.state), Marks{});
}

TEST(NodeKeyMembership, ShortAndLongListsAnswerAlike) {
  // Holds a repeat of k(5), the empty key, one id in two slots and one very large id.
  const std::vector<NodeKey> few{k(5), k(3, 2), k(5), NodeKey::empty(), k(700000, 2), k(3)};
  std::vector<NodeKey> many;
  // Adds whole copies of few, so the long list has the same four distinct keys in the same order
  // of first appearance.
  while (many.size() < NodeKeyMembership::kDenseFrom)
    for (NodeKey key : few) many.push_back(key);
  const std::vector<NodeKey> distinct{k(5), k(3, 2), k(700000, 2), k(3)};
  std::vector<NodeKey> many_distinct = distinct;  // no repeats: read in place
  // Slot 1 does not occur in distinct, so the added keys cannot repeat an earlier one.
  for (NodeId id = 10; many_distinct.size() < NodeKeyMembership::kDenseFrom; ++id) many_distinct.push_back(k(id, 1));
  const NodeKeyMembership short_list(few), long_list(many), in_place(distinct), long_in_place(many_distinct);
  // The same address shows that a list without repeats is not copied. The vector must therefore
  // outlive the membership and must not grow while it is in use.
  EXPECT_EQ(long_in_place.distinct().data(), many_distinct.data());
  EXPECT_TRUE(long_in_place.contains(k(10, 1)));
  EXPECT_FALSE(long_in_place.contains(k(10, 2)));
  for (const NodeKeyMembership* m : {&short_list, &long_list, &in_place}) {
    EXPECT_EQ(std::vector<NodeKey>(m->distinct().begin(), m->distinct().end()), distinct);
    for (NodeKey key : distinct) EXPECT_TRUE(m->contains(key)) << key.node;
    // Near misses: the empty key, which is no member even of lists that contain it, a known id in
    // the wrong slot, ids next to known ones, and a slot that no key uses.
    for (NodeKey key : {NodeKey::empty(), k(5, 2), k(4), k(700001, 2), k(700000), k(3, 9)})
      EXPECT_FALSE(m->contains(key)) << key.node << "/" << key.source;
  }
}

}  // namespace
}  // namespace qv
