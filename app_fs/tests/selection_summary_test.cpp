// The selection summary: nested marks and their labels, counting by mark
// (bulk folders, walked ancestors, exclusions, inclusions inside them),
// sizes by the allocated switch, removed nodes, and the cache's reuse.

#include <gtest/gtest.h>

#include "app_fs/view_model/selection_summary.hpp"
#include "qvtest/tree_fixture.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::file;
using test::folder;

struct Marks {
  RenderContext app;
  SnapshotHandle handle;
  NodeId f, e, i, x, y, lone, gone;
  Marks() {
    auto s = std::make_unique<Snapshot>("/r");
    x = file(*s, "F/x", 100);
    i = file(*s, "F/E/i", 10);
    y = file(*s, "F/E/y", 20);
    e = s->node(i).parent;
    f = s->node(e).parent;
    lone = file(*s, "lone", 7);
    gone = file(*s, "gone", 5);
    s->node_mut(gone).flags |= flag::REMOVED;
    handle = SnapshotHandle(std::move(s));
    app.session.snapshots.emplace();
    app.session.snapshots->insert({0, handle, "/r"});
  }
  std::shared_ptr<ViewFrame> frame() { return build_view_frame(app, 0, std::chrono::steady_clock::now() + 100ms); }
  uint64_t share(NodeId id) {
    auto r = handle.read();
    return (*r)->allocated_share(id);
  }
};

TEST(SelectionSummary, NoMarks) {
  Marks m;
  SelectionSummaryCache cache;
  auto s = compute_selection_summary(cache, *m.frame(), MonotonicTime{} + 1s);
  EXPECT_TRUE(s->top_level.empty());
  EXPECT_TRUE(s->entries.empty());
  EXPECT_EQ(s->bytes + s->files + s->folders, 0u);
}

TEST(SelectionSummary, AFolderWithAnExceptionAndAnInclusionInsideIt) {
  Marks m;
  m.app.selection.replace(MarkMap{{NodeKey{m.f, 0}, 1}, {NodeKey{m.e, 0}, 0}});
  SelectionSummaryCache cache;
  auto s = compute_selection_summary(cache, *m.frame(), MonotonicTime{} + 1s);
  ASSERT_EQ(s->top_level, (std::vector<NodeKey>{NodeKey{m.f, 0}}));
  const SummaryEntry& f = s->entries.at(NodeKey{m.f, 0});
  const SummaryEntry& e = s->entries.at(NodeKey{m.e, 0});
  EXPECT_EQ(e.label, "E");
  EXPECT_EQ(f.label, "/r/F");
  EXPECT_EQ(f.children, (std::vector<NodeKey>{NodeKey{m.e, 0}}));
  // F is walked: F itself and x count, E's subtree does not.
  EXPECT_EQ(f.files, 1u);
  EXPECT_EQ(f.folders, 1u);
  EXPECT_EQ(f.bytes, m.share(m.x));
  EXPECT_EQ(e.files + e.bytes, 0u);
  // An inclusion inside the exception counts into I, rolled up into E, F and the summary.
  m.app.selection.replace(MarkMap{{NodeKey{m.f, 0}, 1}, {NodeKey{m.e, 0}, 0}, {NodeKey{m.i, 0}, 1}});
  s = compute_selection_summary(cache, *m.frame(), MonotonicTime{} + 2s);
  EXPECT_EQ(s->entries.at(NodeKey{m.i, 0}).label, "i");
  EXPECT_EQ(s->entries.at(NodeKey{m.i, 0}).files, 1u);
  EXPECT_EQ(s->entries.at(NodeKey{m.e, 0}).files, 1u);
  EXPECT_EQ(s->entries.at(NodeKey{m.f, 0}).files, 2u);
  EXPECT_EQ(s->files, 2u);
  EXPECT_EQ(s->bytes, m.share(m.x) + m.share(m.i));
}

TEST(SelectionSummary, SizesByTheSwitchAndRemovedNodes) {
  Marks m;
  m.app.selection.replace(MarkMap{{NodeKey{m.lone, 0}, 1}, {NodeKey{m.gone, 0}, 1}});
  SelectionSummaryCache cache;
  auto s = compute_selection_summary(cache, *m.frame(), MonotonicTime{} + 1s);
  EXPECT_EQ(s->bytes, 7u);  // logical size; the removed node counts nothing
  EXPECT_EQ(s->files, 1u);
  EXPECT_EQ(s->top_level.size(), 1u);  // the removed node's mark went with the frame's clean-up
  m.app.show_allocated_size = true;
  s = compute_selection_summary(cache, *m.frame(), MonotonicTime{} + 2s);
  auto r = m.handle.read();
  EXPECT_EQ(s->bytes, (*r)->allocated_size(m.lone));
}

TEST(SelectionSummary, AnUnchangedSelectionReturnsTheSameSummary) {
  Marks m;
  m.app.selection.replace(MarkMap{{NodeKey{m.f, 0}, 1}});
  SelectionSummaryCache cache;
  auto first = compute_selection_summary(cache, *m.frame(), MonotonicTime{} + 1s);
  EXPECT_EQ(compute_selection_summary(cache, *m.frame(), MonotonicTime{} + 1h), first);
  m.app.selection.replace(MarkMap{{NodeKey{m.x, 0}, 1}});
  EXPECT_NE(compute_selection_summary(cache, *m.frame(), MonotonicTime{} + 2h), first);
}

}  // namespace
}  // namespace qv
