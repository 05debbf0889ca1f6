// The view header's choices (crumbs by mode, zoom-out availability, the
// sibling folders of a crumb) and the keyboard rules without a toolkit
// (Enter, type-ahead text, bursts, candidates and the wrap-around).

#include <gtest/gtest.h>

#include "app_fs/view_model/tree_keys.hpp"
#include "app_fs/view_model/view_header.hpp"
#include "qvtest/tree_fixture.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::file;
using test::folder;

// The tree holds a/b with a folder c and a file, next to b a visible b2 and a hidden .b3, and a
// folder lone with a single file.
struct Header {
  RenderContext app;
  SnapshotHandle handle;
  NodeId a, b, c, hidden, f, lone, lone_file;
  Header() {
    auto s = std::make_unique<Snapshot>("/r");
    // The call returns the last folder of the path, so b and a are reached through the parent
    // links.
    c = folder(*s, "a/b/c");
    b = s->node(c).parent;
    a = s->node(b).parent;
    folder(*s, "a/b2");
    hidden = folder(*s, "a/.b3");
    s->node_mut(hidden).flags |= flag::HIDDEN_NAME;
    f = file(*s, "a/b/file", 5);
    lone_file = file(*s, "lone/only", 1);
    lone = s->node(lone_file).parent;
    // The ids stay usable after the move, because they name nodes within the snapshot and not
    // addresses.
    handle = SnapshotHandle(std::move(s));
    app.session.snapshots.emplace();
    app.session.snapshots->insert({0, handle, "/r"});
  }
  // The settings are copied into the frame when it is built, so a test has to ask for a new frame
  // after each change to app.
  std::shared_ptr<ViewFrame> frame() { return build_view_frame(app, 0, std::chrono::steady_clock::now() + 100ms); }
};

// Missing crumbs and an empty list both come out empty here, so tests for absence look at the
// optional itself.
std::vector<std::string> crumb_names(const std::optional<NodeCrumbs>& crumbs) {
  std::vector<std::string> out;
  if (crumbs)
    for (const auto& c : crumbs->crumbs) out.push_back(c.name);
  return out;
}

TEST(ViewHeader, ZoomOutAvailability) {
  // What counts depends on the mode: the passed node for the plain tree, the view root for the
  // list and search, the focus for the ring chart. The rows with node 3 and no root or focus show
  // that the node is ignored elsewhere.
  struct Case {
    ViewMode view;
    ColumnMode column;
    bool root, focus;
    NodeId node;
    bool available;
  };
  const Case cases[] = {
      {ViewMode::Tree, ColumnMode::Size, false, false, 0, false},
      {ViewMode::Tree, ColumnMode::Size, false, false, 3, true},
      {ViewMode::Tree, ColumnMode::Search, false, false, 3, false},  // search: the view root counts
      {ViewMode::Tree, ColumnMode::Search, true, false, 0, true},
      {ViewMode::List, ColumnMode::Size, false, false, 3, false},
      {ViewMode::List, ColumnMode::Files, true, false, 0, true},
      {ViewMode::TreeMap, ColumnMode::Size, false, false, 3, false},
      {ViewMode::RingChart, ColumnMode::Size, false, true, 0, true},
  };
  for (const Case& c : cases) {
    // No frame or snapshot is needed, as the answer comes from the settings and the node id alone;
    // it is enough that a root or focus is set.
    ViewInputs in;
    in.view_mode = c.view;
    in.column_mode = c.column;
    if (c.root) in.view_root = NodeKey{1, 0};
    if (c.focus) in.chart_focus = 1;
    EXPECT_EQ(header_zoom_out_available(in, c.node), c.available)
        << static_cast<int>(c.view) << " " << static_cast<int>(c.column) << " " << c.node;
  }
}

TEST(ViewHeader, CrumbsByMode) {
  Header h;
  auto frame = h.frame();
  // In the tree the crumbs run from the root down to the given node, and the root's crumb carries
  // the path of the source.
  EXPECT_EQ(crumb_names(header_crumbs(*frame, h.c)), (std::vector<std::string>{"/r", "a", "b", "c"}));
  EXPECT_EQ(crumb_names(header_crumbs(*frame, kRootId)).size(), 1u);
  h.app.view_mode = ViewMode::List;
  frame = h.frame();
  EXPECT_FALSE(header_crumbs(*frame, h.c));  // the list without a view root
  h.app.view_root = NodeKey{h.b, 0};
  frame = h.frame();
  // With a view root the list's crumbs end at b, although c is passed in.
  EXPECT_EQ(crumb_names(header_crumbs(*frame, h.c)), (std::vector<std::string>{"/r", "a", "b"}));
  h.app.view_root = NodeKey{h.b, 5};  // a slot the frame does not have
  frame = h.frame();
  EXPECT_FALSE(header_crumbs(*frame, h.c));
}

