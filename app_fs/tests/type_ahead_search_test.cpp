// Type-ahead find over two locations: the candidates (cached rows read in
// place, or walked), the match after the focus with wrap-around, a
// collapsed root, and the search of large rows on its own thread, whose
// match is taken only while what it searched is current.

#include <gtest/gtest.h>

#include "app_fs/view_model/tree_keys.hpp"
#include "app_fs/view_model/type_ahead_search.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/tree_fixture.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::file;
using test::folder;

// Slot 0 "/a": alpha/{apple, avocado}, apex, beta/banana; slot 1 "/b":
// alps/amber, berry. Name order; alpha, beta and alps expanded.
struct TwoLocations {
  RenderContext app;
  std::vector<SnapshotHandle> handles;
  std::map<std::string, NodeKey> key;
  TreeState state;

  TwoLocations() {
    app.session.snapshots.emplace();
    const std::vector<std::vector<std::string>> files = {{"alpha/apple", "alpha/avocado", "apex", "beta/banana"},
                                                         {"alps/amber", "berry"}};
    for (uint16_t slot = 0; slot < 2; ++slot) {
      auto s = std::make_unique<Snapshot>(slot == 0 ? "/a" : "/b");
      for (const std::string& path : files[slot]) {
        const NodeId id = file(*s, path, 10);
        key[path.substr(path.rfind('/') + 1)] = NodeKey{id, slot};
        if (path.find('/') != std::string::npos)
          key[path.substr(0, path.find('/'))] = NodeKey{s->node(id).parent, slot};
      }
      handles.emplace_back(std::move(s));
      app.session.snapshots->insert({slot, handles.back(), slot == 0 ? "/a" : "/b"});
    }
    app.session.snapshots->active = 0;
    app.sort_column = TreeColumnKind::Name;
    app.sort_descending = false;
    for (const char* name : {"alpha", "beta", "alps"}) state.set_expanded(key[name], 1);
  }
  std::shared_ptr<ViewFrame> frame() { return build_view_frame(app, 0, std::chrono::steady_clock::now() + 100ms); }
  std::shared_ptr<const FlatRows<NodeKey>> rows(const ViewFrame& frame) {
    return std::make_shared<const FlatRows<NodeKey>>(build_tree_rows(frame, state));
  }
  std::string name(const ViewFrame& frame, const std::optional<TypeAheadSearch::Match>& m) {
    return m ? frame.node_name(m->key) : "-";
  }
};

std::vector<NodeKey> candidates(const ViewFrame& frame, const FlatRows<NodeKey>* rows, const TreeState& state) {
  std::vector<NodeKey> out;
  visit_type_ahead_candidates(frame, rows, *state.expanded, [&](NodeKey key, size_t) {
    out.push_back(key);
    return true;
  });
  return out;
}

TEST(TypeAhead, CachedRowsGiveTheVisibleRowsEvenBelowACollapsedRoot) {
  TwoLocations t;
  for (bool collapsed : {false, true}) {
    SCOPED_TRACE(collapsed);
    if (collapsed) t.state.set_expanded(NodeKey{kRootId, 1}, 0);
    auto frame = t.frame();
    std::vector<NodeKey> collected;
    for (const NodeKey& root : frame->roots()) collect_visible_rows(*frame, *t.state.expanded, root, collected);
    EXPECT_EQ(collected.size(), 9u);  // roots left out; the collapsed root's children still in
    const auto rows = t.rows(*frame);
    EXPECT_EQ(candidates(*frame, rows.get(), t.state), collected);
    EXPECT_EQ(candidates(*frame, nullptr, t.state), collected);
  }
}

TEST(TypeAhead, NextMatchAfterTheFocusWrappingToIt) {
  TwoLocations t;
  struct Case {
    std::optional<std::string> focus;  // "/" : a root, "?" : a key naming nothing
    std::string typed, match;
    bool collapsed_b = false;
  };
  const Case cases[] = {
      {std::nullopt, "a", "alpha"},  // no focus: the first match
      {"alpha", "a", "apple"},       // after the focus
      {"apex", "a", "alps"},         // on into the second location
      {"amber", "a", "alpha"},       // wraps round
      {"banana", "BE", "berry"},     // the buffer lower-cased
      {"berry", "be", "beta"},
      {"beta", "bet", "beta"},  // up to and including the focus itself
      {"/", "b", "beta"},       // a root is no candidate: from the start
      {"?", "av", "avocado"},
      {std::nullopt, "/", "-"},  // roots' names are never matched
      {std::nullopt, "zz", "-"},
      {"apex", "a", "alps", true},  // a collapsed root's children are candidates
      {"alps", "am", "amber", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.focus.value_or("none") << " " << c.typed << " " << c.collapsed_b);
    t.state.set_expanded(NodeKey{kRootId, 1}, c.collapsed_b ? 0 : 1);
    t.state.focused.reset();
    if (c.focus == "/")
      t.state.focus(NodeKey{kRootId, 1});
    else if (c.focus == "?")
      t.state.focus(NodeKey{1, 7});
    else if (c.focus)
      t.state.focus(t.key.at(*c.focus));
    auto frame = t.frame();
    const auto rows = t.rows(*frame);
    for (bool with_rows : {true, false}) {
      TypeAheadSearch search;
      const TypeAheadSearch::Found found = search.find(*frame, t.state, with_rows ? rows : nullptr, c.typed, nullptr);
      EXPECT_FALSE(found.pending);  // small: in the same frame
      EXPECT_EQ(t.name(*frame, found.match), c.match) << with_rows;
      // A match read from the rows brings its row.
      if (found.match && with_rows && !c.collapsed_b) {
        ASSERT_LT(found.match->row, rows->size());
        EXPECT_EQ(rows->key(found.match->row), found.match->key);
      }
    }
  }
}