TEST(ViewHeader, SiblingFolders) {
  Header h;
  auto frame = h.frame();
  // A star marks the folder the question was asked for.
  auto names = [](const std::optional<std::vector<SiblingFolder>>& s) {
    std::vector<std::string> out;
    if (s)
      for (const auto& f : *s) out.push_back(f.name + (f.current ? "*" : ""));
    return out;
  };
  // The folder itself is part of its siblings; .b3 is left out while hidden files do not show.
  EXPECT_EQ(names(sibling_folders(*frame, NodeKey{h.b, 0})), (std::vector<std::string>{"b*", "b2"}));
  // The file lies in b, whose only folder is c. No entry is starred, as the file is not in the
  // list.
  EXPECT_EQ(names(sibling_folders(*frame, NodeKey{h.f, 0})), (std::vector<std::string>{"c"}));  // a file: folders only
  // An empty list and no list are different answers: this file has a parent without folders, while
  // the root below has no parent to list at all.
  EXPECT_TRUE(sibling_folders(*frame, NodeKey{h.lone_file, 0})->empty());                    // "No sibling folders"
  EXPECT_FALSE(sibling_folders(*frame, NodeKey{kRootId, 0}));                                 // "No siblings"
  EXPECT_FALSE(sibling_folders(*frame, NodeKey::empty()));
  // The node exists, but the frame has no source 3.
  EXPECT_FALSE(sibling_folders(*frame, NodeKey{h.b, 3}));
  h.app.show_hidden_files = true;
  frame = h.frame();
  EXPECT_EQ(names(sibling_folders(*frame, NodeKey{h.b, 0})), (std::vector<std::string>{".b3", "b*", "b2"}));
}

TEST(TreeKeys, EnterOpensFoldersOnlyInTheListAndSearch) {
  Header h;
  struct Case {
    ViewMode view;
    ColumnMode column;
    NodeKey key;
    EnterAction action;
  };
  // The same folder b opens in the list and in search but is revealed in the plain tree. A file
  // and the empty key are revealed even in the list.
  const Case cases[] = {
      {ViewMode::List, ColumnMode::Size, NodeKey{h.b, 0}, EnterAction::OpenFolder},
      {ViewMode::Tree, ColumnMode::Search, NodeKey{h.b, 0}, EnterAction::OpenFolder},
      {ViewMode::List, ColumnMode::Size, NodeKey{h.f, 0}, EnterAction::RevealInFileManager},
      {ViewMode::Tree, ColumnMode::Size, NodeKey{h.b, 0}, EnterAction::RevealInFileManager},
      {ViewMode::List, ColumnMode::Size, NodeKey::empty(), EnterAction::RevealInFileManager},
  };
  for (const Case& c : cases) {
    h.app.view_mode = c.view;
    h.app.column_mode = c.column;
    EXPECT_EQ(enter_action(*h.frame(), c.key), c.action);
  }
}

TEST(TreeKeys, TypedTextAndBursts) {
  EXPECT_EQ(type_ahead_text(std::u32string_view(U"ab")), "ab");
  // A space by itself gives no text, so it cannot start a burst.
  EXPECT_EQ(type_ahead_text(std::u32string_view(U" ")), "");
  // The tab and U+0085 are control characters and are dropped; the rest comes out as UTF-8.
  EXPECT_EQ(type_ahead_text(std::u32string_view(U"\t\u0085x\u00e9")), "x\u00e9");
  std::string buffer;
  std::optional<MonotonicTime> last;
  const MonotonicTime t = MonotonicTime{} + 10s;
  type_ahead_append(buffer, last, "ab", t);
  type_ahead_append(buffer, last, "c", t + 1s);  // exactly a second: the burst goes on
  EXPECT_EQ(buffer, "abc");
  // The pause is measured from the last append, not from the start of the burst: 2001 ms less 1000
  // ms is 1001 ms, just over the second, so the buffer starts again with "d".
  type_ahead_append(buffer, last, "d", t + 2001ms);
  EXPECT_EQ(buffer, "d");
}

TEST(TreeKeys, CandidatesAreTheTreeRowsAndTheSearchWraps) {
  Header h;
  auto frame = h.frame();
  TreeState state;
  // Both a and b have to be expanded, or b, b2 and the file would not be among the visible rows.
  state.set_expanded(NodeKey{h.a, 0}, 1);
  state.set_expanded(NodeKey{h.b, 0}, 1);
  std::vector<NodeKey> collected;
  collect_visible_rows(*frame, *state.expanded, NodeKey{kRootId, 0}, collected);
  auto candidates = [&](const FlatRows<NodeKey>* rows) {
    std::vector<NodeKey> out;
    // Returning true asks for the next row, so the visit runs to the end and the whole sequence
    // can be compared.
    visit_type_ahead_candidates(*frame, rows, *state.expanded, [&](NodeKey key, size_t) {
      out.push_back(key);
      return true;
    });
    return out;
  };
  // The cached rows of the tree give collect_visible_rows's sequence.
  const FlatRows<NodeKey> rows = build_tree_rows(*frame, state);
  EXPECT_EQ(candidates(&rows), collected);
  // Without cached rows the candidates come from a walk of the tree. Both ways must give the same
  // order, or the match would depend on whether the tree had been drawn.
  EXPECT_EQ(candidates(nullptr), collected);

  // The rows are fed in display order until take() has its answer. A hit before the focused row
  // can only be used once the rows after it have given none, so the result is read after the loop.
  auto find = [&](std::optional<NodeKey> focused, std::string_view buffer) -> std::optional<NodeKey> {
    TypeAheadMatch match(buffer, focused);
    for (const NodeKey& key : collected)
      if (!match.take(*frame, key)) break;
    if (!match.match()) return std::nullopt;
    return match.match()->key;
  };
  // "b" after the focus on b: b2; after b2 it wraps round to b.
  const auto next = find(NodeKey{h.b, 0}, "b");
  ASSERT_TRUE(next);
  EXPECT_EQ(frame->node_name(*next), "b2");
  // The rows after b2 hold no name starting with "b", so the hit from before the focus is used.
  const auto wrapped = find(next, "b");
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(wrapped->node, h.b);
  // With nothing focused the search starts at the first row.
  EXPECT_EQ(find(std::nullopt, "fi")->node, h.f);
  EXPECT_FALSE(find(std::nullopt, "zz"));
}

}  // namespace
}  // namespace qv