// The first answer the search's thread gives, within a few seconds.
std::optional<TypeAheadSearch::Match> wait_for(TypeAheadSearch& search, testing::RecordingRepaint& repaint,
                                               TwoLocations& t, const std::string& buffer) {
  EXPECT_TRUE(repaint.wait_beyond(0, 10s));
  auto frame = t.frame();
  return search.take(*frame, t.state, buffer);
}

TEST(TypeAhead, LargeRowsAreSearchedOnTheSearchThread) {
  // 11 rows ("/a", its 6 rows, "/b", alps 8, …) over 15 nodes in all.
  struct Case {
    const char* what;
    bool with_rows, collapsed_b;
    size_t scan_rows;
    uint64_t walk_nodes;
    bool pending;
    size_t row;  // of the match, alps
  };
  const Case cases[] = {
      {"more rows than are read here", true, false, 4, 1000, true, 8},
      {"no rows, more nodes than are walked here", false, false, 1000, 3, true, kNoRow},
      {"a collapsed root walked over more nodes", true, true, 1000, 3, true, kNoRow},
      {"rows alone are read however many nodes", true, false, 1000, 3, false, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwoLocations t;
    t.state.focus(t.key.at("apex"));
    if (c.collapsed_b) t.state.set_expanded(NodeKey{kRootId, 1}, 0);
    TypeAheadSearch search(c.scan_rows, c.walk_nodes);
    auto repaint = std::make_shared<testing::RecordingRepaint>();
    auto frame = t.frame();
    const auto rows = t.rows(*frame);
    const TypeAheadSearch::Found found = search.find(*frame, t.state, c.with_rows ? rows : nullptr, "a", repaint);
    EXPECT_EQ(found.pending, c.pending);
    std::optional<TypeAheadSearch::Match> match = found.match;
    if (c.pending) {
      EXPECT_FALSE(match);
      EXPECT_EQ(search.names_read(), 0u);
      frame.reset();
      match = wait_for(search, *repaint, t, "a");
      EXPECT_FALSE(search.pending());  // taken once
    }
    ASSERT_TRUE(match);
    EXPECT_EQ(match->key, t.key.at("alps"));
    EXPECT_EQ(match->row, c.row);
  }
}

TEST(TypeAhead, AThreadsMatchIsDroppedWhenWhatItSearchedChanged) {
  struct Case {
    const char* change;
    void (*apply)(TwoLocations&, std::string& buffer);
    bool taken = false;
  };
  const Case cases[] = {
      {"nothing", [](TwoLocations&, std::string&) {}, true},
      {"another buffer", [](TwoLocations&, std::string& b) { b = "al"; }},
      {"another focus", [](TwoLocations& t, std::string&) { t.state.focus(t.key.at("beta")); }},
      {"another map", [](TwoLocations& t, std::string&) { t.state.set_expanded(t.key.at("beta"), 0); }},
      {"another order", [](TwoLocations& t, std::string&) { t.app.sort_descending = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    TwoLocations t;
    t.state.focus(t.key.at("apex"));
    TypeAheadSearch search(4, 3);
    auto repaint = std::make_shared<testing::RecordingRepaint>();
    {
      auto frame = t.frame();
      EXPECT_TRUE(search.find(*frame, t.state, t.rows(*frame), "a", repaint).pending);
    }
    ASSERT_TRUE(repaint->wait_beyond(0, 10s));  // the search has ended
    std::string buffer = "a";
    c.apply(t, buffer);
    auto frame = t.frame();
    const auto match = search.take(*frame, t.state, buffer);
    EXPECT_EQ(match.has_value(), c.taken);
    EXPECT_FALSE(search.pending());
  }
}

}  // namespace
}  // namespace qv
